/*
 * Runs the built gravelhorn executable as a separate process and checks its exit status, its exact
 * stdout and stderr text, and the files it leaves behind. The Cli fixture gives each test a fresh
 * temporary folder. Its run method sends the command through the shell with every word quoted,
 * then reads the redirected output back. Helpers write small PCM or float WAV files, insert extra
 * RIFF chunks, and read WAV output back as doubles. A hand-written FIR supplies expected samples
 * without using the engine. Most tests finish by calling produced, so any stray or half-written
 * file makes them fail.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// GRAVELHORN_SOURCE_DIR must be defined when this file is compiled, and it must point at the
// source tree that holds tests/data.
const fs::path kData = fs::path(GRAVELHORN_SOURCE_DIR) / "tests" / "data";

// The outcome of one CLI invocation, as returned by Cli::run.
struct Result
{
  // The process exit code, or -1 when the shell did not exit normally, for example when it was
  // killed by a signal.
  int status;
  std::string out;
  std::string err;
};

// Returns the file's raw bytes; if the file cannot be opened, nothing is streamed and the result
// is an empty string, so a missing output compares as "".
std::string slurp(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wraps a word in POSIX shell single quotes so spaces and metacharacters reach the program
// unchanged. An embedded quote closes the quoting, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'.
std::string quote(const std::string& word)
{
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Decoded audio, indexed samples[channel][frame]; 16-bit values are scaled by 1/32768, and float
// samples are kept as stored.
struct WavData
{
  int channels = 0;
  int rate = 0;
  int format = 0; // 1 PCM, 3 IEEE float
  int bits = 0;
  std::vector<std::vector<double>> samples;
};

// Minimal RIFF reader for 16-bit PCM and 32-bit float files.
WavData read_wav(const fs::path& path)
{
  // Reads the whole file, then walks the chunks from byte 12, just past the "RIFF", size and
  // "WAVE" words. The u16 and u32 lambdas read little-endian values, as RIFF stores them.
  const std::string bytes = slurp(path);
  WavData wav;
  auto u16 = [&](size_t at)
  { return static_cast<int>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at)
  { return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16; };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  // Stops once fewer than 8 bytes remain, so a chunk header is never read past the end.
  for (size_t at = 12; at + 8 <= bytes.size();)
  {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = u32(at + 4);
    if (id == "fmt ")
    {
      // Offsets into the fmt body, 8 bytes after the chunk id: format tag at 0, channels at 2,
      // sample rate at 4, bits per sample at 14.
      wav.format = u16(at + 8);
      wav.channels = u16(at + 10);
      wav.rate = static_cast<int>(u32(at + 12));
      wav.bits = u16(at + 22);
      // The sub-format starts 24 bytes into the fmt body, which is at + 8 + 24 = at + 32.
      if (wav.format == 0xFFFE) // extensible: the sub-format's first two bytes hold the real tag
        wav.format = u16(at + 32);
    }
    else if (id == "data")
    {
      // Bytes per interleaved frame, for example 2 channels of 16 bits give 4; a trailing partial
      // frame is dropped by the division below.
      const size_t frame_bytes = static_cast<size_t>(wav.channels) * wav.bits / 8;
      const size_t frames = size / frame_bytes;
      wav.samples.assign(wav.channels, std::vector<double>(frames));
      for (size_t t = 0; t < frames; ++t)
        for (int c = 0; c < wav.channels; ++c)
        {
          // Frame t starts t * frame_bytes into the data, and channel c lies c sample-widths into
          // that frame.
          const size_t p = at + 8 + t * frame_bytes + c * wav.bits / 8;
          // Only 16 bits are decoded as integers; any other width is read as a 32-bit float bit
          // pattern.
          if (wav.bits == 16)
            wav.samples[c][t] = static_cast<int16_t>(u16(p)) / 32768.0;
          else
          {
            const uint32_t raw = u32(p);
            float f;
            std::memcpy(&f, &raw, 4);
            wav.samples[c][t] = f;
          }
        }
    }
    // RIFF pads chunks with an odd length to an even size, so the next header lies one byte
    // further on.
    at += 8 + size + (size & 1);
  }
  return wav;
}

// A WAV file's header: `format` 1 for integer PCM, 3 for IEEE float.
std::ofstream open_wav(const fs::path& path, int format, int channels, int rate, int bits,
                       uint32_t data_bytes)
{
  // Writes the canonical 44-byte header and returns the stream open after it, so the caller
  // appends the sample data. The put lambda copies the low `size` bytes of the value from memory,
  // which gives little-endian order on a little-endian host.
  std::ofstream out(path, std::ios::binary);
  auto put = [&](uint32_t value, int size) { out.write(reinterpret_cast<const char*>(&value), size); };
  const uint32_t frame_bytes = static_cast<uint32_t>(channels * bits / 8);
  out << "RIFF";
  // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk, 8
  // for the data header, and then the data.
  put(36 + data_bytes, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(static_cast<uint32_t>(format), 2);
  put(static_cast<uint32_t>(channels), 2);
  put(static_cast<uint32_t>(rate), 4);
  // Byte rate and block align come from the frame size. Mono 16-bit at 48000 Hz gives frame_bytes
  // 2 and 96000 bytes per second.
  put(static_cast<uint32_t>(rate) * frame_bytes, 4);
  put(frame_bytes, 2);
  put(static_cast<uint32_t>(bits), 2);
  out << "data";
  put(data_bytes, 4);
  return out;
}

// All channels must have the length of channel 0. A nonzero claimed_frames makes the header state
// that many frames while only the real ones are written, which produces a deliberately truncated
// file.
void write_pcm16(const fs::path& path, int rate, const std::vector<std::vector<double>>& channels,
                 uint32_t claimed_frames = 0)
{
  const uint32_t frames = static_cast<uint32_t>(channels[0].size());
  const int count = static_cast<int>(channels.size());
  std::ofstream out =
      open_wav(path, 1, count, rate, 16, (claimed_frames ? claimed_frames : frames) * count * 2);
  for (uint32_t t = 0; t < frames; ++t)
    for (const auto& channel : channels)
    {
      // Scales by 32767 and truncates, but read_wav divides by 32768. 0.5 becomes 16383 and reads
      // back as about 0.49997, so tests compare against read-back input rather than the literal
      // values.
      const int16_t sample = static_cast<int16_t>(channel[t] * 32767);
      out.write(reinterpret_cast<const char*>(&sample), 2);
    }
}

// A mono WAV of 64-bit floats.
void write_float64(const fs::path& path, int rate, const std::vector<double>& samples)
{
  // The header says format 3 with 64 bits, a float width that the CLI is expected to reject.
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 8);
  std::ofstream out = open_wav(path, 3, 1, rate, 64, data_bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(data_bytes));
}

// The WAV at path with a chunk inserted after its 12-byte header, the RIFF size grown by it; a chunk may
// state a length other than the bytes it holds.
void insert_chunk(const fs::path& path, const std::string& type, const std::string& body, uint32_t stated)
{
  // The length field is written little-endian from `stated`, independent of the body, so a chunk
  // can claim more bytes than it holds.
  std::string bytes = slurp(path);
  std::string chunk = type;
  for (int i = 0; i < 4; ++i)
    chunk += static_cast<char>((stated >> (8 * i)) & 0xff);
  chunk += body;
  // An odd body gets one pad byte so the chunks after it stay at even offsets; the pad is not
  // counted in the stated length.
  if (body.size() % 2 == 1)
    chunk += '\0';
  // Offset 12 puts the new chunk before fmt, so a reader has to step over it before reaching the
  // format and samples.
  bytes.insert(12, chunk);
  // The RIFF size is recomputed as the new file length minus the 8 bytes of "RIFF" and the size
  // field itself.
  const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i)
    bytes[4 + (size_t)i] = static_cast<char>((riff >> (8 * i)) & 0xff);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Fixture that gives each test its own working folder, which run, write_file and produced all use.
class Cli : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Including the process id and test name keeps concurrent test processes and separate tests
    // from sharing a folder.
    dir = fs::temp_directory_path() / ("gravelhorn_cli_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left under the same name before the folder is recreated empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Builds one shell command line from the quoted executable path and arguments. Stdout and stderr
  // are redirected into files in dir and read back after the process ends.
  Result run(const std::vector<std::string>& args)
  {
    std::string command = quote(GRAVELHORN_CLI);
    for (const auto& arg : args)
      command += " " + quote(arg);
    command += " >" + quote((dir / "stdout.txt").string()) + " 2>" + quote((dir / "stderr.txt").string());
    // std::system returns a wait status; only a normal exit yields a usable exit code, and a shell
    // that cannot find the binary exits with 127.
    const int raw = std::system(command.c_str());
    Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stdout.txt"),
                  slurp(dir / "stderr.txt")};
    // The capture files are deleted so that produced() sees only what the CLI itself wrote.
    fs::remove(dir / "stdout.txt");
    fs::remove(dir / "stderr.txt");
    return result;
  }

  // Returns the full path, so callers can pass it straight to a command.
  fs::path write_file(const std::string& name, const std::string& text)
  {
    std::ofstream(dir / name, std::ios::binary) << text;
    return dir / name;
  }

  // Files in the work folder other than the given inputs: outputs and any leftovers.
  std::vector<std::string> produced(const std::vector<std::string>& inputs)
  {
    // Lists only the top level of dir, so files inside subfolders are not reported.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
    {
      const std::string name = entry.path().filename().string();
      if (std::find(inputs.begin(), inputs.end(), name) == inputs.end())
        names.push_back(name);
    }
    return names;
  }

  // Set by SetUp before each test and removed with its contents by TearDown.
  fs::path dir;
};

// The FIR of tests/data/linear_fir.nam, computed independently of the engine.
std::vector<double> reference_fir(const std::vector<double>& x)
{
  // The four taps and the 0.01 starting sum stand for the model's weights and bias; together they
  // make the 5 weights that model info reports.
  const double taps[] = {0.5, 0.25, -0.125, 0.0625};
  std::vector<double> y(x.size());
  for (size_t t = 0; t < x.size(); ++t)
  {
    double sum = 0.01;
    // k <= t treats samples before the start as zero. That gives y[0] = 0.01 + 0.5*x[0] and y[1] =
    // 0.01 + 0.5*x[1] + 0.25*x[0].
    for (size_t k = 0; k < 4 && k <= t; ++k)
      sum += taps[k] * static_cast<float>(x[t - k]);
    y[t] = sum;
  }
  return y;
}
} // namespace

TEST_F(Cli, runFiltersTheWavInAnyBlockSize)
{
  const WavData input = read_wav(kData / "guitar_like_2s.wav");
  ASSERT_EQ(input.channels, 1);
  // The reference comes from the decoded input, so every run below must match it frame for frame.
  const std::vector<double> expected = reference_fir(input.samples[0]);
  // Covers the default, a size that divides nothing evenly, one frame per block, and the largest
  // allowed block. The fast-tanh case should leave a linear model's output unchanged.
  for (const std::vector<std::string> options : {std::vector<std::string>{},
                                                 {"--block", "100"},
                                                 {"--block", "1"},
                                                 {"--block", "65536"},
                                                 {"--fast-tanh", "on", "--block", "333"}})
  {
    std::vector<std::string> args = {"model", "run", (kData / "linear_fir.nam").string(),
                                     (kData / "guitar_like_2s.wav").string(), (dir / "out.wav").string()};
    args.insert(args.end(), options.begin(), options.end());
    const Result result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const WavData output = read_wav(dir / "out.wav");
    // Whatever the input's format, the output is expected as 32-bit IEEE float at the model's
    // 48000 Hz.
    EXPECT_EQ(output.format, 3);
    EXPECT_EQ(output.bits, 32);
    EXPECT_EQ(output.rate, 48000);
    ASSERT_EQ(output.channels, 1);
    ASSERT_EQ(output.samples[0].size(), expected.size());
    for (size_t t = 0; t < expected.size(); ++t)
      ASSERT_NEAR(output.samples[0][t], expected[t], 1e-6)
          << "frame " << t << " with " << options.size() << " option words";
    // Only the requested output may remain, so any temporary file left after a successful run
    // fails here. Each iteration overwrites the same out.wav.
    EXPECT_EQ(produced({}), std::vector<std::string>{"out.wav"});
  }
}

// Metadata the framework's reader would misread (here XML that ends inside a character, which it decodes
// a byte past its buffer) is passed over: the samples come out as from the file without it.
TEST_F(Cli, runPassesOverAWavsMetadata)
{
  fs::copy_file(kData / "guitar_like_2s.wav", dir / "tagged.wav");
  // The stated length 9 is the body's exact byte count, so the chunk is well formed by RIFF rules
  // and insert_chunk adds one pad byte.
  insert_chunk(dir / "tagged.wav", "iXML", "<BWFXML>\xe2", 9);
  const std::string fir = (kData / "linear_fir.nam").string();
  // The untouched input is run first to get the output that the tagged run must reproduce.
  ASSERT_EQ(run({"model", "run", fir, (kData / "guitar_like_2s.wav").string(), (dir / "plain_out.wav").string()}).status, 0);
  const Result result = run({"model", "run", fir, (dir / "tagged.wav").string(), (dir / "tagged_out.wav").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  // The comparison is byte for byte on the whole output file, header included.
  EXPECT_EQ(slurp(dir / "tagged_out.wav"), slurp(dir / "plain_out.wav"));
}

TEST_F(Cli, outputKeepsTheInputRateAndModelsWithoutRateRun)
{
  nlohmann::json model = nlohmann::json::parse(slurp(kData / "linear_fir.nam"));
  // With the rate removed from the model, the output has to take its rate from the 44100 Hz input.
  model.erase("sample_rate");
  model["config"]["out_channels"] = 2;
  write_file("stereo_out.nam", model.dump());
  write_pcm16(dir / "in.wav", 44100, {{0.5, -0.25, 0.0, 0.125, 0.25}});
  const Result result = run({"model", "run", (dir / "stereo_out.nam").string(), (dir / "in.wav").string(),
                             (dir / "out.wav").string(), "--block", "2"});
  ASSERT_EQ(result.status, 0) << result.err;
  const WavData output = read_wav(dir / "out.wav");
  EXPECT_EQ(output.rate, 44100);
  ASSERT_EQ(output.channels, 2);
  // Expected values come from the re-read input, because 16-bit quantisation has already changed
  // the literal samples.
  const std::vector<double> expected = reference_fir(read_wav(dir / "in.wav").samples[0]);
  for (size_t t = 0; t < expected.size(); ++t)
  {
    EXPECT_NEAR(output.samples[0][t], expected[t], 1e-6);
    // The second output channel must be exactly zero in every frame, not merely close to it.
    EXPECT_EQ(output.samples[1][t], 0.0);
  }
}

TEST_F(Cli, infoDescribesTheModel)
{
  const Result text = run({"model", "info", (kData / "linear_fir.nam").string()});
  ASSERT_EQ(text.status, 0) << text.err;
  // Each field label is padded to the same column, so each line is matched in full, trailing
  // newline included.
  for (const char* line :
       {"version:              0.7.0\n", "architecture:         Linear\n", "expected sample rate: 48000 Hz\n",
        "weights:              5\n", "input channels:       1\n", "output channels:      1\n",
        "prewarm samples:      0\n", "loudness:             -18.5 dB\n", "input level:          12 dBu\n",
        "output level:         not given\n", "name:                 not given\n",
        "date:                 not given\n", "test ESR:             not given\n"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "in:\n" << text.out;
  // A model that is not slimmable has no size-breakpoint line at all in text form, whereas the
  // JSON form still carries the key as null.
  EXPECT_EQ(text.out.find("size breakpoints"), std::string::npos);

  const Result json = run({"model", "info", "--json", (kData / "linear_fir.nam").string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = nlohmann::json::parse(json.out);
  // The JSON must equal this object exactly: no extra keys, and null for every field the model
  // leaves out.
  EXPECT_EQ(parsed, (nlohmann::json{{"version", "0.7.0"},
                                    {"architecture", "Linear"},
                                    {"expected_sample_rate", 48000.0},
                                    {"weight_count", 5},
                                    {"input_channels", 1},
                                    {"output_channels", 1},
                                    {"prewarm_samples", 0},
                                    {"loudness", -18.5},
                                    {"input_level_dbu", 12.0},
                                    {"output_level_dbu", nullptr},
                                    {"slimmable_size_breakpoints", nullptr},
                                    {"name", nullptr},
                                    {"date", nullptr},
                                    {"test_esr", nullptr}}));
}

TEST_F(Cli, infoShowsACapturesNameDateAndTestEsrAndNotGivenWhenMalformed)
{
  nlohmann::json model = nlohmann::json::parse(slurp(kData / "linear_fir.nam"));
  model["metadata"]["name"] = "My Fuzz";
  // A date object with all six fields is printed as one zero-padded string, for example month 3 as
  // 03 and minute 5 as 05.
  model["metadata"]["date"] = {{"year", 2026}, {"month", 3},  {"day", 9},
                               {"hour", 7},    {"minute", 5}, {"second", 1}};
  model["metadata"]["test_esr"] = 0.0125;
  const std::string captured = write_file("captured.nam", model.dump()).string();
  // Each field is broken on its own: a number for the name, a date missing its seconds, and a
  // string for the ESR.
  model["metadata"]["name"] = 12;
  model["metadata"]["date"].erase("second");
  model["metadata"]["test_esr"] = "low";
  const std::string malformed = write_file("malformed.nam", model.dump()).string();

  const Result text = run({"model", "info", captured});
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* line : {"name:                 My Fuzz\n", "date:                 2026-03-09 07:05:01\n",
                           "test ESR:             0.0125\n", "loudness:             -18.5 dB\n"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "in:\n" << text.out;
  const auto parsed = nlohmann::json::parse(run({"model", "info", "--json", captured}).out);
  EXPECT_EQ(parsed["name"], "My Fuzz");
  EXPECT_EQ(parsed["date"], "2026-03-09 07:05:01");
  EXPECT_EQ(parsed["test_esr"], 0.0125);

  const Result plain = run({"model", "info", malformed});
  // Malformed metadata fields do not make info fail; each one is reported as not given.
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* line : {"name:                 not given\n", "date:                 not given\n",
                           "test ESR:             not given\n"})
    EXPECT_NE(plain.out.find(line), std::string::npos) << line << "in:\n" << plain.out;
  const auto bare = nlohmann::json::parse(run({"model", "info", "--json", malformed}).out);
  for (const char* key : {"name", "date", "test_esr"})
    EXPECT_TRUE(bare.contains(key) && bare[key].is_null()) << key;
}

// One rule for every command: 2 when the command line is wrong whatever the files hold, 1 when a file
// is missing, unreadable, invalid or unsuited, or an output cannot be written. Either way the error is
// one line that starts with what it is about, and nothing is written.
TEST_F(Cli, everyFailureExitsWithItsKindAndOneLineAndWritesNothing)
{
  const std::string fir = (kData / "linear_fir.nam").string();
  const std::string wav = (kData / "guitar_like_2s.wav").string();
  const std::string out = (dir / "out.wav").string();
  nlohmann::json model = nlohmann::json::parse(slurp(kData / "linear_fir.nam"));
  // One weight more than the architecture uses, so the model should fail to build.
  model["weights"].push_back(1.0);
  const std::string wrong_weights = write_file("wrong_weights.nam", model.dump()).string();
  model = nlohmann::json::parse(slurp(kData / "linear_fir.nam"));
  model["version"] = "0.9.0";
  const std::string new_version = write_file("new_version.nam", model.dump()).string();
  // The first 60 bytes of a valid model end mid-document, which is expected to be reported as not
  // JSON.
  const std::string truncated_model = write_file("truncated.nam", slurp(fir).substr(0, 60)).string();
  // This is valid JSON but an array, which is reported differently from unparsable text.
  const std::string array_model = write_file("array.nam", "[1, 2, 3]").string();
  const std::string not_wav = write_file("text.wav", "this is not a wav file at all, just words").string();
  write_pcm16(dir / "stereo.wav", 48000, {{0.1, 0.2}, {0.3, 0.4}});
  write_pcm16(dir / "surround.wav", 48000, {{0.1}, {0.2}, {0.3}});
  // The header claims 48000 frames but holds 3, so the file looks truncated.
  write_pcm16(dir / "short.wav", 48000, {{0.1, 0.2, 0.3}}, 48000);
  write_pcm16(dir / "empty.wav", 48000, {{}});
  write_pcm16(dir / "empty_header.wav", 48000, {{0.1}});
  // Cutting the file to 20 bytes keeps "RIFF", the size, "WAVE" and the fmt chunk header, but none
  // of the fmt body.
  fs::resize_file(dir / "empty_header.wav", 20);
  write_float64(dir / "double.wav", 48000, {0.1, -0.2});
  // 300 channels of one frame each, beyond the 8 channels the tool accepts.
  write_pcm16(dir / "many.wav", 48000, std::vector<std::vector<double>>(300, std::vector<double>{0.1}));
  // A sampler chunk that claims 2 GB before the samples: the framework's reader would allocate that much;
  // hidden, it is passed over, and past it there is nothing.
  write_pcm16(dir / "huge_chunk.wav", 48000, {{0.1, 0.2}});
  // With an empty body and a stated length of 0x7fffffff, following the stated length jumps far
  // past the end of the file.
  insert_chunk(dir / "huge_chunk.wav", "smpl", "", 0x7fffffff);
  // Copies for the commands that would overwrite an input, should they ever fail to refuse.
  fs::copy_file(kData / "linear_fir.nam", dir / "m.nam");
  fs::copy_file(kData / "guitar_like_2s.wav", dir / "in.wav");
  // Every file the test itself created; produced(inputs) then reveals anything the CLI wrote.
  const std::vector<std::string> inputs = {
      "wrong_weights.nam", "new_version.nam", "truncated.nam", "array.nam", "text.wav",
      "stereo.wav",        "surround.wav",    "short.wav",     "empty.wav", "empty_header.wav",
      "double.wav",        "m.nam",           "in.wav",        "many.wav",  "huge_chunk.wav"};
  // The absolute path of a file in the work folder, so it can appear both in arguments and in
  // expected messages.
  const auto in = [&](const std::string& name) { return (dir / name).string(); };

  // Each case is a command line, its expected exit status, and the expected start of the single
  // error line.
  struct Case
  {
    std::vector<std::string> args;
    int status;
    std::string start; // of the line after "gravelhorn: "
  };
  // Options are checked before files are opened, so bad values such as --block 65537 give status 2
  // even with valid files. --size 0.5 on a Linear model gives status 1, because whether a model is
  // slimmable depends on the file.
  const std::vector<Case> cases = {
      // The command line alone is wrong.
      {{}, 2, "usage: gravelhorn"},
      {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
      {{"--verbose"}, 2, "unknown option --verbose"},
      {{"--version", "render"}, 2, "--version takes nothing after it"},
      {{"--help", "--help"}, 2, "--help takes nothing after it"},
      {{"profiles", "extra"}, 2, "usage: gravelhorn profiles"},
      {{"model"}, 2, "usage: gravelhorn model info"},
      {{"model", "inspect", fir}, 2, "unknown model command \"inspect\""},
      {{"model", "info", fir, "--json", "more"}, 2, "usage: gravelhorn model info"},
      {{"model", "run", fir, wav}, 2, "usage: gravelhorn model run"},
      {{"model", "run", fir, wav, out, "extra"}, 2, "usage: gravelhorn model run"},
      {{"model", "run", fir, wav, out, "--block", "0"}, 2, "--block must be a whole number"},
      {{"model", "run", fir, wav, out, "--block", "12x"}, 2, "--block must be a whole number"},
      {{"model", "run", fir, wav, out, "--block", "99999999999"}, 2, "--block must be a whole number"},
      {{"model", "run", fir, wav, out, "--block", "65537"},
       2,
       "--block must be a whole number from 1 to 65536 frames, not \"65537\""},
      {{"model", "run", fir, wav, out, "--block"}, 2, "option --block needs a value"},
      {{"model", "run", fir, wav, out, "--fast-tanh", "yes"}, 2, "--fast-tanh must be on or off"},
      {{"model", "run", fir, wav, out, "--speed", "2"}, 2, "unknown option --speed"},
      {{"model", "run", fir, wav, out, "--size", "1.5"},
       2,
       "--size must be a number from 0 to 1, not \"1.5\""},
      {{"model", "run", fir, wav, out, "--size", "nan"}, 2, "--size must be a number"},
      {{"model", "run", fir, wav, out, "--size", "0x1"}, 2, "--size must be a number"},
      {{"model", "run", fir, wav, out, "--block", "64", "--block", "32"}, 2, "option --block given twice"},
      {{"model", "run", in("m.nam"), in("in.wav"), in("m.nam")},
       2,
       in("m.nam") + ": is the same file as the input "},
      {{"render", wav}, 2, "usage: gravelhorn render"},
      {{"render", wav, out, "--param", "input=0x10"}, 2, "parameter input takes dB or a plain number"},
      {{"render", wav, out, "--param", "volume=3"}, 2, "unknown parameter \"volume\""},
      {{"render", wav, out, "--model-a", fir, "--param", "pedalAProfile=3"},
       2,
       "--model-a and --param pedalAProfile both choose what pedal A plays"},
      {{"render", wav, out, "--model-b", fir, "--param", "pedalBProfile=HOWL"},
       2,
       "--model-b and --param pedalBProfile both choose what pedal B plays"},
      {{"render", wav, out, "--cab", wav, "--param", "cabinet=2"},
       2,
       "--cab and --param cabinet both choose what the cabinet plays"},
      {{"render", wav, out, "--cab-as-is"}, 2, "--cab-as-is plays the --cab file at its own level"},
      {{"render", wav, out, "--param", "cabLevel=13"},
       2,
       "parameter cabLevel must be a number from -24 to 12 dB"},
      {{"render", in("in.wav"), in("in.wav")}, 2, in("in.wav") + ": is the same file as the input "},
      {{"render", wav, in("in.wav"), "--cab", in("in.wav")},
       2,
       in("in.wav") + ": is the same file as the input "},
      {{"render", wav, out, "--save-state", out}, 2, out + ": given as two outputs"},
      // A file is missing, unreadable, invalid or unsuited, or an output cannot be written.
      {{"model", "info", in("missing.nam")}, 1, "missing.nam: file not found"},
      {{"model", "info", wav}, 1, "guitar_like_2s.wav: not a model file (not JSON)"},
      {{"model", "info", array_model}, 1, "array.nam: not a model file (not a JSON object)"},
      {{"model", "info", truncated_model}, 1, "truncated.nam: not a model file (not JSON)"},
      {{"model", "run", in("missing.nam"), wav, out}, 1, "missing.nam: file not found"},
      {{"model", "run", array_model, wav, out}, 1, "array.nam: not a model file (not a JSON object)"},
      {{"model", "run", wrong_weights, wav, out},
       1,
       "wrong_weights.nam: the model does not build (Params vector"},
      {{"model", "run", new_version, wav, out},
       1,
       "new_version.nam: unsupported model file version \"0.9.0\""},
      {{"model", "run", fir, wav, out, "--size", "0.5"}, 1, "--size needs a slimmable model; Linear is not"},
      {{"model", "run", fir, in("missing.wav"), out}, 1, in("missing.wav") + ": file not found"},
      {{"model", "run", fir, not_wav, out}, 1, not_wav + ": not a readable WAV file"},
      {{"model", "run", fir, in("empty_header.wav"), out},
       1,
       in("empty_header.wav") + ": not a readable WAV file"},
      {{"model", "run", fir, in("double.wav"), out},
       1,
       in("double.wav") +
           ": not a readable WAV file (this tool reads 8-, 16-, 24- and 32-bit integer and 32-bit "
           "float WAV)"},
      {{"model", "run", fir, in("short.wav"), out}, 1, in("short.wav") + ": WAV file is truncated"},
      {{"model", "run", fir, in("empty.wav"), out}, 1, in("empty.wav") + ": WAV file holds no audio"},
      {{"model", "run", fir, in("many.wav"), out}, 1, in("many.wav") + ": has 300 channels; this tool reads up to 8"},
      {{"render", in("huge_chunk.wav"), out}, 1, in("huge_chunk.wav") + ": not a readable WAV file"},
      {{"model", "run", fir, in("stereo.wav"), out},
       1,
       in("stereo.wav") + ": has 2 channel(s) but the model takes 1"},
      {{"model", "run", fir, wav, in("no_such_dir/out.wav")},
       1,
       in("no_such_dir/out.wav") + ": cannot be written"},
      {{"model", "run", fir, wav, dir.string()}, 1, dir.string() + ": is a folder"},
      {{"render", in("missing.wav"), out}, 1, in("missing.wav") + ": file not found"},
      {{"render", in("empty.wav"), out}, 1, in("empty.wav") + ": WAV file holds no audio"},
      {{"render", in("surround.wav"), out}, 1, in("surround.wav") + ": has 3 channels"},
      {{"render", wav, out, "--model-a", in("missing.nam")}, 1, "pedal A: missing.nam: file not found"},
      {{"render", wav, out, "--model-b", not_wav}, 1, "pedal B: text.wav: not a model file (not JSON)"},
      {{"render", wav, out, "--cab", in("surround.wav")},
       1,
       "cabinet: surround.wav: has 3 channels; a cabinet takes mono or stereo"},
      {{"render", wav, out, "--state", in("missing.state")},
       1,
       in("missing.state") + ": state file not found"},
      {{"render", wav, out, "--state", wav}, 1, wav + ": not a GRAVELHORN state"},
      {{"render", wav, in("no_such_dir/out.wav")}, 1, in("no_such_dir/out.wav") + ": cannot be written"},
  };
  // Each case runs in the same folder, so an output left by an earlier case would fail every later
  // check.
  for (const auto& c : cases)
  {
    // The arguments joined with spaces, so a failure message shows which command line broke.
    std::string shown;
    for (const auto& a : c.args)
      shown += a + " ";
    const Result result = run(c.args);
    EXPECT_EQ(result.status, c.status) << shown << "\nstderr: " << result.err;
    // rfind with position 0 can match only at the start, which makes this a prefix test on stderr.
    EXPECT_EQ(result.err.rfind("gravelhorn: " + c.start, 0), 0u) << shown << "\nstderr: " << result.err;
    // Exactly one newline means the error is a single line, and no other diagnostics were printed.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1)
        << shown << "\nstderr: " << result.err;
    EXPECT_EQ(produced(inputs), std::vector<std::string>{}) << shown;
  }
}

TEST_F(Cli, failedRunLeavesAnExistingOutputUntouched)
{
  // An output that already exists must keep its content when the run fails partway, here because a
  // stereo input is given to a mono model.
  write_file("out.wav", "previous result");
  write_pcm16(dir / "stereo.wav", 48000, {{0.1}, {0.2}});
  const Result result = run({"model", "run", (kData / "linear_fir.nam").string(),
                             (dir / "stereo.wav").string(), (dir / "out.wav").string()});
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(slurp(dir / "out.wav"), "previous result");
  // Besides the input, only the old out.wav may remain, with no temporary file beside it.
  EXPECT_EQ(produced({"stereo.wav"}), std::vector<std::string>{"out.wav"});
}

// An output that is one of the inputs, under any name that leads to it, would destroy the input.
TEST_F(Cli, anOutputThatIsAnInputIsRefusedAndEveryFileStaysAsItWas)
{
  write_pcm16(dir / "in.wav", 48000, {{0.5, -0.25, 0.125}});
  fs::copy_file(kData / "linear_fir.nam", dir / "m.nam");
  write_file("song.state", "a state");
  // A relative symlink that is resolved inside dir. Together with the hard link, the directory
  // symlink and sub/.., it gives several other names for in.wav.
  fs::create_symlink("in.wav", dir / "link.wav");
  fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
  fs::create_directory_symlink(dir, dir / "here");
  fs::create_directory(dir / "sub");
  const std::vector<std::string> files = {"in.wav",   "m.nam", "song.state", "link.wav",
                                          "hard.wav", "here",  "sub"};
  // A snapshot of every real input, compared after each case to prove nothing was overwritten.
  const std::string before = slurp(dir / "in.wav") + slurp(dir / "m.nam") + slurp(dir / "song.state");
  const auto at = [&](const std::string& name) { return (dir / name).string(); };

  // Covers an output naming an input through a symlink, a hard link, a ".." path or a linked
  // folder. It also covers a saved state equal to the loaded state, and an output equal to a
  // model, whether that model is pedal A or pedal B.
  const std::vector<std::vector<std::string>> cases = {
      {"render", at("in.wav"), at("in.wav")},
      {"render", at("in.wav"), at("link.wav")},
      {"render", at("link.wav"), at("in.wav")},
      {"render", at("in.wav"), at("hard.wav")},
      {"render", at("in.wav"), at("sub/../in.wav")},
      {"render", at("in.wav"), at("here/in.wav")},
      {"render", at("in.wav"), at("out.wav"), "--state", at("song.state"), "--save-state", at("song.state")},
      {"render", at("in.wav"), at("m.nam"), "--model-a", at("m.nam")},
      {"render", at("in.wav"), at("out.wav"), "--model-b", at("m.nam"), "--save-state", at("m.nam")},
      {"model", "run", at("m.nam"), at("in.wav"), at("in.wav")},
      {"model", "run", at("m.nam"), at("in.wav"), at("link.wav")},
      {"model", "run", at("m.nam"), at("hard.wav"), at("in.wav")},
      {"model", "run", at("m.nam"), at("in.wav"), at("m.nam")},
  };
  for (const auto& args : cases)
  {
    std::string shown;
    for (const auto& a : args)
      shown += a + " ";
    const Result result = run(args);
    // Every alias is refused as a usage error, status 2, before any file is touched.
    EXPECT_EQ(result.status, 2) << shown << "\nstderr: " << result.err;
    EXPECT_NE(result.err.find(": is the same file as the input "), std::string::npos) << shown << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(slurp(dir / "in.wav") + slurp(dir / "m.nam") + slurp(dir / "song.state"), before) << shown;
    // The link itself must survive, not be replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav")) << shown;
    EXPECT_EQ(produced(files), std::vector<std::string>{}) << shown;
  }
}

// Replacing an output through a symbolic link replaces the file it names; the link stays.
TEST_F(Cli, anOutputLinkKeepsItsLinkAndReplacesTheFileItNames)
{
  write_file("take1.wav", "previous take");
  // The output path given to the CLI is the link; take1.wav is the file it names.
  fs::create_symlink("take1.wav", dir / "latest.wav");
  const Result result = run({"model", "run", (kData / "linear_fir.nam").string(),
                             (kData / "guitar_like_2s.wav").string(), (dir / "latest.wav").string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::is_symlink(dir / "latest.wav"));
  // The target now holds audio with as many frames as the input, so the write went through the
  // link.
  EXPECT_EQ(read_wav(dir / "take1.wav").samples.at(0).size(),
            read_wav(kData / "guitar_like_2s.wav").samples[0].size());
  // The output keeps its link and no temporary file is left next to it.
  EXPECT_EQ(produced({}), (std::vector<std::string>{"latest.wav", "take1.wav"}));
}

// Stopped in the middle (Ctrl-C), a render leaves neither its half-written output nor its state behind,
// and the outputs of an earlier run stay as they were.
TEST_F(Cli, anInterruptedRenderLeavesNoPartialFilesAndKeepsEarlierOutputs)
{
  // Four seconds in one-frame blocks: long enough to be caught while writing.
  std::vector<double> tone(4 * 48000);
  // A stereo sine of 4 * 48000 frames, rendered one frame per block so that writing lasts long
  // enough to be interrupted.
  for (size_t t = 0; t < tone.size(); ++t)
    tone[t] = 0.3 * std::sin(0.05 * static_cast<double>(t));
  write_pcm16(dir / "in.wav", 48000, {tone, tone});
  write_file("out.wav", "earlier render");
  write_file("song.state", "earlier state");
  // GRAVELHORN_CLI is both argv[0] and the path given to execv, which searches no PATH, so it must
  // be a usable path.
  const std::vector<std::string> args = {GRAVELHORN_CLI,
                                         "render",
                                         (dir / "in.wav").string(),
                                         (dir / "out.wav").string(),
                                         "--block",
                                         "1",
                                         "--save-state",
                                         (dir / "song.state").string()};

  // fork and exec instead of std::system, so the SIGINT goes to the CLI process itself rather than
  // to a shell around it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    std::vector<char*> argv;
    for (const auto& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    // execv expects an argv array that ends with a null pointer.
    argv.push_back(nullptr);
    ::signal(SIGINT, SIG_DFL); // a background test run may have inherited it ignored
    ::freopen("/dev/null", "w", stderr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Both outputs are being written once both temporary files exist.
  int partials = 0;
  int status = 0;
  // Polls about every millisecond, up to 30000 times. It stops once two ".partial" files exist, or
  // once waitpid with WNOHANG reports that the child has ended.
  for (int waited = 0; waited < 30000 && partials < 2 && ::waitpid(child, &status, WNOHANG) == 0; waited += 1)
  {
    partials = 0;
    for (const auto& entry : fs::directory_iterator(dir))
      partials += entry.path().filename().string().find(".partial") != std::string::npos ? 1 : 0;
    if (partials < 2)
      ::usleep(1000);
  }
  // Fails the test if the child finished, or never opened both temporary outputs, before the
  // signal could be sent.
  ASSERT_EQ(partials, 2) << "the render ended or never started writing";
  ASSERT_EQ(::kill(child, SIGINT), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must die of SIGINT itself; a normal exit, even with a nonzero status, fails this
  // check.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(slurp(dir / "out.wav"), "earlier render");
  EXPECT_EQ(slurp(dir / "song.state"), "earlier state");
  // Only the earlier out.wav and song.state may remain, both unchanged, with no .partial file left
  // over.
  EXPECT_EQ(produced({"in.wav"}), (std::vector<std::string>{"out.wav", "song.state"}));
}

// Samples over full scale are kept as they are, and the run says how far over they went.
TEST_F(Cli, runWarnsOfSamplesOverFullScaleAndKeepsThemUnclipped)
{
  // A receptive field of 1, one weight of 4.0 and no bias make the model compute y = 4x.
  write_file("four.nam",
             "{\"version\": \"0.7.0\", \"architecture\": \"Linear\", \"config\": {\"receptive_field\": 1, "
             "\"bias\": false}, \"weights\": [4.0], \"sample_rate\": 48000}");
  write_pcm16(dir / "in.wav", 48000, {{0.5, -0.3, 0.1, 0.2, -0.5}});
  const std::string out = (dir / "out.wav").string();
  const Result result = run({"model", "run", (dir / "four.nam").string(), (dir / "in.wav").string(), out});
  ASSERT_EQ(result.status, 0) << result.err;
  // Compared against the re-read input, since 16-bit storage already shifted the values slightly.
  const std::vector<double> x = read_wav(dir / "in.wav").samples[0];
  const std::vector<double> y = read_wav(dir / "out.wav").samples[0];
  ASSERT_EQ(y.size(), x.size());
  for (size_t t = 0; t < x.size(); ++t)
    EXPECT_NEAR(y[t], 4.0 * x[t], 1e-6);
  // Peak 4 * 16383 / 32768, just under +6.0206 dBFS; three samples beyond 1.
  EXPECT_EQ(result.err,
            "gravelhorn: warning: " + out +
                " peaks at +6.0 dBFS, with 3 samples over 0 dBFS (written unclipped, as float)\n");
}

TEST_F(Cli, sizeSelectsASubmodelOfASlimmableModel)
{
  const Result info = run({"model", "info", "--json", (kData / "container_two_gains.nam").string()});
  ASSERT_EQ(info.status, 0) << info.err;
  // The container model has one breakpoint, 0.5, which splits the size range into two submodels.
  EXPECT_EQ(nlohmann::json::parse(info.out)["slimmable_size_breakpoints"], nlohmann::json::array({0.5}));
  const Result text = run({"model", "info", (kData / "container_two_gains.nam").string()});
  EXPECT_NE(text.out.find("size breakpoints:     0.5\n"), std::string::npos) << text.out;

  write_pcm16(dir / "in.wav", 48000, {{0.25, -0.5, 0.125}});
  // The expected values come from the re-read input; for example, 0.25 is stored as 8191 and reads
  // back as about 0.24997.
  const std::vector<double> x = read_wav(dir / "in.wav").samples[0];
  struct Case
  {
    std::vector<std::string> size;
    double gain;
  };
  // A size below 0.5, such as 0 or 0.49, selects the gain-0.5 submodel. A size of 0.5 or more
  // selects gain 2.0, and leaving --size out gives the full size.
  for (const Case& c : {Case{{}, 2.0}, Case{{"--size", "0"}, 0.5}, Case{{"--size", "0.49"}, 0.5},
                        Case{{"--size", "0.5"}, 2.0}, Case{{"--size", "1"}, 2.0}})
  {
    std::vector<std::string> args = {"model", "run", (kData / "container_two_gains.nam").string(),
                                     (dir / "in.wav").string(), (dir / "out.wav").string()};
    args.insert(args.end(), c.size.begin(), c.size.end());
    const Result result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const WavData output = read_wav(dir / "out.wav");
    ASSERT_EQ(output.samples.size(), 1u);
    ASSERT_EQ(output.samples[0].size(), x.size());
    for (size_t t = 0; t < x.size(); ++t)
      EXPECT_NEAR(output.samples[0][t], c.gain * x[t], 1e-6) << (c.size.empty() ? "default" : c.size[1]);
  }
}

TEST_F(Cli, versionIsTheProjectVersion)
{
  const Result result = run({"--version"});
  EXPECT_EQ(result.status, 0);
  // GRAVELHORN_VERSION is a build-time macro; the output must be exactly the name, a space, the
  // version and a newline.
  EXPECT_EQ(result.out, std::string("gravelhorn ") + GRAVELHORN_VERSION + "\n");
  EXPECT_EQ(result.err, "");
}

// Each help names the command's usage and states every option of it, with the range of the numbers.
TEST_F(Cli, helpDescribesEveryCommandAndOption)
{
  struct Case
  {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
    std::vector<std::string> absent;
  };
  // mentions must appear in the help text and absent must not, which keeps each command's help
  // limited to that command.
  const std::vector<Case> cases = {
      {{"--help"},
       {"usage: gravelhorn COMMAND", "profiles", "cabinets", "render", "model info", "model run", "--version",
        "--man-page", "exit status", "bad usage"},
       {}},
      {{"-h"}, {"usage: gravelhorn COMMAND"}, {}},
      {{"--help", "model", "run"}, {"usage: gravelhorn model run"}, {"model info"}},
      {{"profiles", "--help"}, {"usage: gravelhorn profiles\n"}, {"options:"}},
      {{"cabinets", "--help"}, {"usage: gravelhorn cabinets\n", "cabinet=", "cabActive=on"}, {"options:"}},
      {{"render", "--help"},
       {"[--cab FILE] [--cab-as-is]", "--cab FILE", "at most 10 s long", "--cab-as-is", "cabLevel=-6dB",
        "7  VELVET 4x12"},
       {}},
      {{"model", "--help"},
       {"usage: gravelhorn model info FILE [--json]", "usage: gravelhorn model run"},
       {}},
      {{"model", "info", "--help"}, {"usage: gravelhorn model info FILE [--json]", "--json"}, {"model run"}},
      {{"model", "run", "-h"},
       {"usage: gravelhorn model run FILE IN.wav OUT.wav [--block N] [--fast-tanh on|off] [--size X]",
        "frames per processing block: 1 to 65536 frames (default 512)", "on or off (default off)",
        "--size X            size of a slimmable model, from its smallest to its full size: 0 to 1"},
       {"model info"}},
      // Asking for help runs nothing, whatever else is on the line.
      {{"model", "run", "missing.nam", "in.wav", "out.wav", "--block", "0", "--help"},
       {"usage: gravelhorn model run"},
       {}},
  };
  for (const auto& c : cases)
  {
    const Result result = run(c.args);
    // Help always exits 0 with nothing on stderr, even when the rest of the line holds a bad value
    // and missing files.
    EXPECT_EQ(result.status, 0) << c.args[0];
    EXPECT_EQ(result.err, "") << c.args[0];
    for (const auto& mention : c.mentions)
      EXPECT_NE(result.out.find(mention), std::string::npos) << mention << " missing from\n" << result.out;
    for (const auto& text : c.absent)
      EXPECT_EQ(result.out.find(text), std::string::npos) << text << " should not be in\n" << result.out;
  }
  // No help request may create any file in the work folder.
  EXPECT_EQ(produced({}), std::vector<std::string>{});
}

// The manual page is the help as roff: groff reads it without a warning, and it names every option
// of every command's help.
TEST_F(Cli, manualPageRendersAndNamesEveryOptionOfTheHelp)
{
  const Result page = run({"--man-page"});
  ASSERT_EQ(page.status, 0) << page.err;
  // The page must begin with the roff title macro; only the first 80 characters are shown on
  // failure.
  ASSERT_EQ(page.out.rfind(".TH GRAVELHORN 1 ", 0), 0u) << page.out.substr(0, 80);
  write_file("gravelhorn.1", page.out);
  // -ww turns on all groff warnings, so an empty warnings file proves the roff is clean. -P-cbou
  // asks the terminal driver for plain text without bold, underline or overstrike, so word
  // searches match.
  const std::string render = "groff -man -Tutf8 -ww -P-cbou " + quote((dir / "gravelhorn.1").string()) +
                             " >" + quote((dir / "page.txt").string()) + " 2>" +
                             quote((dir / "warnings.txt").string());
  ASSERT_EQ(std::system(render.c_str()), 0);
  EXPECT_EQ(slurp(dir / "warnings.txt"), "");
  const std::string text = slurp(dir / "page.txt");

  std::set<std::string> options;
  for (const auto& command : std::vector<std::vector<std::string>>{{"--help"},
                                                                   {"profiles", "--help"},
                                                                   {"cabinets", "--help"},
                                                                   {"render", "--help"},
                                                                   {"model", "--help"}})
  {
    const Result help = run(command);
    ASSERT_EQ(help.status, 0) << command[0];
    std::istringstream words(help.out);
    std::string word;
    // Collects option names from the help words. A word must start with "--" and a letter, and it
    // is cut at the first character that is not a lowercase letter or hyphen, so "--cab-as-is]"
    // gives "--cab-as-is". A word like "[--block" is skipped because it does not start with "--".
    while (words >> word)
      if (word.rfind("--", 0) == 0 && word.size() > 2 && std::isalpha(static_cast<unsigned char>(word[2])))
        options.insert(word.substr(0, word.find_first_not_of("-abcdefghijklmnopqrstuvwxyz", 2)));
  }
  // A floor of 10 options guards against the extraction silently finding nothing, which would make
  // the next loop pass trivially.
  EXPECT_GE(options.size(), 10u);
  for (const auto& option : options)
    EXPECT_NE(text.find(option), std::string::npos) << option << " is missing from the manual page";
  for (const auto& heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "EXIT STATUS"})
    EXPECT_NE(text.find(heading), std::string::npos) << heading;
  // This text is expected from the render parameter descriptions, so its absence means the
  // parameters were left out of the page.
  EXPECT_NE(text.find("-100 to 100 %"), std::string::npos) << "the parameters are missing";
}
