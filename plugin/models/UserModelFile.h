#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "nam/get_dsp.h"
#include "plugin/audio/ResamplingNAM.h"

// A model file chosen by the player rather than built in: its envelope read and checked once, kept with
// its bytes in compressed form for the saved state, and built into wrapped models on demand. Immutable
// once made, so the message, loader and editor threads may share one through a shared_ptr.
class UserModelFile
{
public:
  // Largest model file taken, from disk or from a saved state.
  static constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;
  // Accepted native rates; a file without a rate is taken as 48 kHz.
  static constexpr double lowestSampleRate = 8000.0, highestSampleRate = 384000.0;

  // Every refusal, with one line of text that starts with the file's name.
  class Error : public std::runtime_error
  {
  public:
    using std::runtime_error::runtime_error;
  };

  // Reads a file from disk. Throws Error (not found, unreadable, too large, or any fromBytes refusal).
  // Loader or message thread; never the audio thread.
  static std::shared_ptr<const UserModelFile> fromFile(const juce::File& file);
  // Checks the bytes of a model file named fileName: JSON, supported version, registered architecture,
  // weights present, a sane sample rate. Throws Error.
  static std::shared_ptr<const UserModelFile> fromBytes(const juce::String& fileName, const void* data,
                                                        size_t size);

  // Builds one channel's model wrapped for the host rate, reset for the block size and prewarmed.
  // Refuses models that are not 1 input and 1 output channel. Slimmable models run at full size.
  // Throws Error. Loader or message thread.
  std::unique_ptr<ResamplingNAM> build(double hostRate, int blockSize) const;
  // Builds the bare network at the file's own rate, with any channel count: neither wrapped, reset nor
  // prewarmed, and a slimmable model at its default size. Throws Error. Any thread but the audio thread.
  std::unique_ptr<nam::DSP> buildNetwork() const;
  // The bare network as a pedal plays it: 1 input and 1 output channel (else Error), a slimmable model
  // at full size, not prewarmed. What build wraps; also a cheap check that a file will play, before
  // the loader is asked to. Any thread but the audio thread.
  std::unique_ptr<nam::DSP> buildPedalNetwork() const;

  const juce::String& getFileName() const { return fileName; }
  // The file name without its extension: what the pedal's display shows.
  juce::String getDisplayName() const;
  const std::string& getArchitecture() const { return data.architecture; }
  // The envelope as read: version, architecture, configuration, metadata and weights.
  const nam::dspData& getEnvelope() const { return data; }
  // The model's own rate in Hz (48000 when the file does not state one).
  double getSampleRate() const { return sampleRate; }
  bool statesSampleRate() const { return data.expected_sample_rate > 0.0; }
  size_t getNumWeights() const { return data.weights.size(); }
  std::optional<double> getLoudnessDb() const { return loudness; }
  // Gain that brings the file's stated loudness to the built-in profiles' level; 1 without loudness.
  double getLevelGain() const;
  // One line per detail: file, architecture, rate, weights, loudness.
  juce::StringArray describe() const;

  // The file's bytes, compressed, and their original count: what a saved state embeds.
  const juce::MemoryBlock& getCompressedBytes() const { return compressed; }
  size_t getOriginalSize() const { return originalSize; }

  // Median loudness of the twenty built-in profiles, in dB, read once from their files.
  static double builtInLoudnessDb();

private:
  UserModelFile() = default;

  juce::String fileName;
  nam::dspData data;
  double sampleRate = 48000.0;
  std::optional<double> loudness;
  juce::MemoryBlock compressed;
  size_t originalSize = 0;
};
