#include "plugin/cabinet/ImpulseResponseFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/cabinet/ImpulsePreparation.h"
#include "plugin/files/AudioFileChunks.h"
#include "plugin/files/PlayerFile.h"

namespace
{
// The first of the readers that takes the bytes, with their metadata chunks hidden; null when none does.
std::unique_ptr<juce::AudioFormatReader> readerFor(const void* data, size_t size, const AudioFileChunks& chunks)
{
  juce::WavAudioFormat wav;
  juce::AiffAudioFormat aiff;
  juce::FlacAudioFormat flac;
  for (juce::AudioFormat* format : {(juce::AudioFormat*)&wav, (juce::AudioFormat*)&aiff, (juce::AudioFormat*)&flac})
    if (auto* reader = format->createReaderFor(
            new MetadataHidingStream(std::make_unique<juce::MemoryInputStream>(data, size, false), chunks.metadata),
            true))
      return std::unique_ptr<juce::AudioFormatReader>(reader);
  return nullptr;
}
} // namespace

std::shared_ptr<const ImpulseResponseFile> ImpulseResponseFile::fromFile(const juce::File& file)
{
  const auto bytes = PlayerFile::read<Error>(file, maxFileBytes);
  return fromBytes(file.getFileName(), bytes.getData(), bytes.getSize());
}

std::shared_ptr<const ImpulseResponseFile> ImpulseResponseFile::fromBytes(const juce::String& fileName,
                                                                          const void* bytes, size_t size)
{
  const auto fail = [&](const juce::String& reason)
  { return Error((fileName + ": " + reason).toStdString()); };
  if ((juce::int64)size > maxFileBytes)
    throw Error(PlayerFile::tooLarge(fileName, (juce::int64)size, maxFileBytes).toStdString());

  const auto tooManyChannels = [&](int count)
  { return fail("has " + juce::String(count) + " channels; a cabinet takes mono or stereo"); };
  juce::MemoryInputStream surveyed(bytes, size, false);
  const auto chunks = AudioFileChunks::survey(surveyed);
  if (chunks.wavChannels > 2)
    throw tooManyChannels(chunks.wavChannels);
  if (chunks.pastTheEnd.isNotEmpty())
    throw fail("damaged (its \"" + chunks.pastTheEnd + "\" chunk says it holds more than the file has)");
  const auto reader = readerFor(bytes, size, chunks);
  if (reader == nullptr)
    throw fail("not an audio file WAV, AIFF or FLAC can read");
  const auto channels = (int)reader->numChannels;
  const juce::int64 length = reader->lengthInSamples;
  const double rate = reader->sampleRate;
  if (channels > 2)
    throw tooManyChannels(channels);
  if (channels < 1 || length <= 0)
    throw fail("empty (no samples)");
  if (!(rate >= lowestSampleRate && rate <= highestSampleRate))
    throw fail("unsupported sample rate " + juce::String(rate) + " Hz (takes " + juce::String(lowestSampleRate) +
               " to " + juce::String(highestSampleRate) + " Hz)");
  // The framework's uncompressed readers know these sizes only; its AIFF reader divides by the bytes of
  // a frame, which a header stating fewer than 8 bits makes zero. FLAC's decoder takes any size.
  const bool compressedFormat = reader->getFormatName() == juce::FlacAudioFormat().getFormatName();
  const auto bits = reader->bitsPerSample;
  if (!compressedFormat && bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
    throw fail("unsupported sample format (" + juce::String(bits) + " bits per sample)");
  if ((double)length > maxSeconds * rate)
    throw fail("too long (" + juce::String((double)length / rate, 2) + " s; the limit is " +
               juce::String(maxSeconds, 0) + " s)");
  // The uncompressed readers take the header's word for the length and fill what is missing with
  // silence; an impulse that stops short is a damaged file, not a shorter one.
  if (!compressedFormat && (double)length * channels * (reader->bitsPerSample / 8.0) > (double)size)
    throw fail("cut short (its header promises more samples than it holds)");

  juce::AudioBuffer<float> buffer(channels, (int)length);
  if (!reader->read(&buffer, 0, (int)length, 0, true, channels > 1))
    throw fail("the samples cannot be read");

  std::shared_ptr<ImpulseResponseFile> file(new ImpulseResponseFile());
  file->fileName = fileName;
  file->formatName = reader->getFormatName();
  file->bitsPerSample = reader->bitsPerSample;
  file->floatingPoint = reader->usesFloatingPointData;
  file->impulse.sampleRate = rate;
  bool anySound = false;
  float peak = 0.0f;
  for (int c = 0; c < channels; ++c)
  {
    const float* samples = buffer.getReadPointer(c);
    for (int n = 0; n < (int)length; ++n)
    {
      if (!std::isfinite(samples[n]))
        throw fail("holds samples that are not numbers (NaN or infinite)");
      anySound = anySound || samples[n] != 0.0f;
      peak = std::max(peak, std::abs(samples[n]));
    }
    file->impulse.channels.emplace_back(samples, samples + length);
  }
  // A float file may go past full scale, but not this far: resampled up or played as it is, such
  // samples would overflow into infinities.
  if (peak > maxPeak)
    throw fail("samples far beyond full scale (peak " + juce::String(20.0 * std::log10((double)peak), 1) +
               " dBFS; the limit is +60 dBFS)");
  if (!anySound)
    throw fail("silent (every sample is zero)");
  // What normalising would have to lift by more than 200 dB is no cabinet either, and its gain would
  // overflow.
  if (!(impulseLoudnessDb(file->impulse) > quietestNormalisedDb))
    throw fail("silent between 100 Hz and 5 kHz, where a cabinet plays");

  juce::MemoryOutputStream packed(file->compressed, false);
  {
    juce::GZIPCompressorOutputStream zip(packed, 9);
    zip.write(bytes, size);
  }
  file->originalSize = size;
  return file;
}

juce::String ImpulseResponseFile::getDisplayName() const
{
  const auto stem = fileName.upToLastOccurrenceOf(".", false, false);
  return stem.isEmpty() ? fileName : stem;
}

juce::StringArray ImpulseResponseFile::describe() const
{
  juce::StringArray lines;
  lines.add("File: " + fileName);
  lines.add("Format: " + formatName);
  lines.add("Channels: " + juce::String(impulse.channels.size() == 1 ? "1 (mono)" : "2 (stereo)"));
  lines.add("Sample rate: " + juce::String(impulse.sampleRate / 1000.0, 1) + " kHz");
  lines.add("Bits: " + juce::String(bitsPerSample) + (floatingPoint ? " (float)" : " (integer)"));
  lines.add("Length: " + juce::String(1000.0 * (double)impulse.length() / impulse.sampleRate, 1) + " ms");
  return lines;
}
