/*
 * Maps a built-in profile's name to its one-line description by scanning a fixed table of twenty
 * pairs, and returns an empty string when no name matches.
 */
#include "plugin/editor/ProfileDescriptions.h"

namespace
{
// Both fields point at string literals, so the table is built at load time and owns nothing.
struct Entry
{
  const char* name;
  const char* description;
};
// The one-line characters of docs/profiles.md, in profile order.
const Entry entries[] = {
    {"AXLE", "Clean boost: +12 dB of headroom-rich JFET gain with a gentle low-cut."},
    {"BRISK", "Treble booster: 700 Hz coupling into a germanium stage that rounds its top."},
    {"BURR", "Warm low-gain drive: bass shelf into a soft germanium-diode RC clipper."},
    {"DRUB", "Transparent overdrive: clean signal blended with a silicon-diode clipper."},
    {"DUNE", "Mid-hump overdrive: 720 Hz emphasis, diodes in the feedback path, tamed treble."},
    {"ELK", "Germanium/silicon diode pair: early, soft, asymmetric clipping with presence."},
    {"FLUX", "LED clipper: high headroom, hard knee, open and bright."},
    {"GRUB", "Asymmetric-diode distortion: 2:1 silicon diodes after x30 gain, dark."},
    {"HOWL", "MOSFET-style drive: biased smooth knee with a fat low-mid bump."},
    {"HUSK", "Tube-style preamp: asymmetric grid curve, bright input, transformer roll-off."},
    {"KNAR", "Hard-clipping distortion: x60 into silicon diodes to ground, tone at 2.4 kHz."},
    {"MOSS", "Dark hard clipper: rounded rail ceiling, low-mid shelf, presence cut."},
    {"QUAD", "Octave fuzz: full-wave rectified octave-up mixed into a soft clip."},
    {"RUNE", "Scooped two-stage distortion: cascaded soft stages and a deep 600 Hz cut."},
    {"SNAG", "Rail-clipping op-amp distortion: bright pre-emphasis and a hard ceiling."},
    {"VOLT", "Cascaded two-transistor fuzz: opposite asymmetries, thick and compressed."},
    {"WOMP", "Three-stage sustaining fuzz: smooth, compressed, scooped mids."},
    {"WREN", "Treble fuzz: treble-boosted germanium clipper into a bright fuzz stage."},
    {"YAWP", "Gated fuzz: a starved stage with a dead zone, notes sputter as they decay."},
    {"ZING", "Asymmetric gated fuzz: gated hard positive swing, soft negative swing."},
};
} // namespace

// The comparison is exact and case-sensitive, so "axle" finds nothing.
juce::String ProfileDescriptions::forName(const juce::String& name)
{
  // Each name appears once, so the first match is the only one.
  for (const auto& e : entries)
    if (name == e.name)
      return juce::String::fromUTF8(e.description);
  return {};
}
