/*
 * Tests how ImpulseResponseFile turns raw bytes or a file on disk into an impulse response, or
 * refuses them with a one-line error that starts with the file name. Test signals come from
 * cabinetLike. They are encoded with the framework's writers or with plainWav, then read back
 * through fromBytes or fromFile and compared sample by sample. The tests also check the describe()
 * lines, the display name, the original size and the gzip-compressed copy of the input. Malformed
 * inputs are built by hand: chunk frames one WAV or AIFF chunk, and withChunkFirst splices it into
 * an existing file and rewrites the container size, so the chunk survey and the skipping of
 * metadata can be exercised.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "plugin/cabinet/ImpulseResponseFile.h"
#include "plugin/files/AudioFileChunks.h"
#include "tests/cabinet/impulse_files.h"

using namespace gravelhorn::testing;

namespace
{
// Inflates the compressed copy an ImpulseResponseFile keeps, so a test can compare it byte for
// byte with the input it was read from; -1 reads the stream to its end.
juce::MemoryBlock unzip(const juce::MemoryBlock& packed)
{
  juce::MemoryInputStream in(packed, false);
  juce::GZIPDecompressorInputStream zip(&in, false);
  juce::MemoryOutputStream out;
  out.writeFromInputStream(zip, -1);
  return out.getMemoryBlock();
}

// Returns the message of the ImpulseResponseFile::Error that fromBytes throws, or the marker
// "(taken)" when the bytes are accepted; an exception of any other type escapes and fails the
// calling test.
std::string refusalOf(const juce::String& name, const juce::MemoryBlock& bytes)
{
  try
  {
    ImpulseResponseFile::fromBytes(name, bytes.getData(), bytes.getSize());
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    return e.what();
  }
  return "(taken)";
}

// Each case writes a 25 ms signal and reads it back under a ".ir" name that matches no format. The
// tolerance shrinks with bit depth and is zero for float, which must come back exactly.
TEST(ImpulseResponseFile, ReadsEveryFormatDepthLayoutAndRate)
{
  juce::WavAudioFormat wav;
  juce::AiffAudioFormat aiff;
  juce::FlacAudioFormat flac;
  struct Case
  {
    const char* what;
    std::function<juce::MemoryBlock(const ImpulseResponse&)> write;
    int channels;
    double rate;
    double tolerance;
    const char* format;
    const char* bits;
    const char* rateLine;
  };
  // Binds a format and a bit depth into a writer; the format is captured by reference, so wav,
  // aiff and flac must outlive every use of cases, which they do inside this test.
  const auto with = [](juce::AudioFormat& format, int bits)
  { return [&format, bits](const ImpulseResponse& ir) { return encode(format, ir, bits); }; };
  // with(wav, 32) yields float samples (see the float case below), so 32-bit integer WAV is built
  // through plainWav from the impulse's channels and rate.
  const auto plain32 = [](const ImpulseResponse& ir) { return plainWav(ir.channels, (int)ir.sampleRate, 32); };
  // rateLine shows the rate in kHz to one decimal, so 22050 Hz prints as 22.1 kHz and 8000 Hz as
  // 8.0 kHz.
  const Case cases[] = {
      {"WAV 8-bit mono 8 kHz", with(wav, 8), 1, 8000.0, 1.0 / 100, "WAV file", "8 (integer)", "8.0 kHz"},
      {"WAV 16-bit stereo 44.1 kHz", with(wav, 16), 2, 44100.0, 1e-4, "WAV file", "16 (integer)", "44.1 kHz"},
      {"WAV 24-bit mono 48 kHz", with(wav, 24), 1, 48000.0, 1e-6, "WAV file", "24 (integer)", "48.0 kHz"},
      {"WAV 32-bit integer mono 96 kHz", plain32, 1, 96000.0, 1e-8, "WAV file", "32 (integer)", "96.0 kHz"},
      {"WAV float stereo 384 kHz", with(wav, 32), 2, 384000.0, 0.0, "WAV file", "32 (float)", "384.0 kHz"},
      {"AIFF 16-bit stereo 48 kHz", with(aiff, 16), 2, 48000.0, 1e-4, "AIFF file", "16 (integer)", "48.0 kHz"},
      {"AIFF 24-bit mono 22.05 kHz", with(aiff, 24), 1, 22050.0, 1e-6, "AIFF file", "24 (integer)", "22.1 kHz"},
      {"FLAC 16-bit mono 48 kHz", with(flac, 16), 1, 48000.0, 1e-4, "FLAC file", "16 (integer)", "48.0 kHz"},
      {"FLAC 24-bit stereo 384 kHz", with(flac, 24), 2, 384000.0, 1e-6, "FLAC file", "24 (integer)", "384.0 kHz"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto written = cabinetLike(c.rate, c.channels, 0.025);
    const auto bytes = c.write(written);
    // The extension says nothing: the format is found from the bytes.
    const auto file = ImpulseResponseFile::fromBytes("Cab 412.ir", bytes.getData(), bytes.getSize());
    const auto& read = file->getImpulse();
    EXPECT_EQ(read.sampleRate, c.rate);
    // ASSERT rather than EXPECT, so a wrong channel count or length stops the case before the
    // loops below index past the end of a vector.
    ASSERT_EQ(read.channels.size(), (size_t)c.channels);
    ASSERT_EQ(read.length(), written.length());
    for (int ch = 0; ch < c.channels; ++ch)
    {
      EXPECT_EQ(read.channels[(size_t)ch].size(), written.length());
      for (size_t n = 0; n < written.length(); ++n)
        ASSERT_NEAR(read.channels[(size_t)ch][n], written.channels[(size_t)ch][n], c.tolerance) << ch << " " << n;
    }
    const juce::StringArray expected{"File: Cab 412.ir",
                                     juce::String("Format: ") + c.format,
                                     c.channels == 1 ? "Channels: 1 (mono)" : "Channels: 2 (stereo)",
                                     juce::String("Sample rate: ") + c.rateLine,
                                     juce::String("Bits: ") + c.bits,
                                     "Length: 25.0 ms"};
    EXPECT_EQ(file->describe(), expected) << file->describe().joinIntoString(" | ");
    EXPECT_EQ(file->getDisplayName(), "Cab 412");
    // The original size is the byte count of the encoded input, not a count of samples.
    EXPECT_EQ(file->getOriginalSize(), bytes.getSize());
    // The kept copy must inflate to exactly the bytes given, which the state tests rely on to save
    // and restore the file unchanged.
    EXPECT_EQ(unzip(file->getCompressedBytes()), bytes);
  }
}

// Every refusal must start with the file name, contain its reason and hold no newline, so it fits
// on one line of the interface.
TEST(ImpulseResponseFile, RefusesWhatCannotBeACabinetWithOneLineNamingTheFile)
{
  juce::WavAudioFormat wav;
  const auto mono = [](size_t frames, float value)
  { return std::vector<std::vector<float>>{std::vector<float>(frames, value)}; };
  // Each signal below is broken in one way: a NaN at sample 100, one sample near the largest
  // float, every sample scaled by 1e-20, and a channel cleared to zero frames.
  auto withNan = cabinetLike(48000.0, 1);
  withNan.channels[0][100] = std::numeric_limits<float>::quiet_NaN();
  auto huge = cabinetLike(8000.0, 1);
  huge.channels[0][10] = 3.4e38f;
  auto whisper = cabinetLike(48000.0, 1);
  for (auto& sample : whisper.channels[0])
    sample *= 1e-20f;
  auto empty = cabinetLike(48000.0, 1);
  empty.channels[0].clear();
  const juce::String text = "This is a text file, not audio.";

  struct Case
  {
    const char* what;
    juce::MemoryBlock bytes;
    const char* reason;
  };
  // The limit cases trace as follows: 84000 frames at 8000 Hz is 10.50 s, over the 10 s limit, and
  // 3.4e38 gives 20·log10(3.4e38) ≈ 770.6 dBFS. The rates 7999 Hz and 400000 Hz fall outside the
  // range whose ends are accepted below.
  const Case cases[] = {
      {"not audio", juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8()),
       "not an audio file WAV, AIFF or FLAC can read"},
      {"no bytes at all", juce::MemoryBlock(), "not an audio file WAV, AIFF or FLAC can read"},
      {"no samples", encode(wav, empty, 16), "empty (no samples)"},
      {"all zeros", plainWav(mono(4800, 0.0f), 48000, 16), "silent (every sample is zero)"},
      {"far below anything audible", encode(wav, whisper, 32), "silent between 100 Hz and 5 kHz"},
      {"three channels", plainWav({std::vector<float>(480, 0.5f), std::vector<float>(480, 0.5f),
                                   std::vector<float>(480, 0.5f)},
                                  48000, 16),
       "has 3 channels; a cabinet takes mono or stereo"},
      {"rate too low", plainWav(mono(480, 0.5f), 7999, 16), "unsupported sample rate 7999 Hz"},
      {"rate too high", plainWav(mono(480, 0.5f), 400000, 16), "unsupported sample rate 400000 Hz"},
      {"longer than ten seconds", plainWav(mono(84000, 0.5f), 8000, 8), "too long (10.50 s; the limit is 10 s)"},
      {"header promises more than the file holds", plainWav(mono(480, 0.5f), 48000, 16, 48000), "cut short"},
      {"a sample that is not a number", encode(wav, withNan, 32), "samples that are not numbers"},
      {"a sample near the largest float", encode(wav, huge, 32), "samples far beyond full scale (peak 770.6 dBFS"},
      // An AIFF whose INST chunk claims 2 GB: the framework's reader would allocate that much.
      {"a chunk larger than the file", juce::MemoryBlock("FORM\0\x10\x24\x18" "AIFCFVER\0\0\0\x04\xa2\x80\x51\x40"
                                                          "INST\x86\xe2\x6c\xc2\xf3\xe4\x2a\x9d\x23\xe7\xa9\x3d", 40),
       "damaged (its \"INST\" chunk says it holds more than the file has)"},
      // An AIFF whose COMM chunk states 0 bits per sample: the framework's reader divides by zero.
      {"zero bits per sample",
       juce::MemoryBlock("\x46\x4f\x52\x4d\x00\x00\x04\x18\x41\x49\x46\x43\x46\x56\x45\x52\x00\x00\x00\x04\xa2\x80\x51\x40"
                         "\x43\x4f\x4d\x4d\x00\x00\x00\x18\x00\x01\x00\x00\x00\xf0\x00\x00\x40\x0e\xbb\x80\x0a\x02\x00\x00"
                         "\x00\x00\x46\x4c\x33\x32\x00\x00\x50\x45\x41\x4b\x00\x00\x00\x10\x00\x00\x53\x53\x4e\x44\x00\x00"
                         "\x03\xc8\xb9\x84\x0e\x01\x64\x3d\x87\xce\xed\x3d\x97\x12\x50",
                         87),
       "unsupported sample format (0 bits per sample)"},
  };
  // Only the start of the reason is matched, so details after it (such as the rest of the peak
  // text) may vary.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto message = refusalOf("box.wav", c.bytes);
    // rfind from position 0 matches only at the start, so this is a prefix check.
    EXPECT_EQ(message.rfind("box.wav: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }

  // The limits themselves are taken: ten seconds exactly, at the lowest and the highest rate.
  EXPECT_EQ(refusalOf("long.wav", plainWav(mono(80000, 0.5f), 8000, 8)), "(taken)");
  // 384000 Hz is the highest rate accepted in the first test, and 8000 Hz the lowest.
  EXPECT_EQ(refusalOf("fast.wav", plainWav(mono(480, 0.5f), 384000, 16)), "(taken)");
}

// A chunk as it stands in a WAV (little-endian length) or an AIFF (big-endian), with its pad byte.
juce::MemoryBlock chunk(const char* type, const juce::MemoryBlock& body, bool littleEndian)
{
  // The type is taken as its first four bytes with no terminator.
  juce::MemoryBlock bytes(type, 4);
  const auto length = (juce::uint32)body.getSize();
  // swapIfBigEndian leaves the value in little-endian order on any host, and swapIfLittleEndian
  // leaves it in big-endian order.
  const auto stated = littleEndian ? juce::ByteOrder::swapIfBigEndian(length) : juce::ByteOrder::swapIfLittleEndian(length);
  bytes.append(&stated, 4);
  bytes.append(body.getData(), body.getSize());
  // The stated length leaves out the pad; for example, a 5-byte body states 5 and the chunk takes
  // 4 + 4 + 5 + 1 = 14 bytes.
  if (body.getSize() % 2 == 1)
    bytes.append("", 1);
  return bytes;
}

// The file with a chunk inserted at a byte offset (after its 12-byte header by default), the header's
// own size grown by it.
juce::MemoryBlock withChunkFirst(const juce::MemoryBlock& file, const juce::MemoryBlock& inserted, bool littleEndian,
                                 size_t at = 12)
{
  // at must not exceed the file's size; the bytes before it are copied unchanged, including the
  // old container size that is overwritten below.
  juce::MemoryBlock bytes(file.getData(), at);
  bytes.append(inserted.getData(), inserted.getSize());
  bytes.append(static_cast<const char*>(file.getData()) + at, file.getSize() - at);
  // The container size counts everything after the 4-byte tag and the 4-byte size field, and it is
  // written at offset 4 in the same byte order as the chunk lengths.
  const auto total = (juce::uint32)(bytes.getSize() - 8);
  const auto stated = littleEndian ? juce::ByteOrder::swapIfBigEndian(total) : juce::ByteOrder::swapIfLittleEndian(total);
  bytes.copyFrom(&stated, 4, 4);
  return bytes;
}

// The framework's WAV reader takes every format chunk in turn, and builds a channel layout past its own
// enum for one stating hundreds of channels even when it comes second (the sanitizer builds replay the
// fuzzer's file). The survey that refuses such files before the reader sees them reads every one.
TEST(ImpulseResponseFile, EveryFormatChunkOfAWavIsSurveyed)
{
  // A plain 16-bit mono 48 kHz WAV whose own format chunk states one channel.
  const auto mono = plainWav({std::vector<float>(480, 0.5f)}, 48000, 16);
  juce::MemoryOutputStream extensible;
  // Format tag 0xFFFE is WAVE_FORMAT_EXTENSIBLE, stating 300 channels.
  extensible.writeShort((short)0xfffe);
  extensible.writeShort(300);
  extensible.writeInt(48000);
  // The byte rate is the sample rate times the block align, and the block align is 600 = 300
  // channels × 2 bytes at 16 bits.
  extensible.writeInt(48000 * 600);
  extensible.writeShort(600);
  extensible.writeShort(16);
  // 22 extension bytes follow: valid bits, the channel mask and the 16-byte subformat identifier
  // written next.
  extensible.writeShort(22);
  extensible.writeShort(16);
  extensible.writeInt(0); // no speaker positions: every channel is a discrete one
  extensible.write("\x01\0\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 16);
  // The offset 36 is the 12-byte header plus one 8-byte chunk header and a 16-byte PCM format
  // body, so the extensible chunk is inserted second.
  const auto twoFormats = withChunkFirst(mono, chunk("fmt ", extensible.getMemoryBlock(), true), true, 36);
  juce::MemoryInputStream stream(twoFormats, false);
  // The survey reports the channel count of the later chunk rather than the first one's single
  // channel, which is what lets the refusal below name 300.
  EXPECT_EQ(AudioFileChunks::survey(stream).wavChannels, 300);
  EXPECT_EQ(refusalOf("two.wav", twoFormats), "two.wav: has 300 channels; a cabinet takes mono or stereo");
}

// The size is passed explicitly, so embedded zero bytes and partial characters are kept in the
// block.
juce::MemoryBlock bytesOf(const char* text, size_t size)
{
  return juce::MemoryBlock(text, size);
}

// Files carry metadata the framework's readers parse with shortcuts that read past their buffers (an
// AIFF's loop categories, text that ends inside a character, XML). The cabinet has no use for it: a file
// with such a chunk reads as the same file without it, whatever the chunk holds. The sanitizer builds
// replay the fuzzer's reproducers, where the old reader overran; here the readings are held.
TEST(ImpulseResponseFile, MetadataChunksArePassedOver)
{
  juce::AiffAudioFormat aiff;
  juce::WavAudioFormat wav;
  const auto impulse = cabinetLike(48000.0, 2);
  const auto plainAiff = encode(aiff, impulse, 16);
  const auto plainWavFile = encode(wav, impulse, 24);
  struct Case
  {
    const char* what;
    bool isWav;
    juce::MemoryBlock chunk;
  };
  const Case cases[] = {
      {"AIFF loop categories stating no length", false, chunk("cate", {}, false)},
      {"AIFF loop categories ending inside a tag", false, chunk("cate", bytesOf("\0\0\0\0R", 5), false)},
      {"AIFF loop categories with a genre", false, chunk("cate", bytesOf("xxxxRock/Blues\0\0", 16), false)},
      {"AIFF marker named up to a character's first byte", false,
       chunk("MARK", bytesOf("\0\x01\0\x01\0\0\0\0\x01\xe2", 10), false)},
      {"AIFF comment ending inside a character", false, chunk("COMT", bytesOf("\0\x01\0\0\0\0\0\0\0\x01\xf0", 11), false)},
      {"WAV XML ending inside a character", true, chunk("iXML", bytesOf("<BWFXML>\xe2", 9), true)},
      {"WAV track loop text ending inside a character", true, chunk("Trkn", bytesOf("loop\xc3", 5), true)},
      {"WAV cue label ending inside a character", true,
       chunk("LIST", bytesOf("adtllabl\x08\0\0\0\x01\0\0\0cue\xf0", 20), true)},
  };
  // Both plain files encode the same impulse, so the 16-bit AIFF reading also serves as the
  // reference for the 24-bit WAV cases, within 1e-4.
  const auto expected = ImpulseResponseFile::fromBytes("plain", plainAiff.getData(), plainAiff.getSize());
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The default offset of 12 puts the metadata chunk straight after the header, ahead of the
    // format and sample chunks.
    const auto bytes = withChunkFirst(c.isWav ? plainWavFile : plainAiff, c.chunk, c.isWav);
    const auto read = ImpulseResponseFile::fromBytes("tagged", bytes.getData(), bytes.getSize());
    ASSERT_EQ(read->getImpulse().channels.size(), 2u);
    for (size_t channel = 0; channel < 2; ++channel)
      for (size_t n = 0; n < impulse.length(); ++n)
        ASSERT_NEAR(read->getImpulse().channels[channel][n], expected->getImpulse().channels[channel][n], 1e-4)
            << "channel " << channel << ", sample " << n;
  }
}

// An RF64's samples are as long as its "ds64" chunk says, whatever its "data" chunk states; the
// metadata after them is passed over too.
TEST(ImpulseResponseFile, RF64MetadataAfterTheSamplesIsPassedOver)
{
  // Six 16-bit samples, so the data chunk holds 12 bytes.
  const std::vector<float> samples = {0.5f, -0.25f, 0.125f, 0.75f, -0.5f, 0.25f};
  juce::MemoryBlock data;
  for (float x : samples)
  {
    // Scaled by 32767 and rounded, then stored little-endian; for example, 0.5 gives
    // lround(16383.5) = 16384.
    const auto value = juce::ByteOrder::swapIfBigEndian((juce::int16)std::lround(x * 32767.0f));
    data.append(&value, 2);
  }
  const auto le32 = [](juce::uint32 v) { const auto x = juce::ByteOrder::swapIfBigEndian(v); return juce::MemoryBlock(&x, 4); };
  const auto le64 = [](juce::uint64 v) { const auto x = juce::ByteOrder::swapIfBigEndian(v); return juce::MemoryBlock(&x, 8); };
  const auto le16 = [](juce::uint16 v) { const auto x = juce::ByteOrder::swapIfBigEndian(v); return juce::MemoryBlock(&x, 2); };
  juce::MemoryBlock ds64;
  // ds64 body: the RIFF size (0 here, filled in at the end), the data size of 12, the sample count
  // of 6, and an empty table.
  for (const auto& part : {le64(0), le64(data.getSize()), le64(samples.size()), le32(0)})
    ds64.append(part.getData(), part.getSize());
  juce::MemoryBlock format;
  // PCM format with 1 channel at 48000 Hz, a byte rate of 96000 = 48000 × 2, a block align of 2
  // and 16 bits.
  for (const auto& part : {le16(1), le16(1), le32(48000), le32(96000), le16(2), le16(16)})
    format.append(part.getData(), part.getSize());
  // The all-ones size in the header and in the data chunk defer the real sizes to ds64.
  juce::MemoryBlock file("RF64\xff\xff\xff\xffWAVE", 12);
  const auto ds64Chunk = chunk("ds64", ds64, true);
  const auto formatChunk = chunk("fmt ", format, true);
  file.append(ds64Chunk.getData(), ds64Chunk.getSize());
  file.append(formatChunk.getData(), formatChunk.getSize());
  file.append("data\xff\xff\xff\xff", 8);
  file.append(data.getData(), data.getSize());
  // This chunk follows the samples; a reader that trusted the data chunk's stated size would take
  // it for samples.
  const auto xml = chunk("iXML", bytesOf("<BWFXML>\xe2", 9), true);
  file.append(xml.getData(), xml.getSize());
  // The RIFF size, as RF64 states it: in ds64, from the chunk's start.
  const auto riffSize = juce::ByteOrder::swapIfBigEndian((juce::uint64)(file.getSize() - 8));
  // Offset 20 is the 12-byte header plus the ds64 chunk's 8-byte header, so the first 64-bit field
  // of ds64 receives the size.
  file.copyFrom(&riffSize, 20, 8);

  const auto read = ImpulseResponseFile::fromBytes("long.wav", file.getData(), file.getSize());
  ASSERT_EQ(read->getImpulse().channels.size(), 1u);
  ASSERT_EQ(read->getImpulse().length(), samples.size());
  for (size_t n = 0; n < samples.size(); ++n)
    EXPECT_NEAR(read->getImpulse().channels[0][n], samples[n], 1e-4) << n;
}

// The file is read and then deleted, and the getters still answer afterwards, so the impulse and
// the compressed bytes are held in memory.
TEST(ImpulseResponseFile, ReadsFromDiskAndKeepsTheIrWhenTheFileIsGone)
{
  juce::TemporaryFile folder;
  ASSERT_TRUE(folder.getFile().createDirectory());
  const auto dir = folder.getFile();
  const auto missing = dir.getChildFile("gone.wav");
  try
  {
    // A missing file is refused with the bare file name, not the full path.
    ImpulseResponseFile::fromFile(missing);
    FAIL() << "a missing file was taken";
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    EXPECT_STREQ(e.what(), "gone.wav: file not found");
  }

  juce::AiffAudioFormat aiff;
  const auto written = cabinetLike(44100.0, 2);
  const auto bytes = encode(aiff, written, 24);
  const auto path = dir.getChildFile("Green 212.aif");
  ASSERT_TRUE(path.replaceWithData(bytes.getData(), bytes.getSize()));
  const auto file = ImpulseResponseFile::fromFile(path);
  ASSERT_TRUE(path.deleteFile());
  EXPECT_EQ(file->getFileName(), "Green 212.aif");
  EXPECT_EQ(file->getDisplayName(), "Green 212");
  EXPECT_EQ(file->getImpulse().length(), written.length());
  EXPECT_EQ(unzip(file->getCompressedBytes()), bytes);

  // Too large is refused before it is read (a sparse file: nothing is written).
  const auto huge = dir.getChildFile("huge.wav");
  ASSERT_TRUE(huge.create());
  // resize_file extends the file without writing data, so the size check must refuse it from its
  // length alone.
  std::filesystem::resize_file(huge.getFullPathName().toStdString(), ImpulseResponseFile::maxFileBytes + 1);
  try
  {
    ImpulseResponseFile::fromFile(huge);
    FAIL() << "a file over the limit was taken";
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    // One byte over the limit still rounds to 64.0 MB in the message.
    EXPECT_STREQ(e.what(), "huge.wav: too large (64.0 MB; the limit is 64.0 MB)");
  }
  dir.deleteRecursively();
}
} // namespace
