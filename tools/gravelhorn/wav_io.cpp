/*
 * Reads WAV files block by block and writes 32-bit float WAV files for the command-line tool.
 * InputWav does all its checking in the constructor: it surveys the chunks, refuses too many
 * channels, hands the reader a stream with the metadata hidden, and refuses bad headers, truncated
 * data or no audio. readNext then reads onward from a running position. OutputWav writes into the
 * PendingOutput's temporary file and tallies the peak and the over-full-scale samples as it goes.
 * commit() finishes the writer before the file replaces its target.
 */
#include "wav_io.h"

#include "plugin/files/AudioFileChunks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace quenby_sound::cli
{
InputWav::InputWav(const std::string& path)
{
  const juce::File file = fileFor(path);
  // Each check throws this, so every message starts with the path.
  const auto fail = [&](const std::string& reason) { return std::runtime_error(path + ": " + reason); };
  if (!file.existsAsFile())
    throw fail("file not found");
  auto stream = file.createInputStream();
  if (stream == nullptr)
    throw fail("cannot be read");
  // The framework's reader trusts what the file's chunks state; what it would misread is refused or
  // hidden first (hidden, a chunk's stated size is never allocated either).
  const auto chunks = AudioFileChunks::survey(*stream);
  if (chunks.wavChannels > maxChannels)
    throw fail("has " + std::to_string(chunks.wavChannels) + " channels; this tool reads up to " +
               std::to_string(maxChannels));
  // The reader needs the file from its first byte, whatever position the survey left the stream
  // at.
  if (!stream->setPosition(0))
    throw fail("cannot be read");
  juce::WavAudioFormat format;
  // The `true` lets the reader delete the wrapping stream if opening fails. On success the reader
  // owns it.
  reader.reset(format.createReaderFor(new MetadataHidingStream(std::move(stream), chunks.metadata), true));
  // The framework's reader takes these and nothing else (no 64-bit float, no compressed formats).
  if (reader == nullptr)
    throw fail(
        "not a readable WAV file (this tool reads 8-, 16-, 24- and 32-bit integer and 32-bit float WAV)");
  if (reader->numChannels < 1 || reader->bitsPerSample < 8 || !(reader->sampleRate > 0.0) ||
      reader->lengthInSamples < 0)
    throw fail("unusable WAV header");
  // The header's length must fit in the file; a larger claim means truncated or corrupt data.
  const juce::int64 frameBytes = static_cast<juce::int64>(reader->numChannels) * (reader->bitsPerSample / 8);
  if (reader->lengthInSamples > file.getSize() / frameBytes)
    throw fail("WAV file is truncated");
  if (reader->lengthInSamples == 0)
    throw fail("WAV file holds no audio (0 frames)");
}

int InputWav::numChannels() const
{
  return static_cast<int>(reader->numChannels);
}
double InputWav::sampleRate() const
{
  return reader->sampleRate;
}
juce::int64 InputWav::numFrames() const
{
  return reader->lengthInSamples;
}

void InputWav::readNext(juce::AudioBuffer<float>& buffer, int frames)
{
  // The buffer must hold at least numChannels() channels of `frames` samples.
  if (!reader->read(buffer.getArrayOfWritePointers(), numChannels(), position, frames))
    throw std::runtime_error("error while reading WAV data");
  position += frames;
}

OutputWav::OutputWav(const std::string& path, double sampleRate, int numChannels) : path(path), file(path)
{
  // The target is untouched until commit().
  auto stream = std::make_unique<juce::FileOutputStream>(file.temporaryFile());
  if (stream->failedToOpen())
    throw std::runtime_error(path + ": cannot be written (" +
                             stream->getStatus().getErrorMessage().toStdString() + ")");
  juce::WavAudioFormat format;
  writer.reset(
      format.createWriterFor(stream.get(), sampleRate, static_cast<unsigned int>(numChannels), 32, {}, 0));
  if (writer == nullptr)
    throw std::runtime_error(path + ": cannot write a " + std::to_string(numChannels) +
                             "-channel WAV file at " + std::to_string(sampleRate) + " Hz");
  // If creating the writer failed, the unique_ptr still owns the stream and closes it on the
  // throw.
  stream.release(); // now owned by the writer
}

void OutputWav::write(const juce::AudioBuffer<float>& buffer, int frames)
{
  for (int c = 0; c < buffer.getNumChannels(); ++c)
  {
    const float* samples = buffer.getReadPointer(c);
    for (int t = 0; t < frames; ++t)
    {
      const float magnitude = std::abs(samples[t]);
      peak = std::max(peak, magnitude);
      // Counted per sample on every channel, so a stereo frame over full scale on both sides adds
      // 2.
      samplesOver += magnitude > 1.0f ? 1 : 0;
    }
  }
  if (!writer->writeFromAudioSampleBuffer(buffer, 0, frames))
    throw std::runtime_error(path + ": error while writing");
}

void OutputWav::commit()
{
  // This must come first, or the committed file would lack its final header and data.
  writer.reset(); // completes the header and closes the file
  file.commit();
}

std::optional<std::string> OutputWav::overload() const
{
  if (samplesOver == 0)
    return std::nullopt;
  char level[32];
  // samplesOver > 0 means the peak is above 1, so the level is positive. A peak of 2.0 prints
  // "+6.0".
  std::snprintf(level, sizeof(level), "%+.1f", 20.0 * std::log10(static_cast<double>(peak)));
  return path + " peaks at " + level + " dBFS, with " + std::to_string(samplesOver) +
         " samples over 0 dBFS (written unclipped, as float)";
}
} // namespace quenby_sound::cli
