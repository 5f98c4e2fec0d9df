/*
 * Draws a modal card over the editor with the credits, the version and a close mark; clicking a
 * link row swaps the credits for a read-only, scrolling view of that licence. All geometry is in
 * design units, mapped to pixels by canvas() below the preset bar. shownLicence (-1 for the
 * credits) selects which of the two is shown, and showLicence is the only place that changes it
 * and moves keyboard focus. Escape, the close mark and clicks step back one level: from a licence
 * to the credits, and from the credits to hidden.
 */
#include "plugin/editor/AboutOverlay.h"

#include "plugin/editor/AboutCredits.h"
#include "plugin/editor/EditorLookAndFeel.h"

AboutOverlay::AboutOverlay()
{
  // Without focus, Escape would never reach keyPressed.
  setWantsKeyboardFocus(true);
  licenceView.setMultiLine(true, true);
  licenceView.setReadOnly(true);
  licenceView.setScrollbarsShown(true);
  licenceView.setCaretVisible(false);
  licenceView.setColour(juce::TextEditor::backgroundColourId, juce::Colour(20, 19, 18));
  licenceView.setColour(juce::TextEditor::textColourId, EditorLookAndFeel::text);
  licenceView.setColour(juce::TextEditor::outlineColourId, juce::Colour(90, 86, 80));
  // The outline is the same colour focused or not, so the frame does not change when the view
  // takes focus.
  licenceView.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(90, 86, 80));
  licenceView.setColour(juce::TextEditor::highlightColourId, juce::Colour(255, 128, 24).withAlpha(0.4f));
  // Escape from the text goes back to the credits like anywhere else on the card.
  licenceView.onEscapeKey = [this] { showLicence(-1); };
  // Added hidden; showLicence makes it visible.
  addChildComponent(licenceView);
}

AboutOverlay::~AboutOverlay() = default;

void AboutOverlay::setAssets(juce::Image cardImage, juce::Typeface::Ptr typeface)
{
  aboutImage = std::move(cardImage);
  textTypeface = std::move(typeface);
  // Mouse clicks reach mouseDown, and the components below are blocked, only once the assets are
  // set.
  setInterceptsMouseClicks(true, true);
}

void AboutOverlay::setTitleTypeface(juce::Typeface::Ptr typeface)
{
  titleTypeface = std::move(typeface);
}

DesignCanvas AboutOverlay::canvas() const
{
  // The card keeps its place over the stage, under the preset bar.
  return DesignCanvas::fitting(getWidth(), getHeight()).below((float)EditorWindowSize::presetBarHeight);
}

juce::Font AboutOverlay::getFont(float designHeight) const
{
  return canvas().font(textTypeface, designHeight);
}

juce::Rectangle<int> AboutOverlay::scaledRect(float x1, float y1, float x2, float y2) const
{
  return canvas().map(x1, y1, x2, y2);
}

juce::Rectangle<int> AboutOverlay::cardRect() const
{
  // The card covers 635 by 358 design units from (176, 282).
  return scaledRect(176.0f, 282.0f, 176.0f + 635.0f, 282.0f + 358.0f);
}

const juce::String& AboutOverlay::getCreditsText()
{
  return AboutCredits::creditsText();
}

int AboutOverlay::linkIndexAt(juce::Point<int> p) const
{
  // Row i hit-tests a 287 by 18 unit strip at linkRowY[i] and opens licence page i.
  for (int i = 0; i < numLinks; ++i)
    if (scaledRect(206.0f, linkRowY[i], 206.0f + 287.0f, linkRowY[i] + 18.0f).contains(p))
      return i;
  return -1;
}

void AboutOverlay::showLicence(int page)
{
  // Any index out of range, -1 included, means the credits.
  shownLicence = juce::isPositiveAndBelow(page, numLinks) ? page : -1;
  if (shownLicence >= 0)
  {
    // The font is set before the text so that the new text takes it.
    licenceView.setFont(getFont(14.0f));
    licenceView.setText(
        AboutCredits::licenceTitle(shownLicence) + "\n\n" + AboutCredits::licenceText(shownLicence), false);
    // Each licence opens scrolled to its top.
    licenceView.moveCaretToTop(false);
  }
  licenceView.setVisible(shownLicence >= 0);
  // Focus follows whatever is shown, so Escape reaches either the view's onEscapeKey or
  // keyPressed.
  if (isShowing())
  {
    if (shownLicence >= 0)
      licenceView.grabKeyboardFocus();
    else
      grabKeyboardFocus();
  }
  repaint();
}

void AboutOverlay::close()
{
  // The licence view is hidden first, so the card reopens on the credits.
  showLicence(-1);
  setVisible(false);
}

void AboutOverlay::resized()
{
  // The text runs from the first credit line to the caption rule, left of the close mark.
  licenceView.setBounds(scaledRect(196.0f, 300.0f, 766.0f, 600.0f));
}

void AboutOverlay::visibilityChanged()
{
  if (isShowing())
    grabKeyboardFocus();
}

void AboutOverlay::paint(juce::Graphics& g)
{
  const auto mapping = canvas();
  const float s = mapping.getScale();
  const auto o = mapping.getOrigin();
  // Dims the whole editor, not just the card area.
  g.fillAll(juce::Colours::black.withAlpha(0.7f));

  // The card is opaque: nothing of the editor shows through behind the credits.
  const auto card = cardRect();
  g.setColour(juce::Colour(30, 29, 28));
  g.fillRect(card);
  if (aboutImage.isValid())
    g.drawImage(aboutImage, card.toFloat(), juce::RectanglePlacement::stretchToFit, false);

  if (shownLicence < 0)
  {
    // A line height under 2 pixels is set to 1, so the lines never collapse onto one row at very
    // small scales.
    int lineHeight = DesignCanvas::roundToPixel(18.0f * s);
    if (lineHeight < 2)
      lineHeight = 1;
    const int lineX = DesignCanvas::roundToPixel(206.0f * s) + o.x;
    // The width is taken between two independently rounded edges, so the column's right edge falls
    // on the same pixel as that canvas position would.
    const int lineWidth = DesignCanvas::roundToPixel(782.0f * s) - DesignCanvas::roundToPixel(206.0f * s);
    const auto lines = juce::StringArray::fromLines(getCreditsText());
    // y advances for empty lines too, so the blank lines in the credits keep their spacing.
    int y = DesignCanvas::roundToPixel(317.0f * s) + o.y;
    for (int i = 0; i < lines.size(); ++i)
    {
      const auto& line = lines[i];
      if (line.isNotEmpty())
      {
        // These indexes must match the title lines in creditsText and the order of the link rows.
        const bool isLink = i == 2 || i == 3 || i == 6 || i == 9;
        const bool isTitle = i == 0;
        g.setFont(isTitle ? mapping.font(titleTypeface != nullptr ? titleTypeface : textTypeface, 17.0f)
                          : getFont(15.0f));
        g.setColour(isLink ? juce::Colour(255, 170, 90)
                           : (isTitle ? EditorLookAndFeel::text : EditorLookAndFeel::text.withAlpha(0.88f)));
        g.drawText(line, lineX, y, lineWidth, lineHeight, juce::Justification::centredLeft, false);
        if (isLink)
        {
          // The underline sits 2 design units above the line's bottom and is no wider than the
          // text or the column.
          const float underline = (float)(y + lineHeight) - 2.0f * s;
          const float width = juce::jmin((float)lineWidth, g.getCurrentFont().getStringWidthFloat(line));
          g.drawLine((float)lineX, underline, (float)lineX + width, underline, juce::jmax(1.0f, 0.8f * s));
        }
      }
      y += lineHeight;
    }
  }

  g.setColour(EditorLookAndFeel::text);
  g.setFont(getFont(16.0f));
  // On the baseline of the printed VERSION beside it (the bottom of its letters, 615 on the canvas).
  g.drawSingleLineText(AboutCredits::version(), DesignCanvas::roundToPixel(versionX * s) + o.x,
                       DesignCanvas::roundToPixel(versionBaseline * s) + o.y);
  g.setFont(getFont(20.0f));
  // This rectangle must match the close-mark hit test in mouseDown.
  g.drawText("X", scaledRect(771.0f, 292.0f, 801.0f, 322.0f), juce::Justification::centred, false);
}

void AboutOverlay::mouseDown(const juce::MouseEvent& e)
{
  const auto p = e.getPosition();
  // The close mark is tested first: from a licence it returns to the credits, and from the credits
  // it closes the card.
  if (scaledRect(771.0f, 292.0f, 801.0f, 322.0f).contains(p))
  {
    if (shownLicence >= 0)
      showLicence(-1);
    else
      close();
    return;
  }
  // A click outside the card closes it even while a licence is open.
  if (!cardRect().contains(p))
  {
    close();
    return;
  }
  // Link rows respond only on the credits, because the licence view covers them.
  if (shownLicence < 0)
    if (const int link = linkIndexAt(p); link >= 0)
      showLicence(link);
}

bool AboutOverlay::keyPressed(const juce::KeyPress& key)
{
  // Other keys return false so they pass on to other components.
  if (key != juce::KeyPress::escapeKey)
    return false;
  if (shownLicence >= 0)
    showLicence(-1);
  else
    close();
  return true;
}
