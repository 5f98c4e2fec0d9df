/*
 * Implements RenderSources, which carries render's file options from parsing into the processor.
 * findPreset resolves --preset and readCabinet reads the --cab file before the processor exists.
 * applyState, applyPreset, requestModels and requestCabinet then act on the processor, and
 * checkModels and checkCabinet compare error counts recorded at request time with those after
 * loading. presetEntry, cabImpulse, errorsBefore and cabinetErrorsBefore link these steps, so
 * findPreset must precede applyPreset and each request must precede its check. PendingStateFile
 * and PendingPresetFile write their bytes to a PendingOutput's temporary file when they are
 * constructed.
 */
#include "render_sources.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include "command_line.h"
#include "plugin/cabinet/ImpulseResponseFile.h"
#include "plugin/presets/PresetFile.h"
#include "plugin/PluginProcessor.h"

namespace quenby_sound::cli
{
namespace
{
// The framework's binary XML wrapper starts with this number (little-endian).
constexpr juce::uint32 kStateMagic = 0x21324356;

// Fills a pending output's temporary file; path is the output as given, for the error.
void writePending(const PendingOutput& output, const std::function<bool(juce::OutputStream&)>& write,
                  const std::string& path)
{
  juce::FileOutputStream stream(output.temporaryFile());
  // The && skips the write when the stream did not open.
  const bool written = stream.openedOk() && write(stream);
  // Flushing before the status check makes a failure that shows up only on flush count too.
  stream.flush();
  if (!written || stream.getStatus().failed())
    throw std::runtime_error(path + ": cannot be written");
}
} // namespace

std::vector<Option> RenderSources::options()
{
  return {
      {"--state", OptionValue::text, "FILE",
       "restores a state saved by the plug-in (as the Standalone's \"Save state\" writes it) before the "
       "parameters and model files are applied"},
      {"--preset", OptionValue::text, "NAME|FILE",
       "applies a preset after the --state and before the parameters and model files: a preset file "
       "(an existing file, a path with a \"/\" or a name ending in .ghpreset), or a factory or player's "
       "preset by name in any case (\"group/name\" for a player's in a group; gravelhorn presets lists "
       "them)"},
      {"--model-a", OptionValue::text, "FILE", "plays a model file of your own in pedal A"},
      {"--model-b", OptionValue::text, "FILE", "plays a model file of your own in pedal B"},
      {"--cab", OptionValue::text, "FILE",
       "plays an impulse response of your own in the cabinet and switches the cabinet on: a WAV, AIFF or "
       "FLAC file, mono or stereo, at most 10 s long, brought to the input's rate and to the built-in "
       "cabinets' loudness"},
      {"--cab-as-is", OptionValue::none, "", "plays the --cab file at its own level, not at the built-ins'"},
      {"--save-state", OptionValue::text, "FILE",
       "writes the plug-in's state, with the parameters and model files applied"},
      {"--save-preset", OptionValue::text, "FILE",
       "writes the render's settings (after the state, preset, parameters and model files) as a preset "
       "file named after the file, with the model and IR files embedded"},
  };
}

void RenderSources::applyState(MorrowgateAudioProcessor& processor) const
{
  if (!state)
    return;
  const auto file = fileFor(*state);
  juce::MemoryBlock bytes;
  // A missing file and an unreadable one give the same error.
  if (!file.existsAsFile() || !file.loadFileAsData(bytes))
    throw std::runtime_error(*state + ": state file not found");
  // A file shorter than 8 bytes, or whose first four bytes read little-endian differ from
  // kStateMagic, is refused before setStateInformation sees it.
  if (bytes.getSize() < 8 || juce::ByteOrder::littleEndianInt(bytes.getData()) != kStateMagic)
    throw std::runtime_error(*state + ": not a GRAVELHORN state");
  processor.setStateInformation(bytes.getData(), (int)bytes.getSize());
}

std::optional<std::string> RenderSources::findPreset()
{
  if (!preset)
    return std::nullopt;
  const juce::String given(*preset);
  // An existing file, or a name ending in the preset extension, is taken as a file without a
  // library lookup.
  const bool namesAFile = fileFor(*preset).existsAsFile() ||
                          given.endsWithIgnoreCase(PresetFile::fileExtension);
  if (!namesAFile)
  {
    // "group/name" finds a player's preset; any other path with a slash is a file.
    presetEntry = PresetLibrary().findByName(given);
    if (presetEntry)
      return presetEntry->factory ? std::nullopt : std::optional<std::string>(presetEntry->file.getFullPathName().toStdString());
    // A name with a slash that matched nothing is treated as a path, left for loadFile to accept
    // or refuse.
    if (!given.containsChar('/'))
      throw CommandError("no preset named \"" + *preset + "\"; gravelhorn presets lists them");
  }
  return *preset;
}

void RenderSources::applyPreset(MorrowgateAudioProcessor& processor)
{
  if (!preset)
    return;
  try
  {
    auto& session = processor.getPresetSession();
    // Uses the entry findPreset recorded; without one, the text is loaded as a file path.
    if (presetEntry)
      session.load(*presetEntry);
    else
      session.loadFile(fileFor(*preset));
  }
  catch (const PresetFile::Error& e)
  {
    // Rethrown as runtime_error, the type render's other file failures use.
    throw std::runtime_error(e.what());
  }
}

void RenderSources::requestModels(MorrowgateAudioProcessor& processor, std::array<bool, 2> profileChosen)
{
  const std::optional<std::string>* asked[2] = {&modelA, &modelB};
  const char* selectors[2] = {"pedalAProfile", "pedalBProfile"};
  for (int pedal = 0; pedal < 2; ++pedal)
    if (asked[pedal]->has_value())
    {
      // The count is taken before the request, so checkModels sees only errors raised by this
      // load.
      errorsBefore[pedal] = processor.getPedalModelErrorCount(pedal);
      processor.loadUserModel(pedal, fileFor(**asked[pedal]));
    }
    else if (profileChosen[(size_t)pedal])
    {
      errorsBefore[pedal] = processor.getPedalModelErrorCount(pedal);
      const auto* selector = processor.parameters.getParameter(selectors[pedal]);
      // Reads the selector's current value back in its own range and rounds it to the nearest
      // whole index.
      processor.selectBuiltInProfile(pedal, (int)std::lround(selector->convertFrom0to1(selector->getValue())));
    }
}

void RenderSources::checkModels(const MorrowgateAudioProcessor& processor) const
{
  const std::optional<std::string>* asked[2] = {&modelA, &modelB};
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    const auto model = processor.getPedalUserModel(pedal);
    const bool askedFor = asked[pedal]->has_value();
    // Refused on a new error, or when a model file was asked for but the pedal holds no user model
    // or one with another file name; only file names are compared.
    const bool refused =
        processor.getPedalModelErrorCount(pedal) > errorsBefore[pedal] ||
        (askedFor && (model == nullptr || model->getFileName() != fileFor(**asked[pedal]).getFileName()));
    if (refused)
      throw std::runtime_error(std::string("pedal ") + (pedal == 0 ? "A" : "B") + ": " +
                               processor.getPedalModelError(pedal).toStdString());
  }
}

void RenderSources::readCabinet()
{
  if (!cab)
    return;
  try
  {
    cabImpulse = ImpulseResponseFile::fromFile(fileFor(*cab));
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    throw std::runtime_error(std::string("cabinet: ") + e.what());
  }
}

void RenderSources::requestCabinet(MorrowgateAudioProcessor& processor, bool builtInChosen, bool switchGiven)
{
  // Nothing is requested without an impulse response file or an explicit --param cabinet.
  if (cabImpulse == nullptr && !builtInChosen)
    return;
  cabinetErrorsBefore = processor.getCabinetErrorCount();
  if (cabImpulse == nullptr)
  {
    const auto* selector = processor.parameters.getParameter("cabinet");
    processor.selectBuiltInCabinet((int)std::lround(selector->convertFrom0to1(selector->getValue())));
    return;
  }
  // Loudness is matched to the built-ins unless --cab-as-is was given.
  processor.setCabinetNormalise(!cabAsIs);
  processor.loadCabinetImpulse(cabImpulse);
  // The cabinet is switched on only when cabActive was not given, so --cab with --param
  // cabActive=off stays off.
  if (!switchGiven)
    processor.parameters.getParameter("cabActive")->setValueNotifyingHost(1.0f);
}

void RenderSources::checkCabinet(const MorrowgateAudioProcessor& processor) const
{
  // Besides a new error, the cabinet must hold the very impulse response read earlier, compared by
  // pointer.
  if (processor.getCabinetErrorCount() > cabinetErrorsBefore ||
      (cabImpulse != nullptr && processor.getCabinetFile() != cabImpulse))
    throw std::runtime_error("cabinet: " + processor.getCabinetError().toStdString());
}

PendingStateFile::PendingStateFile(const std::string& path, MorrowgateAudioProcessor& processor) : file(path)
{
  juce::MemoryBlock bytes;
  // Captured at construction, which render does after loading and before processing.
  processor.getStateInformation(bytes);
  writePending(file, [&](juce::OutputStream& out) { return out.write(bytes.getData(), bytes.getSize()); }, path);
}

PendingPresetFile::PendingPresetFile(const std::string& path, const MorrowgateAudioProcessor& processor)
    : file(path)
{
  // The preset is named after the output file, so "out/Bright.ghpreset" gives "Bright".
  const auto text = PresetFile::toText(fileFor(path).getFileNameWithoutExtension(), processor.captureSound());
  // Plain line feeds, as the plug-in writes its preset files.
  writePending(file, [&](juce::OutputStream& out) { return out.writeText(text, false, false, "\n"); }, path);
}
} // namespace quenby_sound::cli
