#pragma once

#include <optional>
#include <string>
#include <vector>

#include <juce_core/juce_core.h>

#include "command_line.h"
#include "output_files.h"

class MorrowgateAudioProcessor;

namespace quenby_sound::cli
{
// What a render puts into the processor besides parameters: a saved state (the plug-in's own state
// bytes, as the Standalone's "Save state" writes them) and the players' model files for the pedals.
struct RenderSources
{
  std::optional<std::string> state, modelA, modelB, saveState;
  // Errors a pedal had before its model file was asked for.
  int errorsBefore[2] = {0, 0};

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
