#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>

#include "plugin/cabinet/ImpulseResponseFile.h"
#include "plugin/models/UserModelFile.h"

// Everything that makes the sound, as a value: every host parameter in its own unit, the players' model
// files and IR (shared, immutable) and their level switches. What a preset holds, what an A/B slot
// keeps and what an undo step restores; the editor's window size is not part of it. Message thread.
struct SoundSnapshot
{
  // Host parameter ID to value, in the parameter's unit (dB, fraction, index, 0 or 1).
  std::map<juce::String, float> parameters;
  // Per pedal (A, B): the player's model file, null on a built-in profile.
  std::array<std::shared_ptr<const UserModelFile>, 2> models;
  std::array<bool, 2> normaliseLevel{true, true};
  // The player's IR, null on a built-in cabinet.
  std::shared_ptr<const ImpulseResponseFile> cabinetIr;
  bool cabinetNormalise = true;

  // Every parameter of processor at its default value, no files.
  static SoundSnapshot defaults(const juce::AudioProcessor& processor);

  // Same values (to a millionth of each parameter's range, where the host's normalised values round),
  // the same files (by content) and the same switches. A parameter missing from one side is compared
  // with processor's default.
  bool soundsLike(const SoundSnapshot& other, const juce::AudioProcessor& processor) const;

  // The same file content: same name and bytes (or both absent).
  static bool sameModel(const UserModelFile* a, const UserModelFile* b);
  static bool sameImpulse(const ImpulseResponseFile* a, const ImpulseResponseFile* b);
};
