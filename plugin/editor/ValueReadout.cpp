/*
 * Shows a knob's formatted value on a small plate placed under that knob and lets the player type
 * a new value into a text field that covers the plate. showFor binds the plate to a knob and
 * parameter, and a 100 ms timer keeps the text current. Once the knob is no longer active, hovered
 * or being typed into, the timer hides the plate after lingerMs. applyTyped sets the knob as one
 * gesture and adds a note when the parameter could not hold the typed value exactly.
 */
#include "plugin/editor/ValueReadout.h"

#include "plugin/state/KnobValueText.h"

namespace
{
const juce::Colour cream(243, 238, 225);
const juce::Colour plate(0xe0101010);
const juce::Colour rim(0xff707070);
const juce::Colour accent(255, 128, 24);
} // namespace

ValueReadout::ValueReadout()
{
  // The plate takes clicks itself, so a double-click on it reaches mouseDoubleClick.
  setInterceptsMouseClicks(true, true);
  field.setJustification(juce::Justification::centred);
  field.setSelectAllWhenFocused(true);
  field.setColour(juce::TextEditor::backgroundColourId, plate);
  field.setColour(juce::TextEditor::textColourId, cream);
  field.setColour(juce::TextEditor::highlightColourId, accent.withAlpha(0.45f));
  field.setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
  field.setColour(juce::TextEditor::outlineColourId, rim);
  field.setColour(juce::TextEditor::focusedOutlineColourId, accent);
  field.setColour(juce::CaretComponent::caretColourId, cream);
  field.onReturnKey = [this] { applyTyped(field.getText()); };
  field.onEscapeKey = [this] { cancelTyping(); };
  // Checking isTyping here means a focus loss after Return or Escape has already hidden the field
  // applies nothing a second time.
  field.onFocusLost = [this]
  {
    if (isTyping())
      applyTyped(field.getText());
  };
  // The field stays hidden until beginTyping, and its visibility is what isTyping reports.
  addChildComponent(field);
}

ValueReadout::~ValueReadout() = default;

void ValueReadout::setTypeface(juce::Typeface::Ptr face)
{
  typeface = std::move(face);
}

void ValueReadout::setScale(float pixelsPerUnit)
{
  scale = pixelsPerUnit;
  // A new scale changes the plate's size, so a plate already shown is placed again.
  if (auto* knob = getTarget())
    placeUnder(*knob);
}

juce::Font ValueReadout::font() const
{
  // The height is 15 design units, so at scale 2 the text is 30 px high.
  const float height = 15.0f * scale;
  return typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height);
}

void ValueReadout::placeUnder(const Knob& knob)
{
  // The knob may sit in a part of the window of its own: its rectangle in the plate's parent's pixels.
  const auto* parent = getParentComponent();
  const auto knobArea =
      parent != nullptr ? parent->getLocalArea(&knob, knob.getLocalBounds()) : knob.getBounds();
  const auto bounds = knobArea.toFloat() + knob.getPictureOffset();
  // The plate is at least 84 units wide and grows to the text's width plus 8 units each side.
  const float width = juce::jmax(84.0f * scale, font().getStringWidthFloat(getText()) + 16.0f * scale);
  const float height = 22.0f * scale;
  // Just under the knob's skirt, over the lower end of its scale, unless the knob has a place of its own.
  float top = bounds.getCentreY() + 0.36f * bounds.getWidth();
  // An entry from setPlateTop overrides the default top; setPlateTop keeps at most one entry per
  // knob.
  for (const auto& [k, plateTop] : plateTops)
    if (k == &knob)
      top = plateTop;
  setBounds(juce::Rectangle<float>(bounds.getCentreX() - width / 2.0f, top, width, height).toNearestInt());
}

void ValueReadout::setPlateTop(const Knob& knob, float top)
{
  // Updates the knob's existing entry in place, so setting a top twice replaces it instead of
  // adding a second entry.
  for (auto& entry : plateTops)
    if (entry.first == &knob)
    {
      entry.second = top;
      return;
    }
  plateTops.emplace_back(&knob, top);
}

void ValueReadout::showFor(Knob& knob, const juce::String& id)
{
  // Typing in progress is dropped only when another knob takes the plate; showing the same knob
  // again leaves the field open.
  if (isTyping() && getTarget() != &knob)
    cancelTyping();
  target = &knob;
  parameterID = id;
  text = KnobValueText::format(id, (float)knob.getValue());
  note.clear();
  // -1 means no countdown is running, so a fresh show never starts out lingering.
  quietSinceMs = -1.0;
  placeUnder(knob);
  setVisible(true);
  repaint();
  startTimer(100);
}

void ValueReadout::knobWentQuiet()
{
  quietSinceMs = juce::Time::getMillisecondCounterHiRes();
}

void ValueReadout::beginTyping()
{
  auto* knob = getTarget();
  if (knob == nullptr)
    return;
  // Refreshes the text and placement first, so the field opens at the plate's current size and
  // position.
  showFor(*knob, parameterID);
  field.setFont(font());
  // The false argument sets the text without sending a change notification.
  field.setText(KnobValueText::format(parameterID, (float)knob->getValue()), false);
  field.setVisible(true);
  field.grabKeyboardFocus();
  field.selectAll();
  repaint();
}

bool ValueReadout::applyTyped(const juce::String& typed)
{
  auto* knob = getTarget();
  const auto value = KnobValueText::parse(parameterID, typed);
  // The field is hidden before any check, so even a text that cannot be parsed ends typing.
  field.setVisible(false);
  if (knob == nullptr || !value)
  {
    repaint();
    return false;
  }
  {
    // Wrapping the change in a drag notification makes the set a single begin/end gesture rather
    // than a bare value change.
    juce::Slider::ScopedDragNotification gesture(*knob);
    knob->setValue((double)*value, juce::sendNotificationSync);
  }
  // After this call, text holds what the parameter actually reads, and that reading is compared
  // with the formatted typed value.
  showFor(*knob, parameterID);
  // The parameter holds only its own steps within its range; say so when what was typed is not what it
  // now reads, until the knob moves again.
  const auto wanted = KnobValueText::format(parameterID, *value);
  if (wanted != text)
  {
    // Without the knob's name, which the plate already shows: "Tame 3.1 kHz (nearest to 3.0 kHz)".
    const auto typedValue = wanted.startsWith("Tame ") || wanted.startsWith("Tight ")
                                ? wanted.fromFirstOccurrenceOf(" ", false, false)
                                : wanted;
    note = " (nearest to " + typedValue + ")";
    placeUnder(*knob);
    repaint();
  }
  // The countdown starts at once, so the plate and its note linger and then hide as after any
  // other change.
  knobWentQuiet();
  return true;
}

void ValueReadout::cancelTyping()
{
  field.setVisible(false);
  knobWentQuiet();
  repaint();
}

void ValueReadout::timerCallback()
{
  auto* knob = getTarget();
  // If the knob was deleted, the safe pointer gives null and the plate hides for good.
  if (knob == nullptr)
  {
    setVisible(false);
    stopTimer();
    return;
  }
  if (isTyping() || isMouseOver(true) || knob->isActive())
  {
    quietSinceMs = -1.0;
    const auto now = KnobValueText::format(parameterID, (float)knob->getValue());
    if (now != text)
    {
      text = now;
      // The note describes only the typed value, so any later movement of the knob clears it.
      note.clear();
      placeUnder(*knob);
      repaint();
    }
    return;
  }
  // The first quiet tick starts the countdown unless knobWentQuiet already did; with 100 ms ticks,
  // the plate hides on the first tick at least 1200 ms later.
  if (quietSinceMs < 0.0)
    quietSinceMs = juce::Time::getMillisecondCounterHiRes();
  else if (juce::Time::getMillisecondCounterHiRes() - quietSinceMs >= lingerMs)
  {
    setVisible(false);
    stopTimer();
  }
}

void ValueReadout::paint(juce::Graphics& g)
{
  // While typing, the field fills the component, so the plate draws nothing beneath it.
  if (isTyping())
    return;
  const auto box = getLocalBounds().toFloat().reduced(0.5f);
  const float corner = 5.0f * scale;
  g.setColour(plate);
  g.fillRoundedRectangle(box, corner);
  g.setColour(rim);
  // The rim stays at least one pixel wide at scales below 1.
  g.drawRoundedRectangle(box, corner, juce::jmax(1.0f, scale));
  g.setColour(cream);
  g.setFont(font());
  g.drawText(getText(), getLocalBounds(), juce::Justification::centred, false);
}

void ValueReadout::resized()
{
  field.setBounds(getLocalBounds());
}

void ValueReadout::mouseDoubleClick(const juce::MouseEvent&)
{
  beginTyping();
}
