/*
 * The preset strip along the top of the window. The arrows step through presets. The name display
 * opens a menu of presets and actions. Two slot buttons choose which of the session's two slots
 * plays, and a copy button copies the playing slot over the other. Every action goes to the
 * processor's preset session, and the strip redraws itself from that session. Errors come either
 * as thrown PresetFile::Error or as reasons returned by stepping. They replace the name in the
 * display for PedalNameDisplay::errorShowMs. Menus, dialogs and the file chooser run
 * asynchronously, and their callbacks check a SafePointer to the bar before acting.
 */
#include "plugin/editor/PresetBar.h"

#include "plugin/editor/EditorLookAndFeel.h"
#include "plugin/editor/PresetMenu.h"
#include "plugin/files/ErrorText.h"

namespace
{
// The cabinet panel's print, so the two strips read as one kind of thing.
const juce::Colour print(206, 202, 192), buttonFace(34, 33, 31), buttonEdge(24, 23, 22), changedInk(240, 200, 120),
    refusalInk(232, 120, 96);
// Indexed by slot number. refresh uses 1 - active for the other slot, so a slot is always 0 or 1.
const char* const slotLabels[2] = {"A", "B"};
} // namespace

PresetBar::BarButton::BarButton(const juce::String& label, juce::Typeface::Ptr typeface)
    : juce::Button(label), face(std::move(typeface))
{
  // Clicking one of these buttons leaves keyboard focus where it was.
  setWantsKeyboardFocus(false);
}

void PresetBar::BarButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
  // Shrinking by half a pixel keeps the 1-pixel outline inside the bounds. A 20-pixel-high button
  // gets a 5-pixel corner radius.
  const auto area = getLocalBounds().toFloat().reduced(0.5f);
  const float corner = area.getHeight() * 0.25f;
  // A button without text is a transparent hotspot over something the bar paints itself, as the
  // name display is.
  if (getButtonText().isEmpty())
  {
    // Over a display the bar draws: only a rim under the mouse says it can be clicked.
    if (highlighted || down)
    {
      g.setColour(EditorLookAndFeel::highlight.withAlpha(down ? 0.7f : 0.4f));
      g.drawRoundedRectangle(area, corner, 1.0f);
    }
    return;
  }
  // A lit (toggled) button is the playing slot. It gets the highlight face with dark ink instead
  // of the dark face with printed ink.
  const bool lit = getToggleState();
  g.setColour(lit ? EditorLookAndFeel::highlight : buttonFace.brighter(highlighted ? 0.25f : 0.0f));
  g.fillRoundedRectangle(area, corner);
  g.setColour(down ? EditorLookAndFeel::highlight : buttonEdge);
  g.drawRoundedRectangle(area, corner, 1.0f);
  g.setColour(lit ? juce::Colour(24, 16, 8) : print);
  // The label is 55% of the button's height, so a 20-pixel button gets 11-pixel text.
  g.setFont(DesignCanvas::fontAt(face, area.getHeight() * 0.55f));
  g.drawFittedText(getButtonText(), getLocalBounds().reduced(2, 0), juce::Justification::centred, 1);
}

PresetBar::PresetBar(MorrowgateAudioProcessor& p, const Layout& l, const EditorAssets& assets)
    : CanvasSection(l.area), processor(p), session(p.getPresetSession()), layout(l), labelFace(assets.labelFace),
      nameFace(assets.nameFace), readoutFace(assets.readoutFace), nameButton({}, assets.labelFace),
      slotA(slotLabels[0], assets.labelFace), slotB(slotLabels[1], assets.labelFace),
      copyButton({}, assets.labelFace)
{
  // Both buttons start without text. The copy button gets its label from refresh, and the name
  // button stays a hotspot over the painted display.
  setUpArrows(previousButton, nextButton, assets, "Previous preset", "Next preset");
  previousButton.onClick = [this] { step(-1); };
  nextButton.onClick = [this] { step(+1); };

  nameButton.onClick = [this] { showMenu(); };
  addAndMakeVisible(nameButton);
  for (int slot = 0; slot < 2; ++slot)
  {
    auto& button = getSlotButton(slot);
    // Selecting a slot refreshes at once rather than waiting for the next update to notice the
    // session's change.
    button.onClick = [this, slot]
    {
      session.selectSlot(slot);
      refresh();
    };
    addAndMakeVisible(button);
  }
  copyButton.onClick = [this]
  {
    session.copyActiveToOther();
    refresh();
  };
  addAndMakeVisible(copyButton);
  // Runs the same comparison later updates use, so the slot states, copy label and tooltips follow
  // the session from the start.
  update(juce::Time::getMillisecondCounterHiRes());
}

PresetBar::~PresetBar() = default;

PedalNameDisplay::Shown PresetBar::shown(double nowMs) const
{
  // Until refusalUntil passes, the reasons take the name's place and are drawn as an error.
  if (nowMs < refusalUntil)
    return {refusal, PedalNameDisplay::Kind::error};
  const auto name = PresetMenu::liveName(session, modified);
  return {isMarked() ? name + " *" : name, PedalNameDisplay::Kind::profile};
}

// A cheap check meant to be called often. It refreshes only when the session's change count, its
// modified flag, or whether a refusal is still showing differs from what was last seen. For
// example, a refusal shown at time t stops showing at t + errorShowMs. The first call after that
// sees showingRefusal turn false and refreshes, and the name comes back.
void PresetBar::update(double nowMs)
{
  const int changes = session.getChangeCount();
  const bool nowModified = session.isModified();
  const bool showingRefusal = nowMs < refusalUntil;
  if (changes == seenChanges && nowModified == modified && showingRefusal == wasShowingRefusal)
    return;
  seenChanges = changes;
  modified = nowModified;
  wasShowingRefusal = showingRefusal;
  refresh();
}

void PresetBar::refresh()
{
  // Read again here because refresh is also called directly after actions, not only from update.
  modified = session.isModified();
  const int active = session.getActiveSlot();
  for (int slot = 0; slot < 2; ++slot)
  {
    const auto name = session.getSlotName(slot);
    getSlotButton(slot).setToggleState(slot == active, juce::dontSendNotification);
    getSlotButton(slot).setTooltip(juce::String(slotLabels[slot]) + (slot == active ? " (playing)" : "") +
                                   (name.isNotEmpty() ? ": " + name : juce::String()));
  }
  // With slot B active this gives "COPY B TO A".
  const juce::String from = slotLabels[active], to = slotLabels[1 - active];
  copyButton.setButtonText("COPY " + from + " TO " + to);
  copyButton.setTooltip("Copy " + from + " to " + to + ": " + to + " becomes the sound you hear now");

  juce::String tip;
  // A factory entry's tooltip shows its group and description. A user entry's says it is yours,
  // and in which folder. With no entry, only the menu hint remains.
  if (const auto entry = session.getEntry())
    tip = entry->factory ? entry->group + ": " + entry->description
                         : "Your preset" + (entry->group.isNotEmpty() ? " in " + entry->group : juce::String());
  if (isMarked())
    tip << (tip.isEmpty() ? "" : "\n") << "Changed since it was loaded or saved";
  nameButton.setTooltip(tip + (tip.isEmpty() ? "" : "\n") + "Click for the presets and what to do with them");
  repaint();
}

void PresetBar::showRefusal(const juce::String& reasons)
{
  // Empty reasons leave the display alone, so a step that refused nothing does not blank the name.
  if (reasons.isEmpty())
    return;
  refusal = reasons;
  refusalUntil = juce::Time::getMillisecondCounterHiRes() + PedalNameDisplay::errorShowMs;
  // Recorded here so the next update does not refresh merely because a refusal appeared. It will
  // refresh once the refusal expires.
  wasShowingRefusal = true;
  repaint();
}

// Runs one session action. Only PresetFile::Error is caught and turned into a shown refusal with a
// false result; any other exception passes through. The bar refreshes either way, so the display
// matches whatever the session now holds.
template <typename Action>
bool PresetBar::attempt(Action&& action)
{
  try
  {
    action();
    // What was refused before no longer hides the name of what now plays.
    refusalUntil = 0.0;
    refresh();
    return true;
  }
  catch (const PresetFile::Error& e)
  {
    showRefusal(errorText(e));
    refresh();
    return false;
  }
}

void PresetBar::step(int delta)
{
  const auto refusals = session.step(delta);
  // Any earlier refusal is cleared first, so only the reasons from this step are shown. The step's
  // reasons may span several lines; the paint code shows the first and counts the rest.
  refusalUntil = 0.0;
  showRefusal(refusals);
  refresh();
}

juce::PopupMenu PresetBar::buildMenu()
{
  // Kept so perform can map a chosen item back to its entry. An id of PresetMenu::firstPresetId +
  // 3 loads menuEntries[3].
  menuEntries = session.getLibrary().allEntries();
  return PresetMenu::build(session, menuEntries);
}

void PresetBar::showMenu()
{
  // The menu returns later, by which time the bar may be gone. The callback acts only if it still
  // exists.
  juce::Component::SafePointer<PresetBar> self(this);
  buildMenu().showMenuAsync(juce::PopupMenu::Options()
                                .withTargetComponent(&nameButton)
                                .withMinimumWidth(nameButton.getWidth() / 2),
                            [self](int result)
                            {
                              if (self != nullptr)
                                self->perform(result);
                            });
}

void PresetBar::perform(int itemId)
{
  const int index = itemId - PresetMenu::firstPresetId;
  if (juce::isPositiveAndBelow(index, (int)menuEntries.size()))
  {
    // Ids past the preset range, or below it, fall through to the action cases, and ids matching
    // nothing are ignored.
    const auto entry = menuEntries[(size_t)index];
    attempt([&] { session.load(entry); });
    return;
  }
  switch (itemId)
  {
  case PresetMenu::saveId:
  {
    bool saved = false;
    // A save that returns false without throwing leads to Save As. A save that throws shows its
    // refusal instead and opens no dialog.
    if (attempt([&] { saved = session.save(); }) && !saved)
      askSaveAs();
    break;
  }
  case PresetMenu::saveAsId:
    askSaveAs();
    break;
  case PresetMenu::renameId:
    askRename();
    break;
  case PresetMenu::deleteId:
    confirmDelete();
    break;
  case PresetMenu::loadFileId:
    chooseFile();
    break;
  case PresetMenu::openFolderId:
  {
    const auto folder = session.getLibrary().getUserFolder();
    // The folder is created first so there is something to open. Failing to create it or to open
    // it gives the same refusal.
    if (!folder.createDirectory() || !folder.startAsProcess())
      showRefusal(folder.getFullPathName() + ": cannot be opened");
    break;
  }
  default:
    break;
  }
}

// Checks run in order, and the first failure is shown and returns refused. The trimmed name is
// checked first. The group is checked only when not empty, with its reason prefixed "Folder: ".
// The existence check runs inside attempt because looking up the file can throw. An existing file
// without replace returns nameTaken, so the caller can ask before overwriting.
PresetBar::SaveResult PresetBar::saveAs(const juce::String& name, const juce::String& group, bool replace)
{
  const auto trimmed = name.trim();
  if (const auto why = PresetLibrary::whyNotAName(trimmed); why.isNotEmpty())
  {
    showRefusal(why);
    return SaveResult::refused;
  }
  if (group.isNotEmpty())
    if (const auto why = PresetLibrary::whyNotAName(group); why.isNotEmpty())
    {
      showRefusal("Folder: " + why);
      return SaveResult::refused;
    }
  bool taken = false;
  if (!attempt([&] { taken = session.getLibrary().fileFor(trimmed, group).existsAsFile(); }))
    return SaveResult::refused;
  if (taken && !replace)
    return SaveResult::nameTaken;
  return attempt([&] { session.saveAs(trimmed, group); }) ? SaveResult::saved : SaveResult::refused;
}

bool PresetBar::rename(const juce::String& newName)
{
  return attempt([&] { session.rename(newName.trim()); });
}

bool PresetBar::remove()
{
  return attempt([&] { session.remove(); });
}

bool PresetBar::loadFile(const juce::File& file)
{
  return attempt([&] { session.loadFile(file); });
}

void PresetBar::askName(const juce::String& title, const juce::String& initialName, bool withGroup,
                        std::function<void(juce::String, juce::String)> done)
{
  // The dialog is owned by the member, and enterModalState is told not to delete it, so the bar
  // alone decides when it goes.
  dialog = std::make_unique<juce::AlertWindow>(title, juce::String(), juce::MessageBoxIconType::NoIcon, this);
  dialog->addTextEditor("name", initialName, "Name");
  if (withGroup)
  {
    const auto entry = session.getEntry();
    // The folder field starts with the current user preset's folder. A factory preset, or none,
    // leaves it empty.
    dialog->addTextEditor("group", entry && !entry->factory ? entry->group : juce::String(),
                          "Folder (empty: none)");
  }
  dialog->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
  dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
  juce::Component::SafePointer<PresetBar> self(this);
  dialog->enterModalState(true,
                          juce::ModalCallbackFunction::create(
                              [self, withGroup, done = std::move(done)](int result)
                              {
                                if (self == nullptr || self->dialog == nullptr)
                                  return;
                                // Both fields are read before the reset, because resetting
                                // destroys the dialog and its editors. The name is trimmed later
                                // by saveAs and rename, the group here.
                                const auto name = self->dialog->getTextEditorContents("name");
                                const auto group =
                                    withGroup ? self->dialog->getTextEditorContents("group").trim() : juce::String();
                                self->dialog.reset();
                                // Result 1 is OK, given by the button or the return key. Cancel
                                // and escape give 0, and only close the dialog.
                                if (result == 1)
                                  done(name, group);
                              }),
                          false);
}

void PresetBar::askSaveAs()
{
  const auto entry = session.getEntry();
  // A user preset offers its own name as the default. A factory preset starts blank.
  askName(juce::String::fromUTF8("Save preset as\xe2\x80\xa6"), entry && !entry->factory ? entry->name : juce::String(),
          true,
          [this](juce::String name, juce::String group)
          {
            if (saveAs(name, group, false) == SaveResult::nameTaken)
              confirmReplace(name.trim(), group);
          });
}

void PresetBar::confirmReplace(const juce::String& name, const juce::String& group)
{
  juce::Component::SafePointer<PresetBar> self(this);
  juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Replace?",
                                     "A preset named \"" + name + "\" is there already. Replace it?", "Replace",
                                     "Cancel", this,
                                     juce::ModalCallbackFunction::create(
                                         [self, name, group](int result)
                                         {
                                           // Result 1 is Replace. The save runs again with replace
                                           // set, so the existing file is overwritten.
                                           if (self != nullptr && result == 1)
                                             self->saveAs(name, group, true);
                                         }));
}

void PresetBar::askRename()
{
  askName(juce::String::fromUTF8("Rename preset\xe2\x80\xa6"), session.getName(), false,
          [this](juce::String name, juce::String) { rename(name); });
}

void PresetBar::confirmDelete()
{
  juce::Component::SafePointer<PresetBar> self(this);
  juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, "Delete preset?",
                                     "\"" + session.getName() +
                                         "\" goes to the trash. The sound stays as it is, with no preset behind it.",
                                     "Delete", "Cancel", this,
                                     juce::ModalCallbackFunction::create(
                                         [self](int result)
                                         {
                                           if (self != nullptr && result == 1)
                                             self->remove();
                                         }));
}

void PresetBar::chooseFile()
{
  // Held in a member because launchAsync returns at once and the chooser must outlive the call.
  chooser = std::make_unique<juce::FileChooser>("Load a preset file", session.getLibrary().getUserFolder(),
                                                PresetMenu::filePatterns);
  juce::Component::SafePointer<PresetBar> self(this);
  chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [self](const juce::FileChooser& chosen)
                       {
                         const auto file = chosen.getResult();
                         // A cancelled chooser returns an empty File, which loads nothing.
                         if (self != nullptr && file != juce::File())
                           self->loadFile(file);
                       });
}

void PresetBar::placeChildren()
{
  // Rectangles are in the strip's design units; place maps them through the canvas.
  place(previousButton, layout.previous);
  place(nextButton, layout.next);
  place(nameButton, layout.display);
  place(slotA, layout.slotA);
  place(slotB, layout.slotB);
  place(copyButton, layout.copy);
}

void PresetBar::paintOnCanvas(juce::Graphics& g)
{
  const auto& canvas = getCanvas();
  const float s = canvas.getScale();
  // Paint order matters: strip background, plate, title, display window, then the name and the
  // chevron on top.
  g.setColour(juce::Colour(12, 11, 11));
  g.fillRect(canvas.map(layout.area));
  paintPlate(g, layout.panel, 8.0f);

  g.setColour(print);
  g.setFont(canvas.font(labelFace, 13.0f));
  g.drawFittedText("PRESET", canvas.map(layout.title), juce::Justification::centred, 1);

  paintDisplayWindow(g, layout.display, 5.0f);

  const auto now = shown(juce::Time::getMillisecondCounterHiRes());
  const auto name = canvas.map(layout.name);
  if (now.kind == PedalNameDisplay::Kind::error)
  {
    // One line: the first reason, the others in the tooltip's place would be lost, so they are counted.
    auto lines = juce::StringArray::fromLines(now.text);
    lines.removeEmptyStrings();
    // For example, three lines "a", "b", "c" show as "a  (+2 more)".
    auto line = lines[0];
    if (lines.size() > 1)
      line << "  (+" << (lines.size() - 1) << " more)";
    g.setColour(refusalInk);
    g.setFont(canvas.font(readoutFace, 13.0f));
    // A refusal may be squeezed to 80% width on its one line; a name, drawn below, to 70%.
    g.drawFittedText(line, name, juce::Justification::centred, 1, 0.8f);
  }
  else
  {
    g.setColour(isMarked() ? changedInk : EditorLookAndFeel::text);
    g.setFont(canvas.font(nameFace, 19.0f));
    g.drawFittedText(now.text, name, juce::Justification::centred, 1, 0.7f);
  }
  // The chevron that says the name opens a menu.
  const float cx = (float)name.getRight() - 8.0f * s, cy = (float)name.getCentreY();
  juce::Path chevron;
  chevron.startNewSubPath(cx - 5.0f * s, cy - 2.5f * s);
  chevron.lineTo(cx, cy + 2.5f * s);
  chevron.lineTo(cx + 5.0f * s, cy - 2.5f * s);
  g.setColour(EditorLookAndFeel::text.withAlpha(0.75f));
  g.strokePath(chevron, juce::PathStrokeType(juce::jmax(1.5f * s, 1.0f), juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));
}
