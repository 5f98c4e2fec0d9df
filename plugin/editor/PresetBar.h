#pragma once

#include <memory>
#include <vector>

#include "plugin/PluginProcessor.h"
#include "plugin/editor/CanvasSection.h"
#include "plugin/editor/EditorAssets.h"
#include "plugin/editor/PedalModelMenu.h"

// The strip above the stage that names the live preset and changes it: the arrows step through the
// library, the name opens the PresetMenu, the A and B buttons flip between the two slots and the copy
// button copies the live slot over the other. The name is marked " *" while the sound differs from the
// preset's; a preset the arrows or the menu could not load shows its reason in the display for a few
// seconds, as the pedals' displays do. The section keeps no preset state of its own: everything is the
// processor's PresetSession, polled by the window's timer (update), so a change made elsewhere (a host
// restoring a project, a knob) shows within a tick. Dialogs (names, confirmations, the file chooser)
// are asynchronous and answered on the message thread. Message thread only.
class PresetBar : public CanvasSection
{
public:
  // Design rectangles on the window's canvas; the area holds all the others.
  struct Layout
  {
    juce::Rectangle<float> area, panel, title, previous, next, display, name, slotA, slotB, copy;
  };

  // A small labelled push button in the bar's paint, lit while its toggle state is on.
  class BarButton : public juce::Button
  {
  public:
    BarButton(const juce::String& label, juce::Typeface::Ptr face);
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override;

  private:
    juce::Typeface::Ptr face;
  };

  PresetBar(MorrowgateAudioProcessor& processor, const Layout& layout, const EditorAssets& assets);
  ~PresetBar() override;

  juce::ImageButton& getPreviousButton() { return previousButton; }
  juce::ImageButton& getNextButton() { return nextButton; }
  // Over the name display: a click opens the menu.
  juce::Button& getNameButton() { return nameButton; }
  BarButton& getSlotButton(int slot) { return slot == 0 ? slotA : slotB; }
  BarButton& getCopyButton() { return copyButton; }

  // What the display shows at nowMs: the live name (" *" after it while changed) or a refusal.
  PedalNameDisplay::Shown shown(double nowMs) const;
  // Timer tick: takes the session's changes, repaints when what shows changed.
  void update(double nowMs);

  // One step of the arrows (-1 or +1).
  void step(int delta);
  // The menu on a fresh listing of the library; perform carries out one of its items (0: dismissed).
  juce::PopupMenu buildMenu();
  void perform(int itemId);
  void showMenu();

  // Saving under a name the player gave. nameTaken: a preset of that name is there and replace was
  // not given (the caller asks); refused: the name or the write was refused, and why shows in the bar.
  enum class SaveResult
  {
    saved,
    nameTaken,
    refused
  };
  SaveResult saveAs(const juce::String& name, const juce::String& group, bool replace);
  // Renames or deletes the live preset, or loads a preset file; a refusal shows in the bar.
  bool rename(const juce::String& newName);
  bool remove();
  bool loadFile(const juce::File& file);
  // Shows reasons, one a line, in the display for a few seconds from now.
  void showRefusal(const juce::String& reasons);

private:
  void placeChildren() override;
  void paintOnCanvas(juce::Graphics& g) override;
  // A sound with no preset behind it has nothing to differ from: only a named one is marked.
  bool isMarked() const { return modified && session.getName().isNotEmpty(); }
  // Tooltips and lit buttons from the session, after any change of it.
  void refresh();
  void askName(const juce::String& title, const juce::String& initialName, bool withGroup,
               std::function<void(juce::String name, juce::String group)> done);
  void askSaveAs();
  void confirmReplace(const juce::String& name, const juce::String& group);
  void askRename();
  void confirmDelete();
  void chooseFile();
  template <typename Action>
  bool attempt(Action&& action);

  MorrowgateAudioProcessor& processor;
  PresetSession& session;
  const Layout layout;
  const juce::Typeface::Ptr labelFace, nameFace, readoutFace;
  juce::ImageButton previousButton, nextButton;
  BarButton nameButton, slotA, slotB, copyButton;

  // The listing the open menu was built on.
  std::vector<PresetLibrary::Entry> menuEntries;
  std::unique_ptr<juce::AlertWindow> dialog;
  std::unique_ptr<juce::FileChooser> chooser;

  // What the last tick saw.
  int seenChanges = -1;
  bool modified = false;
  juce::String refusal;
  double refusalUntil = 0.0;
  bool wasShowingRefusal = false;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetBar)
};
