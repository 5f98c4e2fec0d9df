/*
 * A rotary slider that handles its own drag, wheel and key steps, and reports activity through
 * callbacks. Dragging tracks a proportion across mouseDown, mouseDrag and mouseUp. Key steps go
 * through moveBy as single gestures. Ctrl- or Cmd-clicks are routed to onTypeRequest. The hovered
 * and dragging flags together decide when onActivityEnd fires.
 */
#include "plugin/editor/Knob.h"

namespace
{
bool asksForTyping(const juce::ModifierKeys& mods)
{
  return mods.isCommandDown() && !mods.isPopupMenu();
}
} // namespace

Knob::Knob()
{
  setWantsKeyboardFocus(true);
  // Ctrl and Cmd belong to typed entry here, not to the framework's velocity-drag switch.
  setVelocityModeParameters(1.0, 1, 0.0, false);
}

Knob::~Knob() = default;

void Knob::setRotaryStyle(juce::LookAndFeel& look, int pixels, float ringRadius)
{
  constexpr float pi = juce::MathConstants<float>::pi;
  setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
  setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
  // The sweep runs from 1.25π to 2.75π, which is 270°, and stops at both ends.
  setRotaryParameters(1.25f * pi, 2.75f * pi, true);
  setDragPixelsForFullRange(pixels);
  setFocusRingRadius(ringRadius);
  setLookAndFeel(&look);
}

void Knob::setDragPixelsForFullRange(int pixels)
{
  // Clamped to at least 1 because mouseDrag divides by dragPixels.
  dragPixels = juce::jmax(1, pixels);
  setMouseDragSensitivity(dragPixels);
}

void Knob::setPictureOffset(juce::Point<float> offset)
{
  pictureOffset = offset;
  repaint();
}

void Knob::paint(juce::Graphics& g)
{
  {
    // The saved state undoes the picture offset before the focus ring is drawn, so the ring adds
    // the offset itself.
    juce::Graphics::ScopedSaveState save(g);
    g.addTransform(juce::AffineTransform::translation(pictureOffset));
    juce::Slider::paint(g);
  }
  if (hasKeyboardFocus(false))
  {
    const auto centre = getLocalBounds().toFloat().getCentre() + pictureOffset;
    // focusRingRadius is a fraction of the width: 0.4 on an 80-pixel knob gives a 32-pixel radius.
    const float r = focusRingRadius * (float)getWidth();
    const float thickness = juce::jmax(1.5f, 0.02f * (float)getWidth());
    g.setColour(juce::Colour(255, 128, 24).withAlpha(0.9f));
    g.drawEllipse(juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(centre), thickness);
  }
}

void Knob::notifyActivity()
{
  if (onActivity)
    onActivity();
}

void Knob::mouseEnter(const juce::MouseEvent& e)
{
  hovered = true;
  juce::Slider::mouseEnter(e);
  notifyActivity();
}

void Knob::mouseExit(const juce::MouseEvent& e)
{
  hovered = false;
  juce::Slider::mouseExit(e);
  // Leaving the knob mid-drag does not end activity; mouseUp ends it instead, once the pointer is
  // outside.
  if (!dragging && onActivityEnd)
    onActivityEnd();
}

void Knob::mouseDown(const juce::MouseEvent& e)
{
  // A typing request returns before the framework sees the click, so no drag or value change
  // starts.
  if (asksForTyping(e.mods))
  {
    if (onTypeRequest)
      onTypeRequest();
    return;
  }
  juce::Slider::mouseDown(e);
  // Alt-click and double-click return to the default inside the framework and start no drag.
  dragging = isEnabled() && !e.mods.isAltDown() && !e.mods.isPopupMenu();
  lastDragPosition = e.position;
  // Dragging starts from the current value's proportion, so the first move continues from where
  // the knob already sits.
  dragProportion = valueToProportionOfLength(getValue());
  notifyActivity();
}

void Knob::mouseDrag(const juce::MouseEvent& e)
{
  if (!dragging)
    return;
  const auto d = e.position - lastDragPosition;
  lastDragPosition = e.position;
  const double speed = e.mods.isShiftDown() ? fineFactor : 1.0;
  // Right and up both increase the value. With dragPixels at 200, 10 pixels to the right adds
  // 0.05. Shift scales each step by fineFactor.
  dragProportion = juce::jlimit(0.0, 1.0, dragProportion + (double)(d.x - d.y) * speed / (double)dragPixels);
  // A synchronous notification, so listeners see every step of the drag as it happens.
  setValue(proportionOfLengthToValue(dragProportion), juce::sendNotificationSync);
  notifyActivity();
}

void Knob::mouseUp(const juce::MouseEvent& e)
{
  juce::Slider::mouseUp(e);
  dragging = false;
  // Activity ends only if the pointer has already left; otherwise it is refreshed.
  if (!hovered && onActivityEnd)
    onActivityEnd();
  else
    notifyActivity();
}

void Knob::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
  auto scaled = wheel;
  if (e.mods.isShiftDown())
  {
    scaled.deltaX *= (float)fineFactor;
    scaled.deltaY *= (float)fineFactor;
  }
  juce::Slider::mouseWheelMove(e, scaled);
  notifyActivity();
}

void Knob::moveBy(double proportionDelta)
{
  const double target = juce::jlimit(0.0, 1.0, valueToProportionOfLength(getValue()) + proportionDelta);
  // The scoped gesture brackets the change with drag start and end notifications, so each key step
  // counts as one gesture.
  juce::Slider::ScopedDragNotification gesture(*this);
  setValue(proportionOfLengthToValue(target), juce::sendNotificationSync);
}

bool Knob::keyPressed(const juce::KeyPress& key)
{
  const auto mods = key.getModifiers();
  // Keys pressed with Cmd or Alt are passed on for other handlers.
  if (mods.isCommandDown() || mods.isAltDown())
    return false;
  const int code = key.getKeyCode();
  const double step = mods.isShiftDown() ? fineKeyStep : keyStep;
  double delta = 0.0;
  if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
    delta = step;
  else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
    delta = -step;
  else if (code == juce::KeyPress::pageUpKey)
    delta = pageStep;
  else if (code == juce::KeyPress::pageDownKey)
    delta = -pageStep;
  else if (code == juce::KeyPress::homeKey)
    delta = -1.0;
  else if (code == juce::KeyPress::endKey)
    delta = 1.0;
  else
    return false;
  moveBy(delta);
  notifyActivity();
  return true;
}

void Knob::focusGained(FocusChangeType cause)
{
  juce::Slider::focusGained(cause);
  // The repaint draws or removes the focus ring that paint adds while focused.
  repaint();
}

void Knob::focusLost(FocusChangeType cause)
{
  juce::Slider::focusLost(cause);
  repaint();
}
