#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

#include "plugin/models/UserModelFile.h"
#include "plugin/state/EditorWindowSize.h"
#include "plugin/state/ImpulseResponseStateCodec.h"
#include "plugin/state/UserModelStateCodec.h"

// The bytes a host stores for the processor and hands back to restore it: the framework's binary XML
// wrapper around the parameter tree, with the editor's size and the pedals' user models beside the
// parameters, and the cabinet's user IR. Reading never trusts the bytes: anything that is not a state reads as nothing, and a
// damaged part is dropped (or repaired) without taking the rest with it. Message thread.
class SavedState
{
public:
  // What a restore hands on: the parameter tree, repaired and ready for the value tree state, and each
  // pedal's embedded model (undecoded bytes; the loader checks and builds them) or the reason it is lost,
  // and the same for the cabinet's IR.
  struct Restored
  {
    juce::ValueTree parameters;
    std::array<UserModelStateCodec::Pedal, 2> pedals;
    ImpulseResponseStateCodec::Cabinet cabinet;
    // The preset bar's memory (PresetSession's child), invalid in states written before presets.
    juce::ValueTree presetSession;
  };

  // Reads bytes from the host. Sets window to the stored editor size when there is a sane one;
  // processor's parameters decide which stored values need repair. Nothing for bytes that are not a
  // state (empty, truncated, not XML) or whose text could lead the framework's parser astray
  // (StateTextCheck).
  static std::optional<Restored> read(const void* data, int sizeInBytes, juce::AudioProcessor& processor,
                                      EditorWindowSize& window);

  // Writes what read takes back: the parameter tree, the editor size (if set), and per pedal its user
  // model (null on a built-in profile) and its "Normalise level" switch, and the cabinet's user IR (null
  // on a built-in cabinet) and its "Normalise" switch.
  static void write(juce::ValueTree parameters, const EditorWindowSize& window,
                    const std::array<const UserModelFile*, 2>& models,
                    const std::array<bool, 2>& normaliseLevel, const ImpulseResponseFile* cabinetIr,
                    bool cabinetNormalise, juce::MemoryBlock& destData);

  SavedState() = delete;
};
