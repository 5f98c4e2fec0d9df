#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <utility>

#include "plugin/cabinet/ImpulseResponseFile.h"

// Carries the cabinet's user IR and its "Normalise" switch in the saved state, next to the parameters:
// one child holding the IR file's name and its bytes (gzip, base64), and a property on the root only
// when the switch is off (it holds for whatever the cabinet plays, so it is kept without an IR too). A
// state without a user IR and with the switch on gains nothing, so it stays exactly what older versions
// wrote and read. Message thread.
class ImpulseResponseStateCodec
{
public:
  static constexpr const char* childType = "CABINETIR";

  // The cabinet's part of a restored state.
  struct Cabinet
  {
    // The embedded IR file (name and original bytes), when the state carries one intact; the loader
    // decodes and checks it (ImpulseResponseFile::fromBytes).
    std::optional<std::pair<juce::String, juce::MemoryBlock>> impulse;
    // Set when the state carries an IR that cannot be read back.
    juce::String error;
    bool normalise = true;
  };

  // Adds the IR, if any, and the switch to a copy of the parameter tree.
  static void write(juce::ValueTree& state, const ImpulseResponseFile* impulse, bool normalise);
  // Removes everything write adds from a tree about to become the parameter tree, and returns it.
  static Cabinet take(juce::ValueTree& state);
};
