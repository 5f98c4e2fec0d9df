#pragma once

#include <memory>
#include <optional>
#include <string>

#include <juce_audio_formats/juce_audio_formats.h>

#include "output_files.h"

namespace quenby_sound::cli
{
// A WAV file opened for reading in blocks. Throws std::runtime_error, starting with the path, when the
// file is missing, not a WAV file the reader understands, shorter than its header claims, or empty.
class InputWav
{
public:
  explicit InputWav(const std::string& path);

  // More than any command plays (they take mono, stereo or the model's inputs); the framework's reader
  // builds a channel layout past its own enum for counts in the hundreds.
  static constexpr int maxChannels = 8;

  int numChannels() const;
  double sampleRate() const;
  juce::int64 numFrames() const;
  // Reads the next `frames` frames into channels 0 ... numChannels() - 1 of `buffer`.
  void readNext(juce::AudioBuffer<float>& buffer, int frames);

private:
  std::unique_ptr<juce::AudioFormatReader> reader;
  juce::int64 position = 0;
};

// A 32-bit float WAV written through a PendingOutput: it replaces the target only on commit(), and a
// writer destroyed without commit() leaves no file. Samples are written as they are, never clipped.
class OutputWav
{
public:
  OutputWav(const std::string& path, double sampleRate, int numChannels);

  void write(const juce::AudioBuffer<float>& buffer, int frames);
  void commit();

  // One line on the samples written above full scale (0 dBFS): the peak level and their count.
  // Nothing when there were none.
  std::optional<std::string> overload() const;

private:
  std::string path;
  PendingOutput file;
  std::unique_ptr<juce::AudioFormatWriter> writer; // destroyed before the file it writes
  float peak = 0.0f;
  juce::int64 samplesOver = 0;
};
} // namespace quenby_sound::cli
