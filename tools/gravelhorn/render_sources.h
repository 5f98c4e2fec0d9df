#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "command_line.h"
#include "output_files.h"
#include "plugin/presets/PresetLibrary.h"

class ImpulseResponseFile;
class MorrowgateAudioProcessor;

namespace quenby_sound::cli
{
// What a render puts into the processor besides parameters: a saved state (the plug-in's own state
// bytes, as the Standalone's "Save state" writes them), a preset (a file, a factory preset or one of the
// player's), the players' model files for the pedals and the player's impulse response for the cabinet.
struct RenderSources
{
  std::optional<std::string> state, preset, modelA, modelB, cab, saveState, savePreset;
  // The --preset the library names: a factory preset, or a player's by name or "group/name". Unset
  // when --preset names a file.
  std::optional<PresetLibrary::Entry> presetEntry;
  // --cab-as-is: the cabinet's file at its own level rather than the built-ins' loudness.
  bool cabAsIs = false;
  // Errors a pedal had before its model file was asked for.
  int errorsBefore[2] = {0, 0};
  // The --cab file, read and checked before the processor is made.
  std::shared_ptr<const ImpulseResponseFile> cabImpulse;
  // Errors the cabinet had before the command line chose what it plays.
  int cabinetErrorsBefore = 0;

  // The render options this takes, for the command's option table.
  static std::vector<Option> options();

  // Restores the state file into an unprepared processor. Throws std::runtime_error for a file that is
  // missing or not a state. Parameters given on the command line are applied after this.
  void applyState(MorrowgateAudioProcessor& processor) const;
  // Tells a preset's file from a preset's name and finds the name in the library (the player's folder
  // as the plug-in sees it). Returns the file the preset is read from, if any, so that no output is
  // written over it. Throws CommandError for a name that is neither a file nor a preset.
  std::optional<std::string> findPreset();
  // After the state, before the parameters and model files: the preset's parameters, models and IR, as
  // the plug-in's preset bar applies them. Throws std::runtime_error with the reader's one line for a
  // file it refuses; the processor is then left as it was.
  void applyPreset(MorrowgateAudioProcessor& processor);
  // Asks for the model files; they are read and built by the processor's prepareToPlay. A file given
  // here replaces the state's or preset's model for its pedal, and with it any complaint about that
  // model. A pedal whose profile the command line chose (profileChosen) plays that built-in, also when
  // the state or preset left its model on the same index.
  void requestModels(MorrowgateAudioProcessor& processor, std::array<bool, 2> profileChosen);
  // After prepareToPlay: throws std::runtime_error with the processor's one-line error when a model
  // file or a model embedded in the state was refused.
  void checkModels(const MorrowgateAudioProcessor& processor) const;

  // Reads the --cab file, so that a refusal comes before any work. Throws std::runtime_error with the
  // reader's one line ("cabinet: ir.wav: silent ...").
  void readCabinet();
  // After the parameters: puts the cabinet on the --cab file and switches it on (unless cabActive was
  // given), or on the built-in that --param cabinet chose, which a state's file then gives way to.
  void requestCabinet(MorrowgateAudioProcessor& processor, bool builtInChosen, bool switchGiven);
  // After prepareToPlay: throws std::runtime_error with the cabinet's one-line error when the file in
  // the state was refused and nothing on the command line replaced it.
  void checkCabinet(const MorrowgateAudioProcessor& processor) const;
};

// The sound the processor is set to, written as a preset file (named after the file) through a
// PendingOutput, so that a failed render leaves none behind.
class PendingPresetFile
{
public:
  PendingPresetFile(const std::string& path, const MorrowgateAudioProcessor& processor);
  void commit() { file.commit(); }

private:
  PendingOutput file;
};

// The processor's state written through a PendingOutput: it replaces the target only on commit(), so a
// failed render leaves none behind.
class PendingStateFile
{
public:
  PendingStateFile(const std::string& path, MorrowgateAudioProcessor& processor);
  void commit() { file.commit(); }

private:
  PendingOutput file;
};
} // namespace quenby_sound::cli
