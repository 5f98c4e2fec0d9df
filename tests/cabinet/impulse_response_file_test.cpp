#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "plugin/cabinet/ImpulseResponseFile.h"
#include "tests/cabinet/impulse_files.h"

using namespace gravelhorn::testing;

namespace
{
juce::MemoryBlock unzip(const juce::MemoryBlock& packed)
{
  juce::MemoryInputStream in(packed, false);
  juce::GZIPDecompressorInputStream zip(&in, false);
  juce::MemoryOutputStream out;
  out.writeFromInputStream(zip, -1);
  return out.getMemoryBlock();
}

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
  const auto with = [](juce::AudioFormat& format, int bits)
  { return [&format, bits](const ImpulseResponse& ir) { return encode(format, ir, bits); }; };
  const auto plain32 = [](const ImpulseResponse& ir) { return plainWav(ir.channels, (int)ir.sampleRate, 32); };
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
    EXPECT_EQ(file->getOriginalSize(), bytes.getSize());
    EXPECT_EQ(unzip(file->getCompressedBytes()), bytes);
  }
}

TEST(ImpulseResponseFile, RefusesWhatCannotBeACabinetWithOneLineNamingTheFile)
{
  juce::WavAudioFormat wav;
  const auto mono = [](size_t frames, float value)
  { return std::vector<std::vector<float>>{std::vector<float>(frames, value)}; };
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
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const auto message = refusalOf("box.wav", c.bytes);
    EXPECT_EQ(message.rfind("box.wav: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }

  // The limits themselves are taken: ten seconds exactly, at the lowest and the highest rate.
  EXPECT_EQ(refusalOf("long.wav", plainWav(mono(80000, 0.5f), 8000, 8)), "(taken)");
  EXPECT_EQ(refusalOf("fast.wav", plainWav(mono(480, 0.5f), 384000, 16)), "(taken)");
}

// An AIFF may carry a loop-category chunk ("cate"); the framework's reader of it reads past the chunk's
// end, and past the file's when the chunk is shorter than its header. The cabinet has no use for it: such
// a file reads as the same file without it, whatever the chunk holds (the sanitizer builds replay the
// fuzzer's reproducer, where the old reader overran).
TEST(ImpulseResponseFile, AnAiffCategoryChunkIsPassedOver)
{
  juce::AiffAudioFormat aiff;
  const auto impulse = cabinetLike(48000.0, 2);
  const auto plain = encode(aiff, impulse, 16);
  const auto expected = ImpulseResponseFile::fromBytes("plain.aif", plain.getData(), plain.getSize());
  struct Case
  {
    const char* what;
    juce::MemoryBlock chunk;
  };
  const Case cases[] = {
      {"stating no length", juce::MemoryBlock("cate\0\0\0\0", 8)},
      {"ending inside a tag", juce::MemoryBlock("cate\0\0\0\x05\0\0\0\0R\0", 14)},
      {"a tag and a genre", juce::MemoryBlock("cate\0\0\0\x10xxxxRock/Blues\0\0", 24)},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The chunk goes right after the FORM header; the FORM's own size grows by it.
    juce::MemoryBlock bytes;
    bytes.append(plain.getData(), 12);
    bytes.append(c.chunk.getData(), c.chunk.getSize());
    bytes.append(static_cast<const char*>(plain.getData()) + 12, plain.getSize() - 12);
    const auto formSize = juce::ByteOrder::swapIfLittleEndian((juce::uint32)(bytes.getSize() - 8));
    bytes.copyFrom(&formSize, 4, 4);
    const auto read = ImpulseResponseFile::fromBytes("tagged.aif", bytes.getData(), bytes.getSize());
    ASSERT_EQ(read->getImpulse().channels, expected->getImpulse().channels);
    EXPECT_EQ(read->getImpulse().sampleRate, 48000.0);
  }
}

TEST(ImpulseResponseFile, ReadsFromDiskAndKeepsTheIrWhenTheFileIsGone)
{
  juce::TemporaryFile folder;
  ASSERT_TRUE(folder.getFile().createDirectory());
  const auto dir = folder.getFile();
  const auto missing = dir.getChildFile("gone.wav");
  try
  {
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
  std::filesystem::resize_file(huge.getFullPathName().toStdString(), ImpulseResponseFile::maxFileBytes + 1);
  try
  {
    ImpulseResponseFile::fromFile(huge);
    FAIL() << "a file over the limit was taken";
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    EXPECT_STREQ(e.what(), "huge.wav: too large (64.0 MB; the limit is 64.0 MB)");
  }
  dir.deleteRecursively();
}
} // namespace
