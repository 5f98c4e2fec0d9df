#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "command_line.h"
#include "output_files.h"

class ImpulseResponseFile;
class MorrowgateAudioProcessor;

namespace quenby_sound::cli
{
// What a render puts into the processor besides parameters: a saved state (the plug-in's own state
// bytes, as the Standalone's "Save state" writes them), the players' model files for the pedals and
// the player's impulse response for the cabinet.
struct RenderSources
{
  std::optional<std::string> state, modelA, modelB, cab, saveState;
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
  // Asks for the model files; they are read and built by the processor's prepareToPlay. A file given
  // here replaces the state's model for its pedal, and with it any complaint about that model.
  void requestModels(MorrowgateAudioProcessor& processor);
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
