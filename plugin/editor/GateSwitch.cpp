/*
 * A lamp-and-label toggle drawn entirely in code. The constructor makes it a click-toggled button
 * without keyboard focus. setScale and setTypeface feed paintButton, which derives every size from
 * the current height: the plate, the lamp from lampArea, its glow while on, and the text to the
 * lamp's right.
 */
#include "plugin/editor/GateSwitch.h"

namespace
{
const juce::Colour cream(243, 238, 225);
const juce::Colour lampOn(255, 128, 24);
const juce::Colour lampOff(84, 22, 16);
} // namespace

GateSwitch::GateSwitch()
{
  // A click flips the toggle state by itself, with no handler needed to do it.
  setClickingTogglesState(true);
  setWantsKeyboardFocus(false);
  setButtonText("GATE");
}

GateSwitch::~GateSwitch() = default;

void GateSwitch::setTypeface(juce::Typeface::Ptr face)
{
  typeface = std::move(face);
  repaint();
}

void GateSwitch::setScale(float pixelsPerUnit)
{
  scale = pixelsPerUnit;
  repaint();
}

juce::Rectangle<float> GateSwitch::lampArea() const
{
  const auto bounds = getLocalBounds().toFloat();
  // The lamp is 42% of the height and is centred in a square as wide as the height at the left
  // end. At height 40, d is 16.8 and the lamp starts 11.6 pixels in.
  const float d = 0.42f * bounds.getHeight();
  return {bounds.getX() + 0.5f * (bounds.getHeight() - d), bounds.getCentreY() - d / 2.0f, d, d};
}

void GateSwitch::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
  const auto bounds = getLocalBounds().toFloat().reduced(0.5f);
  // A corner radius of half the height makes the plate a pill.
  const float corner = 0.5f * bounds.getHeight();
  g.setColour(juce::Colours::black.withAlpha(down ? 0.85f : 0.68f));
  g.fillRoundedRectangle(bounds, corner);
  g.setColour(juce::Colour(112, 112, 112).withAlpha(highlighted ? 0.95f : 0.72f));
  // The outline scales with the design but never gets thinner than 1 pixel.
  g.drawRoundedRectangle(bounds, corner, juce::jmax(1.0f, scale));

  const bool on = getToggleState();
  const auto lamp = lampArea();
  if (on)
  {
    // The glow spreads past the lamp, as the pedals' lit lamps do in their artwork.
    const auto glow = lamp.expanded(0.45f * lamp.getWidth());
    g.setGradientFill(juce::ColourGradient(lampOn.withAlpha(0.55f), glow.getCentre(), lampOn.withAlpha(0.0f),
                                           {glow.getRight(), glow.getCentreY()}, true));
    g.fillEllipse(glow);
  }
  g.setGradientFill(
      juce::ColourGradient((on ? lampOn.brighter(0.6f) : lampOff.brighter(0.4f)),
                           lamp.getCentre().translated(-0.15f * lamp.getWidth(), -0.15f * lamp.getWidth()),
                           on ? lampOn : lampOff, {lamp.getRight(), lamp.getBottom()}, true));
  g.fillEllipse(lamp);
  g.setColour(juce::Colours::black.withAlpha(0.6f));
  g.drawEllipse(lamp, juce::jmax(1.0f, 0.8f * scale));

  const float textLeft = lamp.getRight() + 0.35f * lamp.getWidth();
  // The text runs from just right of the lamp to 30% of the height short of the right edge.
  const auto textArea = bounds.withLeft(textLeft).withTrimmedRight(0.3f * bounds.getHeight());
  const float height = 0.5f * bounds.getHeight();
  g.setFont(typeface != nullptr ? juce::Font(typeface).withHeight(height) : juce::Font(height));
  g.setColour(on ? cream : cream.withAlpha(0.6f));
  // The text is drawn on one line and may be squeezed to 80% of its width before being cut off.
  g.drawFittedText(getButtonText(), textArea.toNearestInt(), juce::Justification::centred, 1, 0.8f);
}
