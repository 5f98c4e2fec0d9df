// Renders every picture the editor shows: the pedal artwork, the knob film strip, the footswitch and
// lamp strips, the arrow and info buttons and the about card. Light comes from the upper left in
// every picture so that the pieces agree when the editor lays them over the background.
//
// Usage: gravelhorn-artwork <resources folder>
// The fonts are read from that folder and the PNGs are written into it.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

namespace
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;
using juce::Point;
using juce::Rectangle;

// Float pi, used for every angle in the drawings.
constexpr float pi = juce::MathConstants<float>::pi;

// Default ink for printed text and tick scales.
const Colour cream(243, 238, 225);
// Translucent black drawn one pixel below text and ticks so they stand off the textured paint.
const Colour inkShadow(0x99000000);
const Colour orange(255, 128, 24);

// The three typefaces that main loads from the resources folder; renderers that print text take
// them by reference.
struct Faces
{
  juce::Typeface::Ptr label; // wide display face for the printed labels
  juce::Typeface::Ptr brand; // extended face for the wordmark
  juce::Typeface::Ptr plain; // text face for small print
};

// Reads the whole font file into memory and builds a typeface from those bytes; an unreadable file
// ends the program with exit code 1, so no picture is written in a fallback font.
juce::Typeface::Ptr loadFace(const juce::File& file)
{
  juce::MemoryBlock data;
  if (!file.loadFileAsData(data))
  {
    std::fprintf(stderr, "cannot read font %s\n", file.getFullPathName().toRawUTF8());
    std::exit(1);
  }
  return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
}

// The kerning factor adds spacing in proportion to the font height; for example, 0.12 at height 15
// spreads letters by about 1.8 units.
juce::Font fontOf(const juce::Typeface::Ptr& face, float height, float kerning = 0.0f)
{
  juce::Font f(face);
  f.setHeight(height);
  f.setExtraKerningFactor(kerning);
  return f;
}

// Deletes any old file first, because a JUCE FileOutputStream on an existing file writes from its
// end; a failed open or encode stops the program with exit code 1.
void savePng(const Image& image, const juce::File& file)
{
  file.deleteFile();
  juce::FileOutputStream out(file);
  juce::PNGImageFormat png;
  if (!out.openedOk() || !png.writeImageToStream(image, out))
  {
    std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
    std::exit(1);
  }
  // One line per written file with its name and pixel size.
  std::printf("%s %d x %d\n", file.getFileName().toRawUTF8(), image.getWidth(), image.getHeight());
}

// Deterministic noise so that every run writes the same pictures.
struct Noise
{
  // Generator state, advanced once per call to next.
  juce::uint32 state;
  explicit Noise(juce::uint32 seed) : state(seed) {}
  float next() // 0 .. 1
  {
    // One linear congruential step; the unsigned multiply and add wrap modulo 2^32.
    state = state * 1664525u + 1013904223u;
    // Keeps the top 24 bits and divides by 2^24 - 1, so results cover 0 to 1 inclusive.
    return (float)((state >> 8) & 0xffffff) / (float)0xffffff;
  }
};

// A texture of soft blotches and fine grain, drawn as translucent light and dark so that it
// modulates whatever lies beneath (powder-coat "hammer" finish).
Image makeHammerTexture(int w, int h, juce::uint32 seed, float blotch, float grain)
{
  // One generator feeds both the coarse grid and the grain, so the seed alone fixes the texture.
  Noise noise(seed);
  // The coarse grid is a sixth of the size but at least 2 by 2; a 1000 by 800 texture gets 166 by
  // 133 cells.
  const int cw = juce::jmax(2, w / 6), ch = juce::jmax(2, h / 6);
  Image coarse(Image::SingleChannel, cw, ch, true);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x)
      coarse.setPixelAt(x, y, Colour::greyLevel(noise.next()));

  // High-quality resampling blurs the cells into soft blotches.
  Image smooth(Image::ARGB, w, h, true);
  {
    Graphics g(smooth);
    g.setImageResamplingQuality(Graphics::highResamplingQuality);
    g.drawImage(coarse, 0, 0, w, h, 0, 0, cw, ch);
  }

  Image out(Image::ARGB, w, h, true);
  // Direct pixel access for the per-pixel pass; the two bitmap views stay alive until the function
  // returns.
  juce::Image::BitmapData src(smooth, juce::Image::BitmapData::readOnly);
  juce::Image::BitmapData dst(out, juce::Image::BitmapData::writeOnly);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
    {
      // The single-channel image upscaled through an ARGB image keeps its level in alpha.
      const float b = src.getPixelColour(x, y).getFloatAlpha() - 0.5f;
      // v mixes the blotch level and fresh grain; with blotch 0.22 and grain 0.16 its magnitude
      // stays within 0.19.
      const float v = b * blotch + (noise.next() - 0.5f) * grain;
      // The sign picks white or black and the magnitude the alpha; v = 0.1 gives alpha 25.
      const auto a = (juce::uint8)juce::jlimit(0, 255, (int)std::abs(v * 255.0f));
      dst.setPixelColour(x, y, (v > 0 ? Colour(255, 255, 255) : Colour(0, 0, 0)).withAlpha(a));
    }
  return out;
}

// The texture is drawn at the canvas origin and clipped to the shape, so it must cover the shape's
// area; callers pass textures as large as their canvas. The saved state restores the clip
// afterwards.
void fillWithTexture(Graphics& g, const Path& shape, const Image& texture)
{
  Graphics::ScopedSaveState save(g);
  g.reduceClipRegion(shape);
  g.drawImageAt(texture, 0, 0);
}

// Text printed on the enclosure: cream ink with a faint dark edge underneath so that it stays
// crisp on the textured paint.
void printText(Graphics& g, const juce::String& text, const juce::Font& font, Rectangle<float> area,
               juce::Justification just, Colour ink = cream)
{
  // Shadow first, one pixel lower, then the ink on top.
  g.setFont(font);
  g.setColour(inkShadow);
  g.drawText(text, area.translated(0.0f, 1.0f), just, false);
  g.setColour(ink);
  g.drawText(text, area, just, false);
}

// Fills with a vertical gradient from top to bottom, then strokes a 1.2-pixel edge whose gradient
// runs from white at highlight alpha at the upper left to black at shade alpha at the lower right.
void drawBevelledRoundedRect(Graphics& g, Rectangle<float> r, float corner, Colour top, Colour bottom,
                             float highlight, float shade)
{
  g.setGradientFill(juce::ColourGradient(top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
  g.fillRoundedRectangle(r, corner);
  g.setGradientFill(juce::ColourGradient(Colour(255, 255, 255).withAlpha(highlight), r.getX(), r.getY(),
                                         Colour(0, 0, 0).withAlpha(shade), r.getRight(), r.getBottom(),
                                         false));
  g.drawRoundedRectangle(r.reduced(0.5f), corner, 1.2f);
}

// A hollow recess: dark inside with a shadow along its upper edge and a highlight along the lower.
void drawRecess(Graphics& g, Rectangle<float> r, float corner, Colour inside)
{
  g.setColour(inside);
  g.fillRoundedRectangle(r, corner);
  // The clip is taken after the fill, so only the inner shadow and the edge are confined to the
  // recess.
  Graphics::ScopedSaveState save(g);
  Path p;
  p.addRoundedRectangle(r, corner);
  g.reduceClipRegion(p);
  // The inner shadow is cast by a frame, a large rectangle with the recess cut out by even-odd
  // winding; offset 3 pixels down and clipped to the recess, it darkens only the upper inside
  // edge.
  juce::DropShadow inner(Colour(0xcc000000), 8, {0, 3});
  Path frame;
  frame.addRectangle(r.expanded(20.0f));
  frame.addRoundedRectangle(r, corner);
  frame.setUsingNonZeroWinding(false);
  inner.drawForPath(g, frame);
  g.setGradientFill(juce::ColourGradient(Colour(0x50000000), r.getX(), r.getY(), Colour(0x38ffffff), r.getX(),
                                         r.getBottom(), false));
  g.drawRoundedRectangle(r.reduced(0.5f), corner, 1.0f);
}

void drawScrew(Graphics& g, Point<float> c, float r, float angle)
{
  // The drop shadow goes down first so the head covers it.
  juce::DropShadow(Colour(0x90000000), 4, {1, 2})
      .drawForRectangle(g, Rectangle<float>(r * 2, r * 2).withCentre(c).toNearestInt());
  g.setGradientFill(juce::ColourGradient(Colour(214, 212, 206), c.x - r, c.y - r, Colour(92, 90, 88), c.x + r,
                                         c.y + r, false));
  g.fillEllipse(Rectangle<float>(r * 2, r * 2).withCentre(c));
  g.setColour(Colour(0x70000000));
  g.drawEllipse(Rectangle<float>(r * 2, r * 2).withCentre(c).reduced(0.4f), 0.8f);
  // Two slots at right angles, rotated by angle, each 1.24 times the radius long.
  for (float a : {angle, angle + pi * 0.5f})
  {
    const Point<float> d(std::cos(a) * r * 0.62f, std::sin(a) * r * 0.62f);
    g.setColour(Colour(0xb0202020));
    g.drawLine({c - d, c + d}, 1.6f);
    g.setColour(Colour(0x40ffffff));
    // A faint light line shifted down and right by (0.6, 0.9) lights the lower lip of each slot.
    g.drawLine({c - d + Point<float>(0.6f, 0.9f), c + d + Point<float>(0.6f, 0.9f)}, 0.6f);
  }
}

// A shielded guitar cable: a soft shadow on the surface below, a black rubber body and a narrow
// sheen along its upper-left side.
void drawCable(Graphics& g, const Path& route, float width)
{
  // Curved joints and rounded ends, so the cable bends smoothly and ends without corners.
  const juce::PathStrokeType round(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
  Path body;
  round.createStrokedPath(body, route);
  // The shadow follows the stroked outline, offset (4, 9), down and right away from the light.
  juce::DropShadow(Colour(0xb0000000), 14, {4, 9}).drawForPath(g, body);
  g.setGradientFill(
      juce::ColourGradient(Colour(92, 92, 98), 0.0f, 0.0f, Colour(40, 40, 44), 0.0f, 30.0f, false));
  g.fillPath(body);
  g.setColour(Colour(0x90000000));
  g.strokePath(body, juce::PathStrokeType(1.0f));
  // Three sheen strokes, narrowing (0.42, 0.30, 0.18 of the width) and brightening (alpha 0.10,
  // 0.20, 0.30), all shifted up and left of the route; stacked, they brighten toward the sheen's
  // middle.
  for (int i = 0; i < 3; ++i)
  {
    Path sheen;
    juce::PathStrokeType(width * (0.42f - 0.12f * (float)i), juce::PathStrokeType::curved,
                         juce::PathStrokeType::rounded)
        .createStrokedPath(sheen, route, juce::AffineTransform::translation(-width * 0.18f, -width * 0.2f));
    g.setColour(Colour(255, 255, 255).withAlpha(0.10f + 0.10f * (float)i));
    g.fillPath(sheen);
  }
}

// A straight jack plug seen from above, pushed into a socket on the enclosure's top edge.
void drawPlug(Graphics& g, float cx, float top, float bottom)
{
  const float w = 30.0f;
  // The barrel is 30 wide and spans top to bottom.
  Rectangle<float> barrel(cx - w * 0.5f, top, w, bottom - top);
  juce::DropShadow(Colour(0xa0000000), 10, {3, 6}).drawForRectangle(g, barrel.toNearestInt());
  // Horizontal gradient with its brightest stop at 0.22 from the left edge, placing the highlight
  // on the lit side.
  juce::ColourGradient metal(Colour(70, 70, 72), barrel.getX(), 0, Colour(70, 70, 72), barrel.getRight(), 0,
                             false);
  metal.addColour(0.22, Colour(236, 236, 232));
  metal.addColour(0.45, Colour(150, 150, 150));
  metal.addColour(0.75, Colour(96, 96, 98));
  g.setGradientFill(metal);
  g.fillRoundedRectangle(barrel, 4.0f);
  // knurled grip
  g.setColour(Colour(0x38000000));
  // Knurl lines every 3 pixels, stopping 10 above the bottom where the collar sits.
  for (float y = top + 5.0f; y < bottom - 10.0f; y += 3.0f)
    g.drawLine(barrel.getX() + 2.0f, y, barrel.getRight() - 2.0f, y, 1.0f);
  // collar where the plug meets the socket
  Rectangle<float> collar(cx - w * 0.62f, bottom - 8.0f, w * 1.24f, 10.0f);
  // The collar is 24 percent wider than the barrel and overlaps its last pixels.
  juce::ColourGradient nut(Colour(60, 60, 60), collar.getX(), 0, Colour(60, 60, 60), collar.getRight(), 0,
                           false);
  nut.addColour(0.3, Colour(210, 210, 206));
  g.setGradientFill(nut);
  g.fillRoundedRectangle(collar, 2.0f);
}

void drawTickScale(Graphics& g, Point<float> c, float r1, float r2, int count, Colour ink)
{
  for (int i = 0; i < count; ++i)
  {
    // Ticks spread over 270 degrees from -135 to +135; with 11 ticks they fall every 27 degrees
    // and index 5 points straight up.
    const float a = -0.75f * pi + 1.5f * pi * (float)i / (float)(count - 1);
    // Majors are the two ends and the middle; with an odd count, count / 2 is the exact centre.
    const bool major = i == 0 || i == count - 1 || i == count / 2;
    const float inner = major ? r1 - 2.0f : r1;
    // With y pointing down, angle 0 points straight up and positive angles turn clockwise.
    const Point<float> u(std::sin(a), -std::cos(a));
    g.setColour(inkShadow);
    g.drawLine({c + u * inner + Point<float>(0, 1), c + u * r2 + Point<float>(0, 1)}, major ? 2.2f : 1.6f);
    g.setColour(ink);
    g.drawLine({c + u * inner, c + u * r2}, major ? 2.2f : 1.6f);
  }
}

//==============================================================================
// The big knob: a black knurled skirt carrying an orange anodised cap with a cream pointer.
void drawKnob(Graphics& g, Point<float> c, float angle)
{
  // A skirt radius of 47 leaves room for the shadow inside the 128-pixel strip frame.
  const float skirtR = 47.0f, capR = 33.0f;
  Path disc;
  disc.addEllipse(Rectangle<float>(skirtR * 2, skirtR * 2).withCentre(c));
  juce::DropShadow(Colour(0xd0000000), 12, {3, 6}).drawForPath(g, disc);

  // skirt body
  g.setGradientFill(juce::ColourGradient(Colour(78, 76, 74), c.x - skirtR, c.y - skirtR, Colour(14, 14, 14),
                                         c.x + skirtR * 0.6f, c.y + skirtR, false));
  g.fillPath(disc);

  // knurled edge: ridges turn with the knob, their shading follows the fixed light
  const int ridges = 48;
  for (int i = 0; i < ridges; ++i)
  {
    // Ridges are spaced 7.5 degrees apart and turn with the knob angle.
    const float a = angle + 2.0f * pi * (float)i / (float)ridges;
    const Point<float> u(std::sin(a), -std::cos(a));
    // The dot product with (-0.7, -0.7) measures how far a ridge faces the upper left; a ridge
    // pointing there scores about 0.99, one pointing down and right about 0.01.
    const float lit = 0.5f + 0.5f * (-0.7f * u.x - 0.7f * u.y); // facing the upper left
    g.setColour(Colour::greyLevel(0.1f + 0.45f * lit).withAlpha(0.9f));
    g.drawLine({c + u * (skirtR - 6.5f), c + u * (skirtR - 0.8f)}, 1.3f);
  }
  g.setColour(Colour(0x90000000));
  g.drawEllipse(Rectangle<float>(skirtR * 2, skirtR * 2).withCentre(c).reduced(0.5f), 1.0f);

  // sloped shoulder between skirt and cap
  const float shoulderR = skirtR - 7.0f;
  // The shoulder disc sits inside the ridges, with its own diagonal gradient.
  g.setGradientFill(juce::ColourGradient(Colour(96, 94, 90), c.x - shoulderR, c.y - shoulderR,
                                         Colour(20, 20, 20), c.x + shoulderR, c.y + shoulderR, false));
  g.fillEllipse(Rectangle<float>(shoulderR * 2, shoulderR * 2).withCentre(c));

  // skirt index line
  {
    // The index line runs from just outside the cap to just inside the skirt's edge and turns with
    // the knob.
    const Point<float> u(std::sin(angle), -std::cos(angle));
    g.setColour(cream);
    g.drawLine({c + u * (capR + 1.5f), c + u * (skirtR - 1.5f)}, 3.0f);
  }

  // orange cap
  Rectangle<float> cap(capR * 2, capR * 2);
  // The cap centre is set after sizing, so the rectangle is centred on c.
  cap.setCentre(c);
  juce::DropShadow(Colour(0x90000000), 5, {1, 2}).drawForRectangle(g, cap.toNearestInt());
  g.setGradientFill(juce::ColourGradient(Colour(255, 176, 84), c.x - capR * 0.7f, c.y - capR * 0.8f,
                                         Colour(178, 64, 4), c.x + capR * 0.6f, c.y + capR * 0.9f, false));
  g.fillEllipse(cap);
  // brushed concentric rings
  for (float rr = 4.0f; rr < capR - 2.0f; rr += 2.0f)
  {
    // Only rings whose radius is a multiple of 4 get alpha 0.05; the others are drawn fully
    // transparent.
    g.setColour(Colour(255, 255, 255).withAlpha(((int)rr % 4 == 0) ? 0.05f : 0.0f));
    g.drawEllipse(Rectangle<float>(rr * 2, rr * 2).withCentre(c), 0.8f);
  }
  // soft specular spot at the upper left
  juce::ColourGradient spot(Colour(0x90fff4e0), c.x - capR * 0.35f, c.y - capR * 0.45f, Colour(0x00fff4e0),
                            c.x - capR * 0.35f + capR * 0.75f, c.y - capR * 0.45f, true);
  // Radial gradient centred up and to the left with radius 0.75 of the cap, fading out before the
  // lower right.
  g.setGradientFill(spot);
  g.fillEllipse(cap.reduced(1.0f));
  // rim
  g.setGradientFill(juce::ColourGradient(Colour(0xa0ffe0b0), cap.getX(), cap.getY(), Colour(0xa0401000),
                                         cap.getRight(), cap.getBottom(), false));
  g.drawEllipse(cap.reduced(0.6f), 1.2f);

  // engraved pointer
  const Point<float> u(std::sin(angle), -std::cos(angle));
  // The pointer runs from 9 pixels out to 4 short of the cap edge; its dark copy 1.2 pixels lower
  // reads as an engraved groove.
  const Point<float> a = c + u * 9.0f, b = c + u * (capR - 4.0f);
  g.setColour(Colour(0x80401000));
  g.drawLine({a + Point<float>(0.0f, 1.2f), b + Point<float>(0.0f, 1.2f)}, 4.2f);
  g.setColour(cream);
  g.drawLine({a, b}, 3.4f);
}

Image renderKnobStrip()
{
  // 101 frames of 128 by 128 stacked vertically give a 128 by 12928 strip.
  const int size = 128, frames = 101;
  Image strip(Image::ARGB, size, size * frames, true);
  Graphics g(strip);
  for (int i = 0; i < frames; ++i)
  {
    // frame 0 at the lower left (-135 degrees), frame 50 straight up, frame 100 at the lower right
    const float angle = (-0.75f + 1.5f * (float)i / (float)(frames - 1)) * pi;
    // The per-frame clip keeps each knob's shadow out of its neighbours.
    Graphics::ScopedSaveState save(g);
    g.reduceClipRegion(0, i * size, size, size);
    drawKnob(g, {size * 0.5f, (float)i * size + size * 0.5f}, angle);
  }
  return strip;
}

//==============================================================================
// Footswitch seen from above: hex nut, threaded bushing and a chrome cap. Frame 1 shows the cap
// pushed down (bypassed or held).
void drawFootswitch(Graphics& g, Rectangle<float> frame, bool down)
{
  const Point<float> c = frame.getCentre();
  Path hex;
  const float hr = 27.0f;
  for (int i = 0; i < 6; ++i)
  {
    // Corners start at 30 degrees and step by 60, so with y down one corner points straight down
    // and the left and right sides are flat.
    const float a = pi / 6.0f + (float)i * pi / 3.0f;
    const Point<float> p(c.x + hr * std::cos(a), c.y + hr * std::sin(a));
    // The first corner starts the sub-path and the rest extend it.
    i == 0 ? hex.startNewSubPath(p) : hex.lineTo(p);
  }
  hex.closeSubPath();
  juce::DropShadow(Colour(0xc0000000), 7, {2, 4}).drawForPath(g, hex);
  g.setGradientFill(juce::ColourGradient(Colour(226, 226, 222), c.x - hr, c.y - hr, Colour(70, 70, 72),
                                         c.x + hr, c.y + hr, false));
  g.fillPath(hex);
  g.setColour(Colour(0x60000000));
  g.strokePath(hex, juce::PathStrokeType(1.0f));

  const float bushR = 20.0f;
  Rectangle<float> bush(bushR * 2, bushR * 2);
  bush.setCentre(c);
  g.setGradientFill(juce::ColourGradient(Colour(60, 60, 60), bush.getX(), bush.getY(), Colour(200, 200, 196),
                                         bush.getRight(), bush.getBottom(), false));
  g.fillEllipse(bush);

  // A pressed cap is smaller and one pixel lower, a raised one a pixel higher; the shadow below is
  // shorter and softer when pressed.
  const float capR = down ? 14.5f : 16.0f;
  const Point<float> cc = c + Point<float>(0.0f, down ? 1.0f : -1.0f);
  Rectangle<float> cap(capR * 2, capR * 2);
  cap.setCentre(cc);
  juce::DropShadow(Colour(down ? 0x70000000 : 0xc0000000), down ? 2 : 6, {1, down ? 1 : 4})
      .drawForRectangle(g, cap.toNearestInt());
  juce::ColourGradient chrome(Colour(250, 250, 248), cap.getX(), cap.getY(), Colour(58, 58, 60),
                              cap.getRight(), cap.getBottom(), false);
  chrome.addColour(0.45, Colour(170, 170, 168));
  chrome.addColour(0.55, Colour(120, 120, 120));
  if (down)
    chrome.multiplyOpacity(1.0f);
  g.setGradientFill(chrome);
  g.fillEllipse(cap);
  Rectangle<float> dome = cap.reduced(4.0f);
  // The dome is dimmer when pressed.
  g.setGradientFill(juce::ColourGradient(Colour(down ? 150 : 200, down ? 150 : 200, down ? 148 : 196),
                                         dome.getX(), dome.getY(), Colour(80, 80, 80), dome.getRight(),
                                         dome.getBottom(), false));
  g.fillEllipse(dome);
  g.setGradientFill(juce::ColourGradient(Colour(0xb0ffffff), cc.x - 6, cc.y - 8, Colour(0x00ffffff),
                                         cc.x - 6 + 9, cc.y - 8, true));
  g.fillEllipse(dome);
  g.setColour(Colour(0x80000000));
  g.drawEllipse(cap.reduced(0.5f), 1.0f);
}

Image renderFootswitchStrip()
{
  // Two 66 by 71 frames side by side: up on the left, pressed on the right.
  Image strip(Image::ARGB, 132, 71, true);
  Graphics g(strip);
  drawFootswitch(g, {0.0f, 0.0f, 66.0f, 71.0f}, false);
  drawFootswitch(g, {66.0f, 0.0f, 66.0f, 71.0f}, true);
  return strip;
}

// Bypass lamp: chrome bezel holding a faceted jewel. Frame 0 lit (pedal engaged), frame 1 dark.
void drawLamp(Graphics& g, Rectangle<float> frame, bool lit)
{
  const Point<float> c = frame.getCentre();
  // Only the lit lamp gets a radial glow fading to transparent at 28 pixels.
  if (lit)
  {
    juce::ColourGradient glow(Colour(0x90ff5a10), c.x, c.y, Colour(0x00ff3000), c.x + 28.0f, c.y, true);
    glow.addColour(0.4, Colour(0x40ff4a08));
    g.setGradientFill(glow);
    g.fillEllipse(Rectangle<float>(56.0f, 56.0f).withCentre(c));
  }
  const float bezelR = 15.5f;
  Rectangle<float> bezel(bezelR * 2, bezelR * 2);
  bezel.setCentre(c);
  juce::DropShadow(Colour(0xb0000000), 5, {1, 3}).drawForRectangle(g, bezel.toNearestInt());
  g.setGradientFill(juce::ColourGradient(Colour(240, 240, 236), bezel.getX(), bezel.getY(),
                                         Colour(60, 60, 62), bezel.getRight(), bezel.getBottom(), false));
  g.fillEllipse(bezel);
  Rectangle<float> seat = bezel.reduced(3.0f);
  g.setGradientFill(juce::ColourGradient(Colour(40, 40, 40), seat.getX(), seat.getY(), Colour(190, 190, 186),
                                         seat.getRight(), seat.getBottom(), false));
  g.fillEllipse(seat);

  Rectangle<float> jewel = bezel.reduced(5.0f);
  const Point<float> jc = jewel.getCentre();
  // A hot radial gradient when lit, a dark red one otherwise.
  if (lit)
  {
    juce::ColourGradient hot(Colour(255, 236, 190), jc.x - 2, jc.y - 2, Colour(226, 40, 6), jc.x + 11,
                             jc.y + 6, true);
    hot.addColour(0.35, Colour(255, 150, 60));
    g.setGradientFill(hot);
  }
  else
  {
    juce::ColourGradient cold(Colour(120, 34, 20), jc.x - 4, jc.y - 4, Colour(36, 8, 6), jc.x + 11, jc.y + 6,
                              true);
    g.setGradientFill(cold);
  }
  g.fillEllipse(jewel);
  // facets
  g.setColour(Colour(lit ? 0x30ffffff : 0x20ffffff));
  // Six facet lines every 60 degrees from the jewel centre to its rim.
  for (int i = 0; i < 6; ++i)
  {
    const float a = (float)i * pi / 3.0f;
    g.drawLine({jc, jc + Point<float>(std::cos(a), std::sin(a)) * jewel.getWidth() * 0.5f}, 0.6f);
  }
  g.setGradientFill(juce::ColourGradient(Colour(0xd0ffffff), jc.x - 4, jc.y - 5, Colour(0x00ffffff),
                                         jc.x - 4 + 5, jc.y - 5, true));
  g.fillEllipse(jewel.reduced(1.0f));
  g.setColour(Colour(0x70000000));
  g.drawEllipse(jewel, 0.8f);
}

Image renderLampStrip()
{
  // Two 57 by 58 frames: lit on the left, dark on the right.
  Image strip(Image::ARGB, 114, 58, true);
  Graphics g(strip);
  drawLamp(g, {0.0f, 0.0f, 57.0f, 58.0f}, true);
  drawLamp(g, {57.0f, 0.0f, 57.0f, 58.0f}, false);
  return strip;
}

//==============================================================================
enum class ButtonState
{
  normal,
  hover,
  pressed
};

// Profile arrow: a small raised metal key with a triangular mark pointing left or right.
Image renderArrow(int w, int h, bool pointsLeft, ButtonState state)
{
  // Transparent canvas, so only the key and its shadow are opaque.
  Image img(Image::ARGB, w, h, true);
  Graphics g(img);
  const bool pressed = state == ButtonState::pressed;
  // The key is inset 5 pixels, pushed down one pixel when pressed and up half a pixel otherwise,
  // with corners at half its height for a pill shape.
  Rectangle<float> key =
      Rectangle<float>((float)w, (float)h).reduced(5.0f, 5.0f).translated(0.0f, pressed ? 1.0f : -0.5f);
  Path keyPath;
  keyPath.addRoundedRectangle(key, key.getHeight() * 0.5f);
  juce::DropShadow(Colour(pressed ? 0x80000000 : 0xc0000000), pressed ? 2 : 4, {1, pressed ? 1 : 3})
      .drawForPath(g, keyPath);
  // Hover lightens the top; pressed makes the top darker than the bottom, reversing the gradient
  // so the key reads as sunk.
  const Colour top =
      pressed ? Colour(44, 42, 40) : (state == ButtonState::hover ? Colour(96, 92, 88) : Colour(78, 75, 72));
  const Colour bottom = pressed ? Colour(62, 60, 58) : Colour(30, 29, 28);
  drawBevelledRoundedRect(g, key, key.getHeight() * 0.5f, top, bottom, pressed ? 0.1f : 0.45f, 0.6f);

  const Point<float> c = key.getCentre();
  // Triangle size follows the key height, so both arrow sizes keep the same proportions.
  const float tw = key.getHeight() * 0.42f, th = key.getHeight() * 0.56f;
  Path tri;
  const float dir = pointsLeft ? -1.0f : 1.0f;
  // The tip lies 0.6 of the triangle width toward dir and the base 0.4 behind the centre.
  tri.addTriangle(c.x + dir * tw * 0.6f, c.y, c.x - dir * tw * 0.4f, c.y - th * 0.5f, c.x - dir * tw * 0.4f,
                  c.y + th * 0.5f);
  // Cream at rest, light orange on hover and orange when pressed.
  const Colour mark =
      state == ButtonState::normal ? cream : (state == ButtonState::hover ? Colour(255, 170, 80) : orange);
  g.setColour(inkShadow);
  g.fillPath(tri, juce::AffineTransform::translation(0.0f, 1.0f));
  g.setColour(mark);
  g.fillPath(tri);
  return img;
}

Image renderInfo(bool pressed)
{
  // A 23 by 23 image holding a 20-pixel ring at offset 1.5.
  Image img(Image::ARGB, 23, 23, true);
  Graphics g(img);
  Rectangle<float> r(1.5f, 1.5f, 20.0f, 20.0f);
  if (pressed)
  {
    g.setColour(orange);
    g.fillEllipse(r);
  }
  else
  {
    g.setColour(Colour(0x50000000));
    g.fillEllipse(r);
  }
  g.setColour(pressed ? Colour(255, 200, 140) : cream);
  g.drawEllipse(r.reduced(0.6f), 1.5f);
  const Colour ink = pressed ? Colour(30, 20, 10) : cream;
  g.setColour(ink);
  // The dot and stem of the i are drawn as shapes, without a font.
  g.fillEllipse(10.2f, 5.3f, 2.6f, 2.6f);
  g.fillRoundedRectangle(10.3f, 9.6f, 2.4f, 8.0f, 0.8f);
  return img;
}

//==============================================================================
const juce::Font labelFont(const Faces& f, float h)
{
  // The display face tracked out by 0.12.
  return fontOf(f.label, h, 0.12f);
}

// The smallest print: the text face, tracked out, 13 units high (10 pixels in the smallest
// window). The wide display face closes up its S and B into 8s at that size.
const juce::Font smallPrint(const Faces& f)
{
  return fontOf(f.plain, 13.0f, 0.16f);
}

// A 160-wide box centred on cx, with text hanging from baselineTop and 4 spare units in height.
void printLabel(Graphics& g, const Faces& f, const juce::String& text, float cx, float baselineTop, float h)
{
  printText(g, text, labelFont(f, h), {cx - 80.0f, baselineTop, 160.0f, h + 4.0f},
            juce::Justification::centredTop);
}

void renderBackground(Graphics& g, const Faces& faces)
{
  // Drawing units match the 1000 by 800 background image.
  const float W = 1000.0f, H = 800.0f;

  // backdrop: a dark rubber mat with grain and a vignette
  g.fillAll(Colour(22, 21, 20));
  // Textures are canvas-sized because fillWithTexture draws them at the origin.
  g.drawImageAt(makeHammerTexture(1000, 800, 7u, 0.10f, 0.12f), 0, 0);
  // Radial vignette, clear at (500, 360) and darkest toward the corners.
  g.setGradientFill(
      juce::ColourGradient(Colour(0x00000000), W * 0.5f, H * 0.45f, Colour(0xb0000000), 0.0f, 0.0f, true));
  g.fillAll();

  // meter rails at both sides
  for (float x : {20.0f, 914.0f})
  {
    // Rails 66 wide at x 20 and 914, each holding a 50-wide recess and a screw near the bottom.
    Rectangle<float> rail(x, 128.0f, 66.0f, 644.0f);
    Path p;
    p.addRoundedRectangle(rail, 10.0f);
    juce::DropShadow(Colour(0xc0000000), 12, {2, 6}).drawForPath(g, p);
    drawBevelledRoundedRect(g, rail, 10.0f, Colour(58, 56, 53), Colour(34, 33, 31), 0.35f, 0.7f);
    // The same seed on both rails gives them the same pattern.
    fillWithTexture(g, p, makeHammerTexture(1000, 800, 11u, 0.12f, 0.10f));
    drawRecess(g, {x + 8.0f, 160.0f, 50.0f, 560.0f}, 5.0f, Colour(18, 18, 18));
    drawScrew(g, {x + 33.0f, 770.0f - 8.0f}, 4.5f, 0.4f);
  }
  printLabel(g, faces, "IN", 53.0f, 132.0f, 15.0f);
  printLabel(g, faces, "OUT", 947.0f, 132.0f, 15.0f);

  // enclosure
  const Rectangle<float> box(104.0f, 34.0f, 792.0f, 750.0f);
  Path boxPath;
  boxPath.addRoundedRectangle(box, 26.0f);
  // A large shadow offset down and right lifts the enclosure off the mat.
  juce::DropShadow(Colour(0xf0000000), 34, {6, 16}).drawForPath(g, boxPath);
  g.setGradientFill(juce::ColourGradient(Colour(86, 82, 77), box.getX(), box.getY(), Colour(40, 38, 36),
                                         box.getX() + 200.0f, box.getBottom(), false));
  g.fillPath(boxPath);
  // A different seed for each surface keeps the pattern from repeating between them.
  fillWithTexture(g, boxPath, makeHammerTexture(1000, 800, 3u, 0.22f, 0.16f));
  // rounded edge: bright rim at the top left, dark at the bottom right
  g.setGradientFill(juce::ColourGradient(Colour(0x90fffaf0), box.getX(), box.getY(), Colour(0xc0000000),
                                         box.getRight(), box.getBottom(), false));
  // The rim gradient runs diagonally, bright at the upper left and dark at the lower right.
  g.drawRoundedRectangle(box.reduced(1.0f), 25.0f, 2.2f);
  g.setGradientFill(juce::ColourGradient(Colour(0x30ffffff), box.getX(), box.getY(), Colour(0x00ffffff),
                                         box.getX(), box.getY() + 60.0f, false));
  // A wider, faint band inside the rim fades out 60 units below the top edge.
  g.drawRoundedRectangle(box.reduced(5.0f), 21.0f, 5.0f);
  // broad sheen across the lid
  g.setGradientFill(juce::ColourGradient(Colour(0x18ffffff), box.getX(), box.getY(), Colour(0x00ffffff),
                                         box.getX() + 420.0f, box.getY() + 380.0f, false));
  g.fillPath(boxPath);

  // raised plates: the shared stage on top, one plate per pedal below. The outer edges keep the same
  // margin to the outer profile arrows on both pedals (the arrows are not placed symmetrically).
  for (auto plate :
       {Rectangle<float>(112.0f, 140.0f, 769.5f, 196.0f), Rectangle<float>(112.0f, 350.0f, 380.0f, 400.0f),
        Rectangle<float>(508.0f, 350.0f, 373.5f, 400.0f)})
  {
    // Each plate gets shadow, gradient, texture and a bevel edge in the same order as the
    // enclosure.
    Path pp;
    pp.addRoundedRectangle(plate, 14.0f);
    juce::DropShadow(Colour(0x90000000), 10, {2, 5}).drawForPath(g, pp);
    g.setGradientFill(juce::ColourGradient(Colour(78, 75, 71), plate.getX(), plate.getY(), Colour(46, 44, 42),
                                           plate.getRight(), plate.getBottom(), false));
    g.fillPath(pp);
    fillWithTexture(g, pp, makeHammerTexture(1000, 800, 9u, 0.18f, 0.14f));
    g.setGradientFill(juce::ColourGradient(Colour(0x70fff8ee), plate.getX(), plate.getY(), Colour(0x90000000),
                                           plate.getRight(), plate.getBottom(), false));
    g.drawRoundedRectangle(plate.reduced(0.7f), 14.0f, 1.4f);
  }

  // Four corner screws, each with a slot angle taken from its position; (128, 58) gives 1.28 +
  // 0.174 = 1.454 radians.
  for (auto p :
       {Point<float>(128, 58), Point<float>(872, 58), Point<float>(128, 760), Point<float>(872, 760)})
    drawScrew(g, p, 6.0f, p.x * 0.01f + p.y * 0.003f);

  // cables plugged into sockets on the top edge
  {
    // Both cables start at a socket, at x 232 and 768, and leave past the canvas edges.
    Path in;
    in.startNewSubPath(232.0f, 8.0f);
    in.cubicTo(232.0f, -6.0f, 150.0f, 24.0f, 60.0f, 14.0f);
    in.cubicTo(20.0f, 10.0f, 0.0f, 22.0f, -30.0f, 40.0f);
    drawCable(g, in, 15.0f);
    Path out;
    out.startNewSubPath(768.0f, 8.0f);
    out.cubicTo(768.0f, -8.0f, 860.0f, 26.0f, 940.0f, 12.0f);
    out.cubicTo(980.0f, 6.0f, 1000.0f, 18.0f, 1040.0f, 30.0f);
    drawCable(g, out, 15.0f);
    // Plugs are drawn after the cables, so they cover the cable ends.
    drawPlug(g, 232.0f, 2.0f, 40.0f);
    drawPlug(g, 768.0f, 2.0f, 40.0f);
  }

  // wordmark and maker
  printText(g, "GRAVELHORN", fontOf(faces.brand, 22.0f, 0.06f), {150.0f, 70.0f, 200.0f, 28.0f},
            juce::Justification::centredLeft);
  // An orange bar under the left end of the wordmark.
  g.setColour(orange);
  g.fillRect(151.0f, 102.0f, 44.0f, 3.0f);
  printText(g, "TWIN DRIVE STAGE", smallPrint(faces), {151.0f, 110.0f, 190.0f, 15.0f},
            juce::Justification::centredLeft, cream.withAlpha(0.85f));
  // Maker lines right-aligned to end at x 868.
  printText(g, "QUENBY SOUND", labelFont(faces, 12.0f), {660.0f, 74.0f, 208.0f, 16.0f},
            juce::Justification::centredRight);
  printText(g, "HAND WIRED NEURAL DRIVE", fontOf(faces.plain, 12.0f, 0.12f), {660.0f, 94.0f, 208.0f, 16.0f},
            juce::Justification::centredRight, cream.withAlpha(0.8f));

  // EQ plate with the three small knobs
  drawRecess(g, {346.0f, 44.0f, 304.0f, 90.0f}, 10.0f, Colour(28, 27, 26));
  // Centres of the three small knobs; only a shadow seat is painted here.
  const float eqX[] = {397.0f, 500.0f, 596.0f};
  const char* eqNames[] = {"TONE", "MID", "SHAPE"};
  for (int i = 0; i < 3; ++i)
  {
    printLabel(g, faces, eqNames[i], eqX[i], 48.0f, 12.0f);
    g.setColour(Colour(0x60000000));
    g.fillEllipse(Rectangle<float>(50.0f, 50.0f).withCentre({eqX[i], 95.0f}));
  }

  // large knobs: scales and labels
  // Evenly spaced, on one line; the editor draws the knob pictures at these centres.
  const float bigX[] = {230.0f, 230.0f + 542.0f / 3.0f, 230.0f + 2.0f * 542.0f / 3.0f, 772.0f};
  // Centres at 230, 410.67, 591.33 and 772 on y 238; subtracting half of 128 gives the knob
  // rectangles composePreview uses, such as 346.67 and 174.
  const float bigY[] = {238.0f, 238.0f, 238.0f, 238.0f};
  const char* bigNames[] = {"IN", "TAME", "TIGHT", "OUT"};
  for (int i = 0; i < 4; ++i)
  {
    // Tick radii 56 to 61 lie outside the 47-pixel knob skirt.
    drawTickScale(g, {bigX[i], bigY[i]}, 56.0f, 61.0f, 11, cream.withAlpha(0.85f));
    // Labels hang from y 152, above the tick ring.
    printLabel(g, faces, bigNames[i], bigX[i], 152.0f, 14.0f);
  }

  // pedal halves
  struct Half
  {
    const char* letter;
    // Horizontal centres for each pedal's parts; all the vertical positions are shared.
    float mixX, mixY, lampX, nameX, prevX, nextX, switchX, badgeX;
  };
  // Both mix knobs on one line; the badges as far from their plate's outer edge on both sides.
  const Half halves[] = {{"A", 262.0f, 452.0f, 361.5f, 260.0f, 151.5f, 368.0f, 263.0f, 152.0f},
                         {"B", 736.0f, 452.0f, 633.5f, 734.0f, 625.5f, 842.0f, 736.0f, 841.5f}};
  // Mix knobs at 262 and 736 on y 452 match composePreview's 198, 388 and 672, 388 after
  // subtracting 64.
  for (const auto& h : halves)
  {
    drawTickScale(g, {h.mixX, h.mixY}, 56.0f, 61.0f, 11, cream.withAlpha(0.85f));
    printLabel(g, faces, "MIX", h.mixX, h.mixY - 86.0f, 13.0f);
    // pedal letter in a small badge
    const float badgeX = h.badgeX;
    Rectangle<float> badge(36.0f, 36.0f);
    badge.setCentre(badgeX, 378.0f);
    g.setColour(orange);
    g.drawEllipse(badge, 2.0f);
    printText(g, h.letter, fontOf(faces.brand, 17.0f), badge.translated(0.5f, 0.0f),
              juce::Justification::centred);
    // lamp socket ring
    g.setColour(Colour(0x50000000));
    // The lamp seat at y 476 lies under the lamp frame composePreview centres near (lampX, 475.5).
    g.fillEllipse(Rectangle<float>(66.0f, 66.0f).withCentre({h.lampX, 476.0f}));
    // profile window
    drawRecess(g, {h.nameX - 76.0f, 526.0f, 152.0f, 78.0f}, 8.0f, Colour(14, 14, 15));
    // A soft light band fades downward across the top of the profile window.
    g.setGradientFill(juce::ColourGradient(Colour(0x14ffffff), h.nameX, 528.0f, Colour(0x00ffffff), h.nameX,
                                           560.0f, false));
    g.fillRoundedRectangle(h.nameX - 72.0f, 529.0f, 144.0f, 30.0f, 6.0f);
    printText(g, "PROFILE", smallPrint(faces), {h.nameX - 70.0f, 608.0f, 140.0f, 15.0f},
              juce::Justification::centredTop, cream.withAlpha(0.85f));
    // arrow sockets, just around the keys the editor draws in them
    for (float ax : {h.prevX, h.nextX})
      drawRecess(g, Rectangle<float>(58.0f, 31.0f).withCentre({ax, 560.5f}), 15.5f, Colour(20, 20, 20));
    // footswitch plate
    Rectangle<float> plate(88.0f, 88.0f);
    // The footswitch seat centre (263, 678.5) for pedal A matches the 66 by 71 frame
    // composePreview places at (230, 643).
    plate.setCentre(h.switchX, 678.5f);
    g.setColour(Colour(0x40000000));
    g.fillEllipse(plate);
    g.setColour(Colour(0x22ffffff));
    g.drawEllipse(plate.translated(0.0f, 1.0f), 1.0f);
    // Footswitch caption hangs below the seat at y 726.
    printText(g, "BYPASS", smallPrint(faces), {h.switchX - 70.0f, 726.0f, 140.0f, 15.0f},
              juce::Justification::centredTop, cream.withAlpha(0.85f));
  }
}

//==============================================================================
Image renderAboutCard(const Faces& faces)
{
  // The about card is a fixed 635 by 358.
  const int w = 635, h = 358;
  Image img(Image::ARGB, w, h, true);
  Graphics g(img);
  // Opaque to the edges: nothing of the editor may show through behind the credits.
  g.fillAll(Colour(30, 29, 28));
  // The card shape is inset 2 pixels inside the opaque fill.
  const Rectangle<float> card(2.0f, 2.0f, (float)w - 4.0f, (float)h - 4.0f);
  Path p;
  p.addRoundedRectangle(card, 14.0f);
  g.setGradientFill(
      juce::ColourGradient(Colour(58, 55, 52), 0.0f, 0.0f, Colour(24, 23, 22), 0.0f, (float)h, false));
  g.fillPath(p);
  fillWithTexture(g, p, makeHammerTexture(w, h, 5u, 0.18f, 0.12f));
  g.setGradientFill(
      juce::ColourGradient(Colour(0x80fffaf0), 0.0f, 0.0f, Colour(0xa0000000), (float)w, (float)h, false));
  g.drawRoundedRectangle(card.reduced(0.8f), 14.0f, 1.6f);

  // orange stripe beside the credit lines
  g.setColour(orange);
  g.fillRoundedRectangle(14.0f, 34.0f, 4.0f, 252.0f, 2.0f);

  // close mark seat (the overlay prints the X over it) and the version caption
  g.setColour(Colour(0x50000000));
  // A seat at the top right for the close mark.
  g.fillEllipse(598.0f, 13.0f, 24.0f, 24.0f);
  g.setColour(Colour(0x40ffffff));
  g.drawEllipse(598.0f, 13.0f, 24.0f, 24.0f, 1.0f);
  printText(g, "VERSION", smallPrint(faces), {440.0f, 321.0f, 122.0f, 16.0f},
            juce::Justification::centredRight, cream.withAlpha(0.7f));
  g.setColour(Colour(0x30ffffff));
  g.drawLine(30.0f, 316.0f, 560.0f, 316.0f, 1.0f);
  return img;
}
// Lays the strips and buttons over the background at the editor's control rectangles, so that the
// artwork can be judged as a whole without building the plug-in.
Image composePreview(const Image& background, const Image& knobs, const Image& toggles, const Image& lamps,
                     const Image& left, const Image& right, const Image& info)
{
  // Works on a copy, so the background already saved is left as it was.
  Image out = background.createCopy();
  Graphics g(out);
  // Knob pictures where the editor draws them (its rectangles plus the picture offsets).
  const float knobRects[][3] = {{166, 174, 20},  {346.67f, 174, 50}, {527.33f, 174, 70},
                                {708, 174, 100}, {198, 388, 60},     {672, 388, 35}};
  // Each row is x, y and a frame index; the source y offset is frame times 128, and x such as
  // 346.67 is rounded to 347.
  for (const auto& k : knobRects)
    g.drawImage(knobs, juce::roundToInt(k[0]), (int)k[1], 128, 128, 0, (int)k[2] * 128, 128, 128);
  // Pedal A shows the up frame and pedal B the pressed one.
  g.drawImage(toggles, 230, 643, 66, 71, 0, 0, 66, 71);
  g.drawImage(toggles, 703, 643, 66, 71, 66, 0, 66, 71);
  // Lamp frames are stretched from 57 by 58 to 97 by 93; A shows the lit frame and B the dark one.
  g.drawImage(lamps, 313, 429, 97, 93, 0, 0, 57, 58);
  g.drawImage(lamps, 585, 429, 97, 93, 57, 0, 57, 58);
  // Arrows are fitted centred into 67 by 29 boxes, keeping their aspect ratio.
  for (int x : {118, 592})
    g.drawImageWithin(left, x, 546, 67, 29, juce::RectanglePlacement::centred);
  for (int x : {334, 808})
    g.drawImageWithin(right, x, 546, 68, 29, juce::RectanglePlacement::centred);
  // The 23-pixel info button is scaled up to 32.
  g.drawImage(info, 144, 150, 32, 32, 0, 0, 23, 23);
  return out;
}
} // namespace

int main(int argc, char** argv)
{
  // One argument writes the resources; an optional second also writes the preview. Misuse exits
  // with code 2.
  if (argc != 2 && argc != 3)
  {
    std::fprintf(stderr, "usage: gravelhorn-artwork <resources folder> [preview.png]\n");
    return 2;
  }
  // The folder argument is resolved from the current working directory.
  const juce::File dir = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
  if (!dir.isDirectory())
  {
    std::fprintf(stderr, "not a folder: %s\n", argv[1]);
    return 2;
  }
  // The order follows the Faces fields: label, brand, plain.
  Faces faces{loadFace(dir.getChildFile("Michroma-Regular.ttf")),
              loadFace(dir.getChildFile("TG-BloodHound.ttf")),
              loadFace(dir.getChildFile("Roboto-Regular.ttf"))};

  // A transparent 1000 by 800 canvas for the main background.
  Image background(Image::ARGB, 1000, 800, true);
  {
    // The drawing context is scoped so it is closed before the image is saved.
    Graphics g(background);
    renderBackground(g, faces);
  }
  savePng(background, dir.getChildFile("background_new.png"));
  {
    // the older, smaller canvas; kept in the resource table for hosts of earlier sessions
    Image small(Image::ARGB, 800, 634, true);
    Graphics g(small);
    g.setImageResamplingQuality(Graphics::highResamplingQuality);
    // Scaled to 800 by 634, factors 0.8 and 0.7925, so the aspect changes only slightly.
    g.drawImage(background, 0, 0, 800, 634, 0, 0, 1000, 800);
    savePng(small, dir.getChildFile("background.png"));
  }
  // These pictures are kept in variables because the preview reuses them.
  const Image knobs = renderKnobStrip(), toggles = renderFootswitchStrip(), lamps = renderLampStrip();
  const Image left = renderArrow(72, 41, true, ButtonState::normal),
              right = renderArrow(70, 40, false, ButtonState::normal);
  const Image info = renderInfo(false);
  savePng(knobs, dir.getChildFile("orangeknob101.png"));
  savePng(toggles, dir.getChildFile("pedal_toggle.png"));
  savePng(lamps, dir.getChildFile("light.png"));
  savePng(left, dir.getChildFile("lefty.png"));
  savePng(renderArrow(72, 41, true, ButtonState::hover), dir.getChildFile("lefty_hover.png"));
  savePng(renderArrow(72, 41, true, ButtonState::pressed), dir.getChildFile("lefty_clicked.png"));
  savePng(right, dir.getChildFile("righty.png"));
  savePng(renderArrow(70, 40, false, ButtonState::hover), dir.getChildFile("righty_hover.png"));
  savePng(renderArrow(70, 40, false, ButtonState::pressed), dir.getChildFile("righty_clicked.png"));
  savePng(info, dir.getChildFile("info.png"));
  savePng(renderInfo(true), dir.getChildFile("info_clicked.png"));
  savePng(renderAboutCard(faces), dir.getChildFile("about.png"));
  // The preview path is resolved from the working directory, not from the resources folder.
  if (argc == 3)
    savePng(composePreview(background, knobs, toggles, lamps, left, right, info),
            juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
  return 0;
}
