#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/DesignCanvas.h"

// Credits card over a dimmed window. The four link rows open the licence texts on the card;
// a click outside the card, on its close mark, or Escape closes it (Escape or the close mark
// first go back from a licence to the credits). The overlay covers the whole window, above every
// other part, and maps the card from its own size as the window maps its canvas. Message thread only.
class AboutOverlay : public juce::Component
{
public:
  static constexpr int numLinks = 4;
  static constexpr float linkRowY[numLinks] = {353.0f, 371.0f, 425.0f, 479.0f};
  // Where the version number starts and stands, beside the card's printed VERSION.
  static constexpr float versionX = 746.0f, versionBaseline = 615.0f;

  AboutOverlay();
  ~AboutOverlay() override;
  void setAssets(juce::Image cardImage, juce::Typeface::Ptr typeface);
  // Face of the product name on the first line; the text face when unset.
  void setTitleTypeface(juce::Typeface::Ptr typeface);
  juce::Font getFont(float designHeight) const;
  juce::Rectangle<int> scaledRect(float x1, float y1, float x2, float y2) const;
  // Index of the link row containing a point in the overlay's pixels, or -1.
  int linkIndexAt(juce::Point<int> p) const;
  static const juce::String& getCreditsText();

  // Shows a licence page on the card (0 .. numLinks - 1), or the credits again with -1.
  void showLicence(int page);
  int getShownLicence() const { return shownLicence; }
  juce::TextEditor& getLicenceView() { return licenceView; }
  // Hides the overlay, back on the credits for the next time.
  void close();

  void paint(juce::Graphics& g) override;
  void resized() override;
  void mouseDown(const juce::MouseEvent& e) override;
  bool keyPressed(const juce::KeyPress& key) override;
  void visibilityChanged() override;

private:
  DesignCanvas canvas() const;
  juce::Rectangle<int> cardRect() const;

  juce::Image aboutImage;
  juce::Typeface::Ptr textTypeface, titleTypeface;
  juce::TextEditor licenceView;
  int shownLicence = -1;
};
