#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <stdexcept>

#include "plugin/cabinet/ImpulseResponse.h"

// An impulse-response file chosen by the player: WAV, AIFF or FLAC, read, checked and decoded once, and
// kept with its bytes in compressed form for the saved state. Immutable once made, so the message,
// loader and editor threads may share one through a shared_ptr.
class ImpulseResponseFile
{
public:
  static constexpr double maxSeconds = 10.0, lowestSampleRate = 8000.0, highestSampleRate = 384000.0;
  // Largest sample magnitude taken (+60 dBFS): float files may exceed full scale, within reason.
  static constexpr float maxPeak = 1000.0f;
  // Largest file taken, from disk or from a saved state: ten seconds of stereo at 384 kHz in 64-bit
  // samples, with room for the header and other chunks.
  static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;

  // Every refusal, with one line of text that starts with the file's name.
  class Error : public std::runtime_error
  {
  public:
    using std::runtime_error::runtime_error;
  };

  // Reads a file from disk. Throws Error (not found, unreadable, too large, or any fromBytes refusal).
  // Loader or message thread; never the audio thread.
  static std::shared_ptr<const ImpulseResponseFile> fromFile(const juce::File& file);
  // Decodes the bytes of a file named fileName, whatever its extension says: the format is the one whose
  // reader takes the bytes. Refuses what no reader takes, no samples, more than two channels, a rate
  // outside 8 to 384 kHz, more than ten seconds, a file cut short, samples that are not numbers and
  // silence. Throws Error.
  static std::shared_ptr<const ImpulseResponseFile> fromBytes(const juce::String& fileName, const void* data,
                                                              size_t size);

  const juce::String& getFileName() const { return fileName; }
  // The file name without its extension: what the cabinet's display shows.
  juce::String getDisplayName() const;
  // The samples as read, at the file's own rate, in float.
  const ImpulseResponse& getImpulse() const { return impulse; }
  // One line per detail: file, format, channels, rate, bits, length.
  juce::StringArray describe() const;

  // The file's bytes, compressed, and their original count: what a saved state embeds.
  const juce::MemoryBlock& getCompressedBytes() const { return compressed; }
  size_t getOriginalSize() const { return originalSize; }

private:
  ImpulseResponseFile() = default;

  juce::String fileName, formatName;
  unsigned int bitsPerSample = 0;
  bool floatingPoint = false;
  ImpulseResponse impulse;
  juce::MemoryBlock compressed;
  size_t originalSize = 0;
};
