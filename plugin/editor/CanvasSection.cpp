/*
 * Gives every editor section its mapping from the design canvas to window pixels, its keyboard
 * behaviour and the painting and control set-ups the sections share. setCanvas stores the canvas,
 * sets the section's bounds, then calls the subclass's placeChildren, which uses place and
 * placeKnob; paint moves the origin back to the window and calls paintOnCanvas. The keyboard rules
 * come from two parts working together: NoDefaultInside gives the section no default control, and
 * KeyboardHandOff, listening to every click inside the section, sends the keyboard to the window
 * when the climb from a clicked control would stop at the section.
 */
#include "plugin/editor/CanvasSection.h"

#include "plugin/editor/EditorLookAndFeel.h"

namespace
{
// The window's order for the Tab key, but no default control inside the section: a click that climbs
// from a control that takes no keys finds no knob here to give the keyboard to, and goes on up.
class NoDefaultInside : public juce::ComponentTraverser
{
public:
  // Wraps the traverser the window would use, so the section keeps the window's Tab order.
  NoDefaultInside(const juce::Component& section, std::unique_ptr<juce::ComponentTraverser> outer)
      : section(section), outer(std::move(outer))
  {
  }
  juce::Component* getDefaultComponent(juce::Component* parent) override
  {
    // Only the section itself offers no default; any other parent gets the outer traverser's
    // answer.
    return parent == &section ? nullptr : outer->getDefaultComponent(parent);
  }
  juce::Component* getNextComponent(juce::Component* current) override
  {
    return outer->getNextComponent(current);
  }
  juce::Component* getPreviousComponent(juce::Component* current) override
  {
    return outer->getPreviousComponent(current);
  }
  std::vector<juce::Component*> getAllComponents(juce::Component* parent) override
  {
    return outer->getAllComponents(parent);
  }

private:
  const juce::Component& section;
  std::unique_ptr<juce::ComponentTraverser> outer;
};
} // namespace

// After a click on a control that takes no keys, the keyboard goes to the window. The framework
// already does so when the focused knob is elsewhere (the climb passes the section, which offers no
// default); when the knob shares the section, the climb stops at the section and leaves it focused.
class CanvasSection::KeyboardHandOff : public juce::MouseListener
{
public:
  explicit KeyboardHandOff(CanvasSection& section) : section(section) {}

  void mouseDown(const juce::MouseEvent& e) override
  {
    // Climbs from the clicked component up to the section; a component on the way that wants keys,
    // or is set not to take them on a click, keeps its own behaviour and nothing is done.
    for (auto* c = e.eventComponent; c != nullptr && c != &section; c = c->getParentComponent())
      if (c->getWantsKeyboardFocus() || !c->getMouseClickGrabsKeyboardFocus())
        return;
    // A window that is not showing is left alone.
    if (auto* window = section.getParentComponent(); window != nullptr && window->isShowing())
      window->grabKeyboardFocus();
  }

private:
  CanvasSection& section;
};

CanvasSection::CanvasSection(juce::Rectangle<float> area)
    : designArea(area), keyboardHandOff(std::make_unique<KeyboardHandOff>(*this))
{
  // The section's own pixels let clicks through to the window; its children still take theirs.
  setInterceptsMouseClicks(false, true);
  // The second argument also sends clicks on every nested child to the listener.
  addMouseListener(keyboardHandOff.get(), true);
}

CanvasSection::~CanvasSection()
{
  // The listener is removed before the unique_ptr destroys it.
  removeMouseListener(keyboardHandOff.get());
}

void CanvasSection::setCanvas(const DesignCanvas& newCanvas)
{
  canvas = newCanvas;
  // The bounds must be set before placeChildren, since place and placeKnob subtract the section's
  // position.
  setBounds(canvas.map(designArea));
  placeChildren();
}

void CanvasSection::paint(juce::Graphics& g)
{
  // Back to the window's origin, a whole number of pixels away: every position drawn is then the very
  // float the window would draw, and rounds to the same pixels.
  g.setOrigin(-getPosition());
  paintOnCanvas(g);
}

std::unique_ptr<juce::ComponentTraverser> CanvasSection::createKeyboardFocusTraverser()
{
  // The parent's traverser when the section has one, the framework's default otherwise.
  auto outer = getParentComponent() != nullptr ? getParentComponent()->createKeyboardFocusTraverser()
                                               : std::make_unique<juce::KeyboardFocusTraverser>();
  return std::make_unique<NoDefaultInside>(*this, std::move(outer));
}

void CanvasSection::place(juce::Component& child, juce::Rectangle<float> area)
{
  // The child's own design rectangle is mapped, then made relative: mapped to (103, 41, 20, 20)
  // with the section at (100, 40), the child gets (3, 1, 20, 20).
  child.setBounds(canvas.map(area) - getPosition());
}

void CanvasSection::placeKnob(Knob& knob, juce::Rectangle<float> area, juce::Point<float> pictureOffset)
{
  const auto pixels = canvas.map(area);
  knob.setBounds(pixels - getPosition());
  const auto centre = area.getCentre() + pictureOffset;
  // The offset is the exact float centre of the picture less the rounded box's centre: at scale
  // 1.5 with origin 0, a centre x of 10.3 maps to 15.45; a box centred on 15.5 gives an offset of
  // -0.05.
  knob.setPictureOffset(centre * canvas.getScale() + canvas.getOrigin().toFloat() -
                        pixels.toFloat().getCentre());
}

void CanvasSection::paintPlate(juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius) const
{
  // Between the stage panel's grey and the display's black.
  const juce::Colour top(66, 65, 62), bottom(48, 47, 45), edge(24, 23, 22);
  const float s = canvas.getScale();
  const auto plate = canvas.map(area).toFloat();
  g.setGradientFill(juce::ColourGradient(top, plate.getTopLeft(), bottom, plate.getBottomLeft(), false));
  g.fillRoundedRectangle(plate, cornerRadius * s);
  g.setColour(edge);
  // Inset by half a pixel so the stroke stays on the plate; the stroke is at least one pixel at
  // any scale, e.g. 1 rather than 0.8 at scale 0.4.
  g.drawRoundedRectangle(plate.reduced(0.5f), cornerRadius * s, juce::jmax(1.0f, 2.0f * s));
}

void CanvasSection::paintDisplayWindow(juce::Graphics& g, juce::Rectangle<float> area, float cornerRadius) const
{
  const float s = canvas.getScale();
  const auto display = canvas.map(area).toFloat();
  g.setColour(juce::Colour(10, 10, 10));
  g.fillRoundedRectangle(display, cornerRadius * s);
  g.setColour(juce::Colour(92, 90, 86));
  g.drawRoundedRectangle(display.reduced(0.5f), cornerRadius * s, juce::jmax(1.0f, 1.5f * s));
}

void CanvasSection::repaintArea(juce::Rectangle<float> area)
{
  repaint(canvas.map(area) - getPosition());
}

void CanvasSection::setButtonImages(juce::ImageButton& button, const juce::Image& normal,
                                    const juce::Image& over, const juce::Image& down)
{
  const auto clear = juce::Colours::transparentBlack;
  // The images rescale with the button and keep their proportions, with clear overlays; the alpha
  // threshold of 0 lets every point of the button take clicks.
  button.setImages(false, true, true, normal, 1.0f, clear, over.isValid() ? over : normal, 1.0f, clear,
                   down.isValid() ? down : normal, 1.0f, clear, 0.0f);
}

void CanvasSection::setUpToggle(ImageToggleButton& toggle, const juce::Image& strip)
{
  toggle.setStrip(strip, 2);
  // With no text and a clear tick and text, only the strip's frame shows.
  toggle.setButtonText({});
  toggle.setClickingTogglesState(true);
  toggle.setColour(juce::ToggleButton::tickColourId, juce::Colours::transparentBlack);
  toggle.setColour(juce::ToggleButton::textColourId, juce::Colours::transparentBlack);
  toggle.setWantsKeyboardFocus(false);
}

void CanvasSection::setUpSelector(juce::ComboBox& selector, juce::LookAndFeel& look,
                                  const juce::StringArray& items)
{
  const auto clear = juce::Colours::transparentBlack;
  // Item i gets id i + 1, since a ComboBox's id 0 stands for nothing selected.
  selector.addItemList(items, 1);
  selector.setLookAndFeel(&look);
  selector.setJustificationType(juce::Justification::centred);
  selector.setTextWhenNothingSelected({});
  selector.setScrollWheelEnabled(false);
  selector.setWantsKeyboardFocus(false);
  selector.setColour(juce::ComboBox::backgroundColourId, clear);
  // The text is clear because the section draws the name itself.
  selector.setColour(juce::ComboBox::textColourId, clear);
  selector.setColour(juce::ComboBox::outlineColourId, clear);
  selector.setColour(juce::ComboBox::buttonColourId, clear);
  selector.setColour(juce::ComboBox::arrowColourId, EditorLookAndFeel::text.withAlpha(0.75f));
  selector.setColour(juce::PopupMenu::backgroundColourId, EditorLookAndFeel::plate);
  selector.setColour(juce::PopupMenu::textColourId, EditorLookAndFeel::text);
  selector.setColour(juce::PopupMenu::highlightedBackgroundColourId, EditorLookAndFeel::highlight);
  selector.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(24, 16, 8));
}

void CanvasSection::setUpArrows(juce::ImageButton& previous, juce::ImageButton& next, const EditorAssets& assets,
                                const juce::String& previousTip, const juce::String& nextTip)
{
  setButtonImages(previous, assets.leftArrow, assets.leftArrowHover, assets.leftArrowPressed);
  setButtonImages(next, assets.rightArrow, assets.rightArrowHover, assets.rightArrowPressed);
  previous.setTooltip(previousTip);
  next.setTooltip(nextTip);
  for (auto* button : {&previous, &next})
  {
    // Arrows take no keys, so a click on one lets KeyboardHandOff send the keyboard to the window.
    button->setWantsKeyboardFocus(false);
    addAndMakeVisible(*button);
  }
}
