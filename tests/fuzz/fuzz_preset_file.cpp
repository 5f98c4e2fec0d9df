// Feeds arbitrary bytes to the preset reader, as a player opening a ".ghpreset" file someone gave them
// does (PresetFile::fromText, what PresetFile::read and so the library and the preset bar call): the
// XML text and its check, the format and name, every parameter's value, the embedded user models and
// cabinet IR. Then the preset is written again as the library saves it (PresetFile::toText) and read
// back.
//
// Findings, besides crashes, leaks and undefined behaviour: a refusal by anything but PresetFile::Error,
// or one that does not start with the file's name; an accepted preset without a name, with a parameter
// the layout lacks, or with a value that is not finite, lies outside its parameter's range or is one the
// parameter cannot hold (the processor would play another value, and the preset would show as modified
// the moment it is loaded); a written preset that does not read back, or reads back with another name or
// not sounding like the first.
//
// Embedded models and IRs are read (fromBytes, inside the reader) but not built or prepared: that is
// the business of fuzz_saved_state, fuzz_user_model_file and fuzz_impulse_response_file, which take the
// same bytes; here it would take most of the time.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "plugin/files/ErrorText.h"
#include "plugin/models/ProfileLibrary.h"
#include "plugin/presets/PresetFile.h"
#include "tests/fuzz/parameter_host.h"
#include "tests/fuzz/pedal_load.h"

namespace
{
using gravelhorn::fuzz::fail;

const juce::String sourceName("fuzz.ghpreset");

// The reader takes the processor as it is; one stand-in serves every input.
gravelhorn::fuzz::ParameterHost* host = nullptr;

PresetFile::Preset readOrFail(const char* what, const char* text, size_t length)
{
  try
  {
    return PresetFile::fromText(sourceName, text, length, *host, "Fallback");
  }
  catch (const PresetFile::Error& e)
  {
    fail(what, e.what());
  }
}

void checkValues(const PresetFile::Preset& preset)
{
  if (preset.name.isEmpty())
    fail("an accepted preset has no name");
  size_t known = 0;
  for (auto* parameter : host->getParameters())
  {
    const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
    if (ranged == nullptr)
      continue;
    const auto found = preset.sound.parameters.find(ranged->getParameterID());
    if (found == preset.sound.parameters.end())
      continue;
    ++known;
    const float value = found->second;
    const auto& range = ranged->getNormalisableRange();
    const auto detail = ranged->getParameterID() + " " + juce::String(value, 9);
    if (!std::isfinite(value))
      fail("an accepted value is not finite", detail);
    if (value < range.start || value > range.end)
      fail("an accepted value is out of its parameter's range", detail);
    // What the processor holds once the preset is applied (applySound, then captureSound).
    const float held = ranged->convertFrom0to1(ranged->convertTo0to1(value));
    if (std::abs(held - value) > 1.0e-6f * (range.end - range.start))
      fail("an accepted value is one its parameter cannot hold", detail + " plays as " + juce::String(held, 9));
  }
  if (known != preset.sound.parameters.size())
    fail("an accepted preset sets a parameter the layout lacks");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // Parameter trees need the message manager. Neither is ever deleted: that would run at exit, after
  // some of the framework's own statics are gone.
  static auto* framework = new juce::ScopedJuceInitialiser_GUI;
  (void)framework;
  ProfileLibrary::registerArchitectures();
  host = new gravelhorn::fuzz::ParameterHost;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const auto* text = reinterpret_cast<const char*>(data);
  PresetFile::Preset preset;
  try
  {
    preset = PresetFile::fromText(sourceName, text, size, *host, "Fallback");
  }
  catch (const PresetFile::Error& e)
  {
    if (!errorText(e).startsWith(sourceName + ": "))
      fail("a refusal does not start with the file's name", e.what());
    return 0;
  }
  catch (const std::exception& e)
  {
    fail("a preset is refused by another exception than PresetFile::Error", e.what());
  }
  checkValues(preset);

  // Saved again as the library saves it (PresetFile::write writes this text), and read back.
  const auto written = PresetFile::toText(preset.name, preset.sound);
  if (written.isEmpty())
    fail("an accepted preset writes no text");
  const auto again = readOrFail("a written preset does not read back", written.toRawUTF8(),
                                written.getNumBytesAsUTF8());
  if (again.name != preset.name)
    fail("a written preset reads back with another name", preset.name + " to " + again.name);
  if (!again.sound.soundsLike(preset.sound, *host))
    fail("a written preset reads back sounding different");
  return 0;
}
