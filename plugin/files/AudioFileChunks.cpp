/*
 * Surveys a WAV or AIFF file's chunk headers ahead of the framework's readers and wraps the file
 * in a stream that blanks the type of chosen chunks. survey seeks from header to header without
 * reading any chunk's contents except two fields. It records the largest channel count, the start
 * of every chunk outside the audio set, and the type of the first non-audio chunk that claims more
 * bytes than remain. MetadataHidingStream takes those starts and rewrites their four type bytes as
 * spaces on every read.
 */
#include "plugin/files/AudioFileChunks.h"

#include <algorithm>
#include <cstring>

namespace
{
bool holdsTheAudio(const char* type, bool riff)
{
  // Each entry is compared over its first four bytes only, as chunk types are.
  static constexpr const char* wavChunks[] = {"fmt ", "data", "ds64"};
  static constexpr const char* aiffChunks[] = {"FVER", "COMM", "SSND"};
  for (const char* kept : riff ? wavChunks : aiffChunks)
    if (std::memcmp(type, kept, 4) == 0)
      return true;
  return false;
}

// Reads exactly n bytes at a position, or says it could not.
bool readAt(juce::InputStream& stream, juce::int64 position, void* destination, int n)
{
  // A short read counts as failure, so callers never use a partly filled buffer.
  return stream.setPosition(position) && stream.read(destination, n) == n;
}
} // namespace

AudioFileChunks AudioFileChunks::survey(juce::InputStream& stream)
{
  AudioFileChunks survey;
  const juce::int64 size = stream.getTotalLength();
  char header[12];
  // Files shorter than a 12-byte header, or unreadable ones, give an empty survey.
  if (size < 12 || !readAt(stream, 0, header, 12))
    return survey;
  const bool rf64 = std::memcmp(header, "RF64", 4) == 0;
  const bool riff = (rf64 || std::memcmp(header, "RIFF", 4) == 0) && std::memcmp(header + 8, "WAVE", 4) == 0;
  const bool form = std::memcmp(header, "FORM", 4) == 0 &&
                    (std::memcmp(header + 8, "AIFF", 4) == 0 || std::memcmp(header + 8, "AIFC", 4) == 0);
  if (!riff && !form)
    return survey;
  // An RF64's samples are as long as its first chunk, "ds64", says; the framework's reader walks on
  // from there.
  juce::uint64 rf64DataLength = 0;
  // Each step needs a full 8-byte header, so trailing bytes shorter than that end the walk.
  for (juce::int64 at = 12; at + 8 <= size;)
  {
    char chunk[8];
    if (!readAt(stream, at, chunk, 8))
      break;
    juce::uint64 length = riff ? juce::ByteOrder::littleEndianInt(chunk + 4) : juce::ByteOrder::bigEndianInt(chunk + 4);
    char body[16];
    // A ds64 counts only as the first chunk and only when it holds at least 28 bytes; its second
    // 64-bit field is taken as the real length of the samples.
    if (rf64 && at == 12 && std::memcmp(chunk, "ds64", 4) == 0 && length >= 28 && readAt(stream, at + 8, body, 16))
      rf64DataLength = juce::ByteOrder::littleEndianInt64(body + 8);
    if (rf64 && rf64DataLength > 0 && std::memcmp(chunk, "data", 4) == 0)
      length = rf64DataLength;
    // The framework's reader takes every format chunk in turn, so a second one is no less read.
    if (riff && std::memcmp(chunk, "fmt ", 4) == 0 && readAt(stream, at + 8, body, 4))
      survey.wavChannels = std::max(survey.wavChannels, (int)juce::ByteOrder::littleEndianShort(body + 2));
    if (!holdsTheAudio(chunk, riff))
      survey.metadata.push_back(at);
    // A chunk claiming more than the bytes left ends the walk, and only a non-audio chunk is
    // reported, with bytes outside printable ASCII shown as '?'.
    if (length > (juce::uint64)(size - at - 8))
    {
      if (std::memcmp(chunk, riff ? "data" : "SSND", 4) != 0)
        for (size_t i = 0; i < 4; ++i)
        {
          const auto c = (juce::uint8)chunk[i];
          survey.pastTheEnd += (c >= 32 && c < 127) ? (juce::juce_wchar)c : (juce::juce_wchar)'?';
        }
      return survey;
    }
    // Chunks are padded to even length: at 12 with length 17, the next header is at 12 + 8 + 17 +
    // 1 = 38.
    at += 8 + (juce::int64)length + (juce::int64)(length & 1);
  }
  return survey;
}

MetadataHidingStream::MetadataHidingStream(std::unique_ptr<juce::InputStream> sourceToUse,
                                           std::vector<juce::int64> hiddenChunks)
    : source(std::move(sourceToUse)), hidden(std::move(hiddenChunks))
{
}

juce::int64 MetadataHidingStream::getTotalLength()
{
  return source->getTotalLength();
}

bool MetadataHidingStream::isExhausted()
{
  return source->isExhausted();
}

int MetadataHidingStream::read(void* destination, int maxBytes)
{
  const juce::int64 start = source->getPosition();
  const int n = source->read(destination, maxBytes);
  auto* bytes = static_cast<char*>(destination);
  // Only the part of each hidden four-byte type that falls inside this read is blanked: for a
  // chunk at 100 and a 10-byte read from 98, buffer bytes 2 to 5 become spaces.
  for (const juce::int64 chunk : hidden)
    for (juce::int64 at = std::max(chunk, start); at < std::min(chunk + 4, start + n); ++at)
      bytes[at - start] = ' ';
  return n;
}

juce::int64 MetadataHidingStream::getPosition()
{
  return source->getPosition();
}

bool MetadataHidingStream::setPosition(juce::int64 position)
{
  return source->setPosition(position);
}
