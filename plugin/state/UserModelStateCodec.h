#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>

#include "plugin/models/UserModelFile.h"

// Carries the pedals' user models and their "Normalise level" switches in the saved state, next to the
// parameters: one child per pedal holding the model file's name and its bytes (gzip, base64), and a
// property only where a switch is off. A state without user models gains nothing, so it stays exactly
// what older versions wrote and read. Message thread.
class UserModelStateCodec
{
public:
  static constexpr const char* childType = "USERMODEL";

  // One pedal's part of a restored state.
  struct Pedal
  {
    // The embedded model file (name and original bytes), when the state carries one intact.
    std::optional<std::pair<juce::String, juce::MemoryBlock>> model;
    // Set when the state carries a model that cannot be read back.
    juce::String error;
    bool normaliseLevel = true;
  };

  // Adds pedal 0 (A) or 1 (B)'s model, if any, and its switch to a copy of the parameter tree.
  static void write(juce::ValueTree& state, int pedal, const UserModelFile* model, bool normaliseLevel);
  // Removes everything write adds from a tree about to become the parameter tree, and returns it.
  static std::array<Pedal, 2> take(juce::ValueTree& state);
};
