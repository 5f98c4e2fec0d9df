#include "plugin/cabinet/ImpulseResponseFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "plugin/cabinet/ImpulsePreparation.h"
#include "plugin/files/PlayerFile.h"

namespace
{
// What the chunks of a RIFF/RF64 WAV or an AIFF/AIFC file say, read before the framework's readers see
// the bytes, which trust them:
// - wavChannels: the channel count a WAV's format chunk states (0 when there is none). The framework's
//   WAV reader builds a channel layout for whatever count an extensible header states, past the range of
//   its own channel-type enum when that is in the hundreds; a cabinet takes two at most.
// - pastTheEnd: the first chunk that says it holds more bytes than the file has left, other than the
//   samples' own (a file cut short there is refused later with its own reason), as printable
//   characters; empty when there is none. The framework's readers allocate some chunks (an AIFF's
//   INST, a WAV's smpl) at the size they state before reading them: a 40-byte file could ask for
//   gigabytes.
// - metadata: where the chunks start that do not hold the audio or its format (a WAV's other than
//   "fmt ", "data" and "ds64", an AIFF's other than "FVER", "COMM" and "SSND"). The framework's readers
//   parse the metadata they know (loop categories, cue labels, notes, XML, sampler data...) with
//   shortcuts that read past their buffers: an AIFF's "cate" reader tests tags through a raw pointer
//   beyond the chunk's end and takes a length under 4 as "the rest of the file"; text chunks that end
//   inside a character are read a byte past their end. A cabinet uses none of it, so these chunks are
//   renamed in a copy of the bytes, and the readers pass over them as over any chunk they do not know.
struct ChunkSurvey
{
  int wavChannels = 0;
  juce::String pastTheEnd;
  std::vector<size_t> metadata;
};

bool holdsTheAudio(const juce::uint8* type, bool riff)
{
  static constexpr const char* wavChunks[] = {"fmt ", "data", "ds64"};
  static constexpr const char* aiffChunks[] = {"FVER", "COMM", "SSND"};
  for (const char* kept : riff ? wavChunks : aiffChunks)
    if (std::memcmp(type, kept, 4) == 0)
      return true;
  return false;
}

ChunkSurvey surveyChunks(const void* data, size_t size)
{
  const auto* bytes = static_cast<const juce::uint8*>(data);
  ChunkSurvey survey;
  if (size < 12)
    return survey;
  const bool riff = (std::memcmp(bytes, "RIFF", 4) == 0 || std::memcmp(bytes, "RF64", 4) == 0) &&
                    std::memcmp(bytes + 8, "WAVE", 4) == 0;
  const bool form = std::memcmp(bytes, "FORM", 4) == 0 &&
                    (std::memcmp(bytes + 8, "AIFF", 4) == 0 || std::memcmp(bytes + 8, "AIFC", 4) == 0);
  if (!riff && !form)
    return survey;
  bool formatSeen = false;
  // An RF64's samples are as long as its first chunk, "ds64", says; the framework's reader walks on
  // from there.
  const bool rf64 = std::memcmp(bytes, "RF64", 4) == 0;
  juce::uint64 rf64DataLength = 0;
  for (size_t at = 12; at + 8 <= size;)
  {
    auto length = (size_t)(riff ? juce::ByteOrder::littleEndianInt(bytes + at + 4)
                                : juce::ByteOrder::bigEndianInt(bytes + at + 4));
    if (rf64 && at == 12 && std::memcmp(bytes + at, "ds64", 4) == 0 && length >= 28 && at + 24 <= size)
      rf64DataLength = juce::ByteOrder::littleEndianInt64(bytes + at + 16);
    if (rf64 && rf64DataLength > 0 && std::memcmp(bytes + at, "data", 4) == 0)
      length = (size_t)std::min<juce::uint64>(rf64DataLength, (juce::uint64)size);
    if (riff && !formatSeen && std::memcmp(bytes + at, "fmt ", 4) == 0)
    {
      formatSeen = true;
      if (at + 12 <= size)
        survey.wavChannels = (int)juce::ByteOrder::littleEndianShort(bytes + at + 10);
    }
    if (!holdsTheAudio(bytes + at, riff))
      survey.metadata.push_back(at);
    if (length > size - at - 8)
    {
      if (std::memcmp(bytes + at, riff ? "data" : "SSND", 4) != 0)
        for (size_t i = 0; i < 4; ++i)
          survey.pastTheEnd += (bytes[at + i] >= 32 && bytes[at + i] < 127) ? (juce::juce_wchar)bytes[at + i]
                                                                            : (juce::juce_wchar)'?';
      return survey;
    }
    at += 8 + length + (length & 1);
  }
  return survey;
}

// The first of the readers that takes the bytes; null when none does.
std::unique_ptr<juce::AudioFormatReader> readerFor(const void* data, size_t size)
{
  juce::WavAudioFormat wav;
  juce::AiffAudioFormat aiff;
  juce::FlacAudioFormat flac;
  for (juce::AudioFormat* format : {(juce::AudioFormat*)&wav, (juce::AudioFormat*)&aiff, (juce::AudioFormat*)&flac})
    if (auto* reader = format->createReaderFor(new juce::MemoryInputStream(data, size, false), true))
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
  const auto chunks = surveyChunks(bytes, size);
  if (chunks.wavChannels > 2)
    throw tooManyChannels(chunks.wavChannels);
  if (chunks.pastTheEnd.isNotEmpty())
    throw fail("damaged (its \"" + chunks.pastTheEnd + "\" chunk says it holds more than the file has)");
  // The file itself is kept as it is (it travels in the project); only the readers see the copy.
  juce::MemoryBlock renamed;
  const void* readable = bytes;
  if (!chunks.metadata.empty())
  {
    renamed.replaceAll(bytes, size);
    for (const size_t at : chunks.metadata)
      renamed.copyFrom("    ", (int)at, 4);
    readable = renamed.getData();
  }
  const auto reader = readerFor(readable, size);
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
  if (!(impulseLoudnessDb(file->impulse) > -200.0))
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
