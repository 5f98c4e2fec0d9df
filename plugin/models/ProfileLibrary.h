#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

#include "plugin/audio/ResamplingNAM.h"

// The twenty built-in profiles: their names in index order (the index is what a saved state holds),
// their model files embedded in the plug-in, and models built from those files for a host rate.
// Holds no state of its own. Building parses and allocates, so it runs on the loader or message
// thread, never on the audio thread; the names may be asked for from any thread.
class ProfileLibrary
{
public:
  static constexpr int numProfiles = 20;

  static juce::StringArray getNames();

  // Registers the engine's architectures that this build compiles in (and that did not register
  // themselves) with the engine's parser registry, once; an architecture left out of the build stays
  // unavailable and its profiles load as absent.
  static void registerArchitectures();

  // One channel's model for a profile, wrapped for the host rate, reset and prewarmed. Null for an
  // index out of range and on any failure to build it.
  static std::unique_ptr<ResamplingNAM> load(int index, double sampleRate, int blockSize);
  // The same for both channels of a stereo pedal (left, right).
  static std::array<std::unique_ptr<ResamplingNAM>, 2> loadForChannels(int index, double sampleRate,
                                                                       int blockSize);

  ProfileLibrary() = delete;
};
