#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Channels = std::vector<std::vector<float>>;

struct Audio
{
  int rate = 0;
  int format = 0; // 1 integer PCM, 3 float
  int bits = 0;
  Channels channels;
};

std::string contents(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// 32-bit float WAV, or 16-bit PCM when pcm16 is set.
void writeWav(const fs::path& path, int rate, const Channels& channels, bool pcm16 = false)
{
  const uint32_t frames = static_cast<uint32_t>(channels[0].size());
  const uint32_t count = static_cast<uint32_t>(channels.size());
  const uint32_t bytesPerSample = pcm16 ? 2 : 4;
  const uint32_t dataBytes = frames * count * bytesPerSample;
  std::ofstream out(path, std::ios::binary);
  auto put = [&](uint32_t value, int size) { out.write(reinterpret_cast<const char*>(&value), size); };
  out << "RIFF";
  put(36 + dataBytes, 4);
  out << "WAVEfmt ";
  put(16, 4);
  put(pcm16 ? 1 : 3, 2);
  put(count, 2);
  put(static_cast<uint32_t>(rate), 4);
  put(static_cast<uint32_t>(rate) * count * bytesPerSample, 4);
  put(count * bytesPerSample, 2);
  put(bytesPerSample * 8, 2);
  out << "data";
  put(dataBytes, 4);
  for (uint32_t t = 0; t < frames; ++t)
    for (const auto& channel : channels)
    {
      if (pcm16)
        put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(channel[t] * 32767.0f))), 2);
      else
      {
        uint32_t raw;
        std::memcpy(&raw, &channel[t], 4);
        put(raw, 4);
      }
    }
}

// Reads the float files the tool writes (plain or extensible format tag).
Audio readFloatWav(const fs::path& path)
{
  const std::string bytes = contents(path);
  Audio audio;
  auto u16 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  int count = 0;
  for (size_t at = 12; at + 8 <= bytes.size();)
  {
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = u32(at + 4);
    if (id == "fmt ")
    {
      audio.format = static_cast<int>(u16(at + 8));
      count = static_cast<int>(u16(at + 10));
      audio.rate = static_cast<int>(u32(at + 12));
      audio.bits = static_cast<int>(u16(at + 22));
      if (audio.format == 0xFFFE)
        audio.format = static_cast<int>(u16(at + 32));
    }
    else if (id == "data" && count > 0 && audio.bits == 32)
    {
      const size_t frames = size / (4u * static_cast<size_t>(count));
      audio.channels.assign(static_cast<size_t>(count), std::vector<float>(frames));
      for (size_t t = 0; t < frames; ++t)
        for (int c = 0; c < count; ++c)
          std::memcpy(&audio.channels[static_cast<size_t>(c)][t], bytes.data() + at + 8 + (t * count + c) * 4,
                      4);
    }
    at += 8 + size + (size & 1);
  }
  return audio;
}

std::string quote(const std::string& word)
{
  std::string quoted = "'";
  for (char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A sine with a short loud 5 kHz burst in the middle: a misalignment by even one sample shows as a
// large difference, while the stage's high-passes barely touch it.
std::vector<float> testSignal(int rate, double seconds, double hz, double phase = 0.0)
{
  std::vector<float> s(static_cast<size_t>(rate * seconds));
  const size_t burstStart = s.size() / 2, burstLength = static_cast<size_t>(rate / 1000);
  for (size_t i = 0; i < s.size(); ++i)
  {
    const double t = static_cast<double>(i) / rate;
    const bool inBurst = i >= burstStart && i < burstStart + burstLength;
    const double burst = inBurst ? 0.4 * std::sin(6.283185307179586 * 5000.0 * t) : 0.0;
    s[i] = static_cast<float>(0.25 * std::sin(6.283185307179586 * hz * t + phase) + burst);
  }
  return s;
}

// Both pedals bypassed, every tone control flat, the gate off: the stage is a pass-through apart from
// the latency it reports and its 1 Hz and 20 Hz high-passes.
const std::vector<std::string> kTransparent = {
    "--param", "pedalABypass=on", "--param", "pedalBBypass=true", "--param", "gateActive=off",
    "--param", "highCut=0",       "--param", "tight=0",           "--param", "tone=0",
    "--param", "mid=0",           "--param", "input=0",           "--param", "output=0"};

class CliRender : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dir = fs::temp_directory_path() / ("gravelhorn_render_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The player's presets the tool finds are this test's own, never the machine's.
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  struct Result
  {
    int status;
    std::string out, err;
  };

  // prefix: words the tool is started through (another user's rights).
  Result run(const std::vector<std::string>& args, const std::string& prefix = "")
  {
    std::string command = prefix + quote(GRAVELHORN_CLI);
    for (const auto& arg : args)
      command += " " + quote(arg);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    command += " >" + quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, contents(out), contents(err)};
    fs::remove(out);
    fs::remove(err);
    return result;
  }

  Result render(const fs::path& in, const fs::path& out, std::vector<std::string> extra)
  {
    std::vector<std::string> args = {"render", in.string(), out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run(args);
  }

  fs::path dir;
};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more)
{
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// A refusal: one line on standard error, and none of the outputs written.
void expectOneLineAndNoOutputs(const std::string& err, const std::vector<fs::path>& outputs,
                               const std::string& label)
{
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << label << ": " << err;
  for (const auto& output : outputs)
    EXPECT_FALSE(fs::exists(output)) << label << " wrote " << output;
}

// A copy of a saved state with characters outside base64 in its first embedded file, the state's length
// unchanged.
void writeDamagedCopy(const fs::path& state, const fs::path& damaged)
{
  std::string bytes = contents(state);
  const auto data = bytes.find("data=\"");
  ASSERT_NE(data, std::string::npos);
  bytes.replace(data + 10, 8, "@@@@@@@@");
  std::ofstream(damaged, std::ios::binary) << bytes;
}
} // namespace

TEST_F(CliRender, outputLinesUpWithTheInputAtEveryRate)
{
  struct Case
  {
    int rate;
    int channels;
    int block;
  };
  // 44.1 and 96 kHz report 38 and 82 samples of latency; the output must still line up exactly.
  const Case cases[] = {{48000, 1, 512}, {44100, 2, 256}, {96000, 1, 1000}, {44100, 1, 4096}};
  for (const Case& c : cases)
  {
    Channels input;
    for (int ch = 0; ch < c.channels; ++ch)
      input.push_back(testSignal(c.rate, 0.5, 997.0, ch * 1.3));
    const fs::path in = dir / "in.wav", out = dir / "out.wav";
    writeWav(in, c.rate, input, true);
    const auto result = render(in, out, with(kTransparent, {"--block", std::to_string(c.block)}));
    ASSERT_EQ(result.status, 0) << result.err;
    const Audio audio = readFloatWav(out);
    EXPECT_EQ(audio.rate, c.rate);
    EXPECT_EQ(audio.format, 3);
    ASSERT_EQ(audio.channels.size(), static_cast<size_t>(c.channels));
    for (int ch = 0; ch < c.channels; ++ch)
    {
      const auto& got = audio.channels[static_cast<size_t>(ch)];
      ASSERT_EQ(got.size(), input[0].size()) << c.rate << " Hz";
      // The input was stored as 16-bit PCM. Past the high-passes' settling only their small phase
      // shift remains; one sample of misalignment would leave errors of about 0.25 in the burst.
      auto worstAtShift = [&](long shift)
      {
        double worst = 0.0;
        for (size_t i = static_cast<size_t>(c.rate / 10); i + 1 < got.size(); ++i)
          worst = std::max(
              worst, std::abs(static_cast<double>(got[static_cast<size_t>(static_cast<long>(i) + shift)]) -
                              std::round(input[static_cast<size_t>(ch)][i] * 32767.0) / 32767.0));
        return worst;
      };
      EXPECT_LT(worstAtShift(0), 0.02) << c.rate << " Hz, channel " << ch;
      EXPECT_GT(worstAtShift(1), 0.1) << c.rate << " Hz, channel " << ch;
      EXPECT_GT(worstAtShift(-1), 0.1) << c.rate << " Hz, channel " << ch;
    }
  }
}

TEST_F(CliRender, parametersTakeTheirOwnUnits)
{
  const fs::path in = dir / "in.wav", flat = dir / "flat.wav", quiet = dir / "quiet.wav";
  writeWav(in, 48000, {testSignal(48000, 0.3, 440.0)});
  ASSERT_EQ(render(in, flat, kTransparent).status, 0);
  const auto result = render(in, quiet, with(kTransparent, {"--param", "output=-12"}));
  ASSERT_EQ(result.status, 0) << result.err;
  const auto a = readFloatWav(flat).channels.at(0), b = readFloatWav(quiet).channels.at(0);
  ASSERT_EQ(a.size(), b.size());
  const double expected = std::pow(10.0, -0.6);
  for (size_t i = 4800; i < a.size(); i += 97)
    ASSERT_NEAR(b[i], a[i] * expected, 1e-4) << "sample " << i;

  // Profiles by name or index, switches in every spelling, and the active pedals change the sound.
  const fs::path driven = dir / "driven.wav";
  const auto drive = render(in, driven,
                            {"--param", "pedalAProfile=howl", "--param", "pedalBProfile=3", "--param",
                             "pedalBBypass=0", "--param", "pedalABypass=false", "--param", "pedalAMix=1"});
  ASSERT_EQ(drive.status, 0) << drive.err;
  EXPECT_EQ(drive.err.find("did not load"), std::string::npos) << drive.err;
  const auto c = readFloatWav(driven).channels.at(0);
  ASSERT_EQ(c.size(), a.size());
  double difference = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    difference = std::max(difference, std::abs(static_cast<double>(c[i]) - a[i]));
  EXPECT_GT(difference, 0.01);
}

TEST_F(CliRender, badRequestsFailWithOneLineAndNoOutput)
{
  const fs::path in = dir / "in.wav", surround = dir / "surround.wav", notWav = dir / "notes.wav";
  writeWav(in, 48000, {testSignal(48000, 0.1, 440.0)});
  writeWav(surround, 48000,
           {testSignal(48000, 0.1, 1.0), testSignal(48000, 0.1, 2.0), testSignal(48000, 0.1, 3.0)});
  std::ofstream(notWav) << "not audio";
  const std::string out = (dir / "out.wav").string();
  struct Case
  {
    std::vector<std::string> args;
    std::vector<std::string> mentions; // every one must appear in the error line
  };
  const auto param = [&](const std::string& assignment) {
    return std::vector<std::string>{"render", in.string(), out, "--param", assignment};
  };
  const std::string profiles =
      "AXLE, BRISK, BURR, DRUB, DUNE, ELK, FLUX, GRUB, HOWL, HUSK, KNAR, MOSS, QUAD, "
      "RUNE, SNAG, VOLT, WOMP, WREN, YAWP, ZING";
  const std::vector<Case> cases = {
      {{"render", in.string()}, {"usage"}},
      {param("volume=3"), {"unknown parameter \"volume\"", "known: input, pedalAProfile", "shape, output"}},
      {param("output=13"), {"parameter output", "\"13\"", "from -12 to 12 dB"}},
      {param("tight=-0.1"), {"parameter tight", "\"-0.1\"", "from 0 to 0.6 kHz"}},
      {param("tone=101"), {"parameter tone", "\"101\"", "from -100 to 100 %"}},
      {param("tone=-100.5"), {"parameter tone", "\"-100.5\"", "from -100 to 100 %"}},
      {param("input=24.01"), {"parameter input", "\"24.01\"", "from -24 to 24 dB"}},
      {param("shape=0.3"), {"parameter shape", "\"0.3\"", "from 0.35 to 4 Q"}},
      {param("pedalAMix=1.5"), {"parameter pedalAMix", "\"1.5\"", "from 0 to 1"}},
      {param("mid=loud"), {"parameter mid", "\"loud\"", "from -8 to 8 dB"}},
      {param("mid=nan"), {"parameter mid", "\"nan\""}},
      {param("output=inf"), {"parameter output", "\"inf\""}},
      {param("input=0x10"), {"parameter input takes dB or a plain number", "\"0x10\""}},
      {param("input=1e1"), {"parameter input takes dB or a plain number", "\"1e1\""}},
      {param("input=5kHz"), {"parameter input takes dB or a plain number from -24 to 24 dB", "\"5kHz\""}},
      {param("tight=5dB"), {"parameter tight takes Hz, kHz or a plain number from 0 to 0.6 kHz", "\"5dB\""}},
      {param("shape=1Q"), {"parameter shape takes a plain number from 0.35 to 4 Q", "\"1Q\""}},
      {param("pedalAMix=150%"), {"parameter pedalAMix", "\"150%\"", "from 0 to 1", "0 % to 100 %"}},
      {param("tight=700Hz"), {"parameter tight", "\"700Hz\"", "Tight off to Tight 600 Hz"}},
      {param("highCut=1kHz"), {"parameter highCut", "\"1kHz\"", "Tame off to Tame 2.0 kHz"}},
      {param("highCut=5Hz"), {"parameter highCut", "\"5Hz\"", "Tame off to Tame 2.0 kHz"}},
      {param("highCut=25kHz"), {"parameter highCut", "\"25kHz\""}},
      {param("gateActive=maybe"), {"parameter gateActive", "\"maybe\"", "on/off"}},
      {param("pedalAProfile=20"), {"parameter pedalAProfile", "\"20\"", "0 to 19", profiles}},
      {param("pedalBProfile=-1"), {"parameter pedalBProfile", "\"-1\"", "0 to 19", profiles}},
      {param("pedalBProfile=NOPE"), {"parameter pedalBProfile", "\"NOPE\"", profiles}},
      {param("cabinet=BASTION"),
       {"parameter cabinet takes a cabinet index 0 to 7 or cabinet name", "\"BASTION\"",
        "cabinets: HEARTH 1x12, TIMBER 2x12, BASTION 4x12, SPARROW 2x10, BARROW 1x15, GANTRY 4x12, "
        "LOFT 2x12 ROOM, VELVET 4x12;"}},
      {param("cabinet=8"), {"parameter cabinet", "\"8\"", "0 to 7"}},
      {param("output"), {"ID=VALUE"}},
      {{"render", in.string(), out, "--param"}, {"--param"}},
      {{"render", in.string(), out, "--block", "0"}, {"--block", "from 1 to 65536 frames", "\"0\""}},
      {{"render", in.string(), out, "--block", "64", "--block", "64"}, {"--block given twice"}},
      {{"render", in.string(), out, "--speed", "2"}, {"--speed"}},
      {{"render", (dir / "missing.wav").string(), out}, {"missing.wav"}},
      {{"render", notWav.string(), out}, {"notes.wav"}},
      {{"render", surround.string(), out}, {"3 channels"}},
  };
  for (const Case& c : cases)
  {
    const auto result = run(c.args);
    std::string joined;
    for (const auto& a : c.args)
      joined += a + " ";
    EXPECT_NE(result.status, 0) << joined;
    for (const auto& mention : c.mentions)
      EXPECT_NE(result.err.find(mention), std::string::npos) << joined << "\n" << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << joined << "\n" << result.err;
    for (const auto& entry : fs::directory_iterator(dir))
    {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "in.wav" || name == "surround.wav" || name == "notes.wav")
          << joined << " left " << name;
    }
  }
}

TEST_F(CliRender, profilesAreListedWithTheirIndex)
{
  const auto result = run({"profiles"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string line;
  int count = 0;
  while (std::getline(lines, line))
  {
    EXPECT_EQ(line.rfind(std::to_string(count) + " ", 0), 0u) << line;
    EXPECT_GT(line.size(), std::to_string(count).size() + 1) << line;
    ++count;
  }
  EXPECT_EQ(count, 20);
  EXPECT_NE(result.out.find("8 HOWL"), std::string::npos);
}

// The help's parameter list is what render enforces: every parameter is described with its unit and
// range, both ends of each range render, and values just outside them are refused.
TEST_F(CliRender, helpDescribesEveryParameterAndItsRangesAreTheEnforcedOnes)
{
  const auto help = run({"render", "--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("usage: gravelhorn render IN.wav OUT.wav", 0), 0u) << help.out;

  // Units the parameters are given in; the mixes are fractions, the switches and selectors have none.
  const std::map<std::string, std::string> units = {{"input", "dB"},
                                                    {"pedalAMix", "fraction"},
                                                    {"pedalBMix", "fraction"},
                                                    {"highCut", "amount"},
                                                    {"tight", "kHz"},
                                                    {"tone", "%"},
                                                    {"mid", "dB"},
                                                    {"shape", "Q"},
                                                    {"output", "dB"},
                                                    {"cabLevel", "dB"}};
  const std::vector<std::string> ids = {
      "input",        "pedalAProfile", "pedalAMix",  "pedalABypass", "pedalBProfile", "pedalBMix",
      "pedalBBypass", "highCut",       "gateActive", "tight",        "tone",          "mid",
      "shape",        "output",        "cabActive",  "cabinet",      "cabLevel"};
  struct Range
  {
    std::string low, high;
  };
  std::map<std::string, Range> ranges;
  std::istringstream lines(help.out);
  std::string line;
  while (std::getline(lines, line))
  {
    std::istringstream words(line);
    std::string id, name, low, to, high, unit;
    words >> id;
    if (units.count(id) == 0)
      continue;
    // "  tone   Tone: -100 to 100 % (default 0)"
    const auto colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    std::istringstream rest(line.substr(colon + 2));
    rest >> low >> to >> high;
    ASSERT_EQ(to, "to") << line;
    EXPECT_NE(line.find(units.at(id), colon), std::string::npos)
        << "no unit " << units.at(id) << ": " << line;
    EXPECT_NE(line.find("(default "), std::string::npos) << line;
    ranges[id] = {low, high};
  }
  for (const auto& id : ids)
    EXPECT_NE(help.out.find("\n  " + id + " "), std::string::npos) << id << " is not described\n" << help.out;
  ASSERT_EQ(ranges.size(), units.size()) << help.out;
  EXPECT_NE(help.out.find("pedalAProfile  Pedal A: profile index 0 to 19 or profile name (default 2, BURR)"),
            std::string::npos)
      << help.out;
  EXPECT_NE(
      help.out.find("cabinet        Cabinet: cabinet index 0 to 7 or cabinet name (default 0, HEARTH 1x12)"),
      std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("--block N"), std::string::npos);
  EXPECT_NE(help.out.find("1 to 65536 frames (default 512)"), std::string::npos) << help.out;

  const fs::path in = dir / "in.wav", out = dir / "out.wav";
  writeWav(in, 48000, {testSignal(48000, 0.05, 440.0)});
  // Every example of a value in the editor's units is taken as the help shows it.
  std::vector<std::string> examples;
  for (size_t at = help.out.find("e.g. "); at != std::string::npos; at = help.out.find("e.g. ", at + 1))
  {
    std::istringstream words(help.out.substr(at + 5));
    std::string word;
    do
    {
      words >> word;
      examples.insert(examples.end(), {"--param", word});
    } while (words >> word && word == "or");
  }
  EXPECT_EQ(examples.size(), 2u * 11u) << help.out;
  const auto typed = render(in, out, examples);
  EXPECT_EQ(typed.status, 0) << typed.err;
  for (const bool high : {false, true})
  {
    std::vector<std::string> args;
    for (const auto& [id, range] : ranges)
      args.insert(args.end(), {"--param", id + "=" + (high ? range.high : range.low)});
    const auto result = render(in, out, args);
    EXPECT_EQ(result.status, 0) << (high ? "upper" : "lower") << " ends refused: " << result.err;
  }
  for (const auto& [id, range] : ranges)
    for (const auto& beyond :
         {std::to_string(std::stod(range.low) - 0.01), std::to_string(std::stod(range.high) + 0.01)})
    {
      const auto result = render(in, out, {"--param", id + "=" + beyond});
      EXPECT_EQ(result.status, 2) << id << "=" << beyond << " accepted";
      EXPECT_NE(result.err.find(range.low + " to " + range.high), std::string::npos) << result.err;
    }
}

namespace
{
// The value a saved state holds for parameter `id`, or NaN when it holds none.
double savedValue(const std::string& state, const std::string& id)
{
  const std::string key = "<PARAM id=\"" + id + "\" value=\"";
  const auto at = state.find(key);
  return at == std::string::npos ? std::nan("") : std::stod(state.substr(at + key.size()));
}
} // namespace

// A value with the unit the editor shows lands where the editor's own parser puts it, a plain number
// keeps its meaning, and a value between two steps lands on the nearer one with a note saying which.
TEST_F(CliRender, parametersTakeTheEditorsUnitsAsWellAsPlainNumbers)
{
  const fs::path in = dir / "in.wav", out = dir / "out.wav", state = dir / "out.state";
  writeWav(in, 48000, {std::vector<float>(2400, 0.0f)});
  struct Case
  {
    std::string id, value;
    double stored;
    std::string note; // the whole of standard error
  };
  const std::string nearest = ", the nearest value the parameter holds\n";
  const std::vector<Case> cases = {
      {"input", "6dB", 6.0, ""},
      {"output", "-3.5 dB", -3.5, ""},
      {"mid", "+2dB", 2.0, ""},
      {"pedalAMix", "25%", 0.25, ""},
      {"pedalBMix", "100%", 1.0, ""},
      {"tone", "-20%", -20.0, ""},
      {"tight", "180Hz", 0.18, ""},
      {"tight", "0.3kHz", 0.3, ""},
      {"tight", "600hz", 0.6, ""},
      {"tight", "off", 0.0, ""},
      {"highCut", "11kHz", 0.5, ""},
      {"highCut", "2000Hz", 1.0, ""},
      {"highCut", "5.1kHz", 0.83, ""}, // 5.06 kHz, which the editor shows as 5.1 kHz too
      {"highCut", "off", 0.0, ""},
      {"input", "6", 6.0, ""},
      {"tight", "0.18", 0.18, ""},
      {"pedalAMix", "0.25", 0.25, ""},
      {"highCut", "0.5", 0.5, ""},
      {"highCut", "3kHz", 0.94,
       "gravelhorn: note: highCut=3kHz is set to Tame 3.1 kHz (highCut=0.94)" + nearest},
      {"tight", "180.06Hz", 0.1801, ""}, // shown as 180 Hz either way
      {"pedalAMix", "0.33333", 0.3333,
       "gravelhorn: note: pedalAMix=0.33333 is set to 0.3333 (33 %)" + nearest},
      {"input", "6.005", 6.01, "gravelhorn: note: input=6.005 is set to 6.01 (+6.0 dB)" + nearest},
      {"cabLevel", "-6dB", -6.0, ""},
      {"cabLevel", "-24", -24.0, ""},
      {"cabinet", "bastion 4x12", 2.0, ""},
      {"cabinet", "LOFT 2x12 ROOM", 6.0, ""},
      {"cabinet", "7", 7.0, ""},
  };
  for (const Case& c : cases)
  {
    const std::string assignment = c.id + "=" + c.value;
    const auto result = render(in, out, {"--param", assignment, "--save-state", state.string()});
    ASSERT_EQ(result.status, 0) << assignment << ": " << result.err;
    EXPECT_EQ(result.err, c.note) << assignment;
    EXPECT_NEAR(savedValue(contents(state), c.id), c.stored, 1e-6) << assignment;
  }
}

// A render louder than full scale keeps its samples as they are and says how far over it went.
TEST_F(CliRender, renderWarnsOfSamplesOverFullScaleAndKeepsThemUnclipped)
{
  const fs::path in = dir / "in.wav", out = dir / "out.wav";
  writeWav(in, 48000, {testSignal(48000, 0.2, 440.0)});
  const auto result = render(in, out, with(kTransparent, {"--param", "input=24"}));
  ASSERT_EQ(result.status, 0) << result.err;
  const auto samples = readFloatWav(out).channels.at(0);
  double peak = 0.0;
  long over = 0;
  for (const float sample : samples)
  {
    peak = std::max(peak, std::abs(static_cast<double>(sample)));
    over += std::abs(sample) > 1.0f ? 1 : 0;
  }
  EXPECT_GT(peak, 8.0); // 0.65 raised by 24 dB, not clipped
  char level[32];
  std::snprintf(level, sizeof(level), "%+.1f", 20.0 * std::log10(peak));
  EXPECT_EQ(result.err, "gravelhorn: warning: " + out.string() + " peaks at " + level + " dBFS, with " +
                            std::to_string(over) + " samples over 0 dBFS (written unclipped, as float)\n");
}

namespace
{
// A one-tap FIR model: the pedal becomes a plain gain, run at the model's own rate.
std::string gainModel(double gain, int rate)
{
  return "{\"version\": \"0.7.0\", \"architecture\": \"Linear\", \"config\": {\"receptive_field\": 1, "
         "\"bias\": false}, \"weights\": [" +
         std::to_string(gain) + "], \"sample_rate\": " + std::to_string(rate) + "}";
}

// Pedal A fully wet on whatever it plays, everything else out of the way.
const std::vector<std::string> kPedalAOnly = {"--param", "pedalABypass=off", "--param", "pedalAMix=1",
                                              "--param", "pedalBBypass=on",  "--param", "gateActive=off"};
} // namespace

TEST_F(CliRender, userModelsPlayInThePedalsAndTheStateKeepsThem)
{
  const fs::path in = dir / "in.wav", out = dir / "out.wav", again = dir / "again.wav";
  const fs::path model = dir / "double.nam", state = dir / "song.state";
  std::ofstream(model) << gainModel(2.0, 44100);
  // A plain tone: a model at another rate lines up to within a fraction of a sample, which a bright
  // burst would show.
  std::vector<float> input(24000);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] =
        static_cast<float>(0.25 * std::sin(6.283185307179586 * 440.0 * static_cast<double>(i) / 48000.0));
  writeWav(in, 48000, {input});

  auto result =
      render(in, out, with(kPedalAOnly, {"--model-a", model.string(), "--save-state", state.string()}));
  ASSERT_EQ(result.status, 0) << result.err;
  const auto doubled = readFloatWav(out).channels.at(0);
  ASSERT_EQ(doubled.size(), input.size());
  // Aligned with the input, twice as loud (the model states no loudness), through a 44.1 kHz model.
  double worst = 0.0;
  for (size_t i = 4800; i + 1 < input.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(doubled[i]) - 2.0 * input[i]));
  EXPECT_LT(worst, 0.04);

  // The saved state carries the model, so the file is no longer needed.
  fs::remove(model);
  result = render(in, again, {"--state", state.string()});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readFloatWav(again).channels.at(0), doubled);

  // Options on the command line override the state.
  const fs::path quieter = dir / "quieter.wav", half = dir / "half.nam";
  std::ofstream(half) << gainModel(0.5, 96000);
  result =
      render(in, quieter, {"--state", state.string(), "--model-a", half.string(), "--param", "output=-6"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto quiet = readFloatWav(quieter).channels.at(0);
  worst = 0.0;
  for (size_t i = 4800; i + 1 < input.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(quiet[i]) - 0.5 * std::pow(10.0, -0.3) * input[i]));
  EXPECT_LT(worst, 0.01);
}

TEST_F(CliRender, badModelsAndStatesFailWithOneLineAndNoOutput)
{
  const fs::path in = dir / "in.wav", notes = dir / "notes.nam", stereo = dir / "stereo.nam";
  writeWav(in, 48000, {testSignal(48000, 0.1, 440.0)});
  std::ofstream(notes) << "these are not weights";
  std::ofstream(stereo)
      << "{\"version\": \"0.7.0\", \"architecture\": \"Linear\", \"config\": {\"receptive_field\": "
         "1, \"bias\": false, \"out_channels\": 2}, \"weights\": [1.0]}";
  const std::string out = (dir / "out.wav").string(), saved = (dir / "saved.state").string();
  struct Case
  {
    std::vector<std::string> extra;
    std::string mentions;
  };
  const std::vector<Case> cases = {
      {{"--model-a", (dir / "missing.nam").string()}, "pedal A: missing.nam: file not found"},
      {{"--model-b", notes.string()}, "pedal B: notes.nam: not a model file"},
      {{"--model-a", stereo.string()}, "1 input and 2 output channels"},
      {{"--model-a"}, "--model-a"},
      {{"--state", (dir / "missing.state").string()}, "missing.state: state file not found"},
      {{"--state", in.string()}, "in.wav: not a GRAVELHORN state"},
  };
  for (const Case& c : cases)
  {
    auto args = with({"render", in.string(), out, "--save-state", saved}, c.extra);
    const auto result = run(args);
    EXPECT_NE(result.status, 0) << c.mentions;
    EXPECT_NE(result.err.find(c.mentions), std::string::npos) << result.err;
    expectOneLineAndNoOutputs(result.err, {out, saved}, c.mentions);
  }
}

TEST_F(CliRender, aStateWithADamagedModelFailsUnlessTheModelIsReplaced)
{
  const fs::path in = dir / "in.wav", out = dir / "out.wav", model = dir / "double.nam";
  const fs::path state = dir / "song.state", damaged = dir / "damaged.state";
  std::ofstream(model) << gainModel(2.0, 48000);
  writeWav(in, 48000, {testSignal(48000, 0.1, 440.0)});
  ASSERT_EQ(render(in, out, with(kPedalAOnly, {"--model-a", model.string(), "--save-state", state.string()}))
                .status,
            0);
  fs::remove(out);
  writeDamagedCopy(state, damaged);

  auto result = render(in, out, {"--state", damaged.string()});
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("pedal A: double.nam: the saved copy of the model is damaged"), std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(out));

  result = render(in, out, {"--state", damaged.string(), "--model-a", model.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(out));
}

// `gravelhorn cabinets` shows each built-in's index, name and character line as the library holds them.
TEST_F(CliRender, cabinetsAreListedWithTheirIndexNameAndCharacter)
{
  const auto result = run({"cabinets"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::ifstream listFile(fs::path(GRAVELHORN_SOURCE_DIR) / "resources" / "cabinets" / "cabinets.json");
  const auto library = nlohmann::json::parse(listFile);
  ASSERT_EQ(library.size(), 8u);
  std::istringstream lines(result.out);
  std::string line;
  size_t index = 0;
  for (; std::getline(lines, line); ++index)
  {
    ASSERT_LT(index, library.size()) << line;
    const std::string name = library[index]["name"], character = library[index]["character"];
    const std::string lead = std::to_string(index) + " " + name;
    EXPECT_EQ(line.rfind(lead, 0), 0u) << line;
    // The character follows after at least two spaces, in the same column on every line.
    ASSERT_GT(line.size(), character.size());
    EXPECT_EQ(line.substr(line.size() - character.size()), character) << line;
    const std::string gap = line.substr(lead.size(), line.size() - character.size() - lead.size());
    EXPECT_GE(gap.size(), 2u) << line;
    EXPECT_EQ(gap.find_first_not_of(' '), std::string::npos) << line;
    EXPECT_EQ(line.size() - character.size(), std::string("0 LOFT 2x12 ROOM  ").size()) << line;
  }
  EXPECT_EQ(index, library.size());
}

namespace
{
// Largest difference between two renders, or infinity when their lengths differ.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b, float scaleB = 1.0f)
{
  if (a.size() != b.size())
    return INFINITY;
  double worst = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(static_cast<double>(a[i]) - static_cast<double>(scaleB * b[i])));
  return worst;
}

const fs::path kBastion = fs::path(GRAVELHORN_SOURCE_DIR) / "resources" / "cabinets" / "03-bastion-4x12.wav";
} // namespace

// A player's IR plays in the cabinet as a built-in with the same response does, at the built-ins'
// loudness unless --cab-as-is; the saved state carries it; a built-in chosen on the command line
// replaces the state's file.
TEST_F(CliRender, aCabinetFilePlaysLikeTheBuiltInItCopiesAndTheStateKeepsIt)
{
  const fs::path in = dir / "in.wav", halved = dir / "halved.wav", state = dir / "song.state";
  // The built-in's own response at half its level: the loudness rule must bring it back.
  Audio bastion = readFloatWav(kBastion);
  ASSERT_EQ(bastion.format, 3);
  ASSERT_FALSE(bastion.channels.empty());
  for (auto& channel : bastion.channels)
    for (auto& sample : channel)
      sample *= 0.5f;
  writeWav(halved, bastion.rate, bastion.channels);

  for (const int rate : {48000, 44100})
  {
    const std::string at = std::to_string(rate) + " Hz";
    writeWav(in, rate, {testSignal(rate, 0.5, 220.0), testSignal(rate, 0.5, 330.0, 0.7)});
    const auto output = [&](const std::string& name, const std::vector<std::string>& extra)
    {
      const fs::path out = dir / (name + ".wav");
      const auto result = render(in, out, with(kTransparent, extra));
      EXPECT_EQ(result.status, 0) << name << " at " << at << ": " << result.err;
      EXPECT_EQ(result.err, "") << name << " at " << at;
      const auto audio = readFloatWav(out);
      fs::remove(out);
      return audio.channels.size() == 2 ? audio.channels : Channels(2);
    };
    const auto dry = output("dry", {});
    const auto builtIn = output("builtin", {"--param", "cabActive=on", "--param", "cabinet=Bastion 4X12"});
    const auto copy = output("copy", {"--cab", kBastion.string(), "--cab-as-is"});
    const auto raised = output("raised", {"--cab", halved.string(), "--save-state", state.string()});
    const auto asIs = output("asis", {"--cab", halved.string(), "--cab-as-is"});
    // --cab switches the cabinet on unless the command line switches it off.
    const auto switchedOff = output("off", {"--cab", halved.string(), "--param", "cabActive=off"});
    for (size_t ch = 0; ch < 2; ++ch)
    {
      ASSERT_EQ(builtIn[ch].size(), static_cast<size_t>(rate / 2)) << at;
      EXPECT_GT(largestDifference(builtIn[ch], dry[ch]), 0.1) << "the cabinet did not play at " << at;
      // The same response, resampled the same way: the same samples.
      EXPECT_EQ(copy[ch], builtIn[ch]) << at << ", channel " << ch;
      // Half the level as it is; brought back to the built-ins' loudness (to within 0.01 dB) otherwise.
      EXPECT_LT(largestDifference(asIs[ch], builtIn[ch], 0.5f), 1e-5) << at;
      EXPECT_LT(largestDifference(raised[ch], builtIn[ch]), 1e-3) << at;
      EXPECT_EQ(switchedOff[ch], dry[ch]) << at;
    }

    // The file is gone; the state plays it all the same, unless a built-in is asked for.
    const fs::path moved = dir / "moved.wav";
    fs::rename(halved, moved);
    EXPECT_EQ(output("restored", {"--state", state.string()}), raised) << at;
    EXPECT_EQ(output("replaced", {"--state", state.string(), "--param", "cabinet=2"}), builtIn) << at;
    fs::rename(moved, halved);
  }
}

// Each file a cabinet cannot play is refused up front, in one line naming the file and the reason,
// with nothing written.
TEST_F(CliRender, cabinetFilesThatCannotPlayAreRefusedWithTheirReason)
{
  const fs::path in = dir / "in.wav", out = dir / "out.wav", saved = dir / "saved.state";
  writeWav(in, 48000, {testSignal(48000, 0.1, 440.0)});
  const auto decay = [](int rate, double seconds)
  {
    std::vector<float> s(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = static_cast<float>(std::exp(-static_cast<double>(i) / 200.0) * ((i % 7) / 3.0 - 1.0));
    return s;
  };
  std::ofstream(dir / "notes.wav") << "an impulse response, honestly";
  writeWav(dir / "empty.wav", 48000, {std::vector<float>{}});
  writeWav(dir / "silent.wav", 48000, {std::vector<float>(4800, 0.0f)});
  writeWav(dir / "three.wav", 48000, {decay(48000, 0.1), decay(48000, 0.1), decay(48000, 0.1)});
  writeWav(dir / "long.wav", 8000, {decay(8000, 10.5)});
  writeWav(dir / "cut.wav", 48000, {decay(48000, 0.1)});
  fs::resize_file(dir / "cut.wav", 44 + 400);
  writeWav(dir / "locked.wav", 48000, {decay(48000, 0.1)});
  fs::permissions(dir / "locked.wav", fs::perms::none);
  // Root reads any file: the locked file is then given to the tool run as nobody, in a folder that
  // user may write to, so that an output it wrote would show.
  const bool root = ::geteuid() == 0;
  if (root)
    fs::permissions(dir, fs::perms::all);

  struct Case
  {
    std::string file, reason;
  };
  const std::vector<Case> cases = {
      {"notes.wav", "not an audio file WAV, AIFF or FLAC can read"},
      {"empty.wav", "empty (no samples)"},
      {"silent.wav", "silent (every sample is zero)"},
      {"three.wav", "has 3 channels; a cabinet takes mono or stereo"},
      {"long.wav", "too long (10.50 s; the limit is 10"},
      {"cut.wav", "cut short"},
      {"missing.wav", "file not found"},
      {"locked.wav", "cannot be read"},
  };
  for (const Case& c : cases)
  {
    const std::string prefix =
        c.file == "locked.wav" && root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const auto result = run({"render", in.string(), out.string(), "--cab", (dir / c.file).string(),
                             "--save-state", saved.string()},
                            prefix);
    EXPECT_EQ(result.status, 1) << c.file << ": " << result.err;
    EXPECT_EQ(result.err.rfind("gravelhorn: cabinet: " + c.file + ": " + c.reason, 0), 0u) << result.err;
    expectOneLineAndNoOutputs(result.err, {out, saved}, c.file);
  }
}

// A state whose IR is damaged fails with the cabinet's reason unless the command line says what the
// cabinet plays instead.
TEST_F(CliRender, aStateWithADamagedCabinetFileFailsUnlessTheCabinetIsChosenAgain)
{
  const fs::path in = dir / "in.wav", out = dir / "out.wav", state = dir / "song.state";
  const fs::path damaged = dir / "damaged.state", mine = dir / "mine.wav";
  fs::copy_file(kBastion, mine);
  writeWav(in, 48000, {testSignal(48000, 0.1, 440.0)});
  ASSERT_EQ(render(in, out, {"--cab", mine.string(), "--save-state", state.string()}).status, 0);
  fs::remove(out);
  writeDamagedCopy(state, damaged);

  auto result = render(in, out, {"--state", damaged.string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("gravelhorn: cabinet: mine.wav: ", 0), 0u) << result.err;
  expectOneLineAndNoOutputs(result.err, {out}, "damaged state");

  for (const auto& instead :
       std::vector<std::vector<std::string>>{{"--cab", mine.string()}, {"--param", "cabinet=GANTRY 4x12"}})
  {
    result = render(in, out, with({"--state", damaged.string()}, instead));
    EXPECT_EQ(result.status, 0) << instead[0] << ": " << result.err;
    EXPECT_TRUE(fs::exists(out)) << instead[0];
    fs::remove(out);
  }
}

namespace
{
const fs::path kFactoryPresets = fs::path(GRAVELHORN_SOURCE_DIR) / "resources" / "presets";

// A preset file's parameters as `--param ID=VALUE` words; whole numbers without their ".0", as the
// selectors and switches take them.
std::vector<std::string> presetAsParams(const fs::path& preset)
{
  const std::string text = contents(preset);
  const std::regex param("<PARAM id=\"([A-Za-z]+)\" value=\"([-0-9.]+)\"/>");
  std::vector<std::string> words;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), param); it != std::sregex_iterator(); ++it)
  {
    std::string value = (*it)[2];
    if (value.size() > 2 && value.substr(value.size() - 2) == ".0")
      value.resize(value.size() - 2);
    words.insert(words.end(), {"--param", (*it)[1].str() + "=" + value});
  }
  return words;
}
} // namespace

// `gravelhorn presets` lists the factory presets as their table holds them, then the player's from the
// folder the plug-in saves them in, and says where that folder is.
TEST_F(CliRender, presetsAreListedFactoryFirstThenThePlayersWithTheirFolder)
{
  const fs::path folder = dir / "data" / "Quenby Sound" / "GRAVELHORN" / "Presets";
  auto result = run({"presets"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::ifstream table(kFactoryPresets / "presets.json");
  const auto factory = nlohmann::json::parse(table);
  ASSERT_EQ(factory.size(), 20u);
  size_t at = result.out.find("Factory presets:");
  ASSERT_NE(at, std::string::npos) << result.out;
  for (const auto& entry : factory)
  {
    // Group, name and description on one line, in the table's order.
    const std::regex row("\n +" + std::regex_replace(entry["group"].get<std::string>(), std::regex("[()+.]"), "\\$&") +
                         " +" + std::regex_replace(entry["name"].get<std::string>(), std::regex("[()+.]"), "\\$&") +
                         " +" + std::regex_replace(entry["description"].get<std::string>(), std::regex("[()+.?*]"), "\\$&") +
                         "\n");
    std::smatch found;
    const std::string rest = result.out.substr(at);
    ASSERT_TRUE(std::regex_search(rest, found, row)) << entry["name"] << " missing from\n" << result.out;
    at += static_cast<size_t>(found.position(0)) + 1;
  }
  EXPECT_NE(result.out.find("Your presets: none yet; the plug-in saves them in " + folder.string() + "\n"),
            std::string::npos)
      << result.out;

  fs::create_directories(folder / "Live");
  fs::copy_file(kFactoryPresets / "sputter.ghpreset", folder / "Live" / "Broken Up.ghpreset");
  fs::copy_file(kFactoryPresets / "dark-wall.ghpreset", folder / "Mine.ghpreset");
  result = run({"presets"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto own = result.out.find("\nYour presets, in " + folder.string() + ":\n");
  ASSERT_NE(own, std::string::npos) << result.out;
  EXPECT_GT(own, result.out.find("Treble into Fuzz")) << "the player's come after the factory presets";
  const std::string mine = "\n  -      Mine       " + (folder / "Mine.ghpreset").string() + "\n";
  const std::string live = "\n  Live   Broken Up  " + (folder / "Live" / "Broken Up.ghpreset").string() + "\n";
  EXPECT_NE(result.out.find(mine), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(live), std::string::npos) << result.out;
  EXPECT_LT(result.out.find(mine), result.out.find(live)) << "the top folder's presets come first";
}

// A preset renders exactly as its parameters given one by one; later --param values override it; a
// factory preset by name (any case) is its file; and a --param choosing the profile a preset's model
// file sits on plays that built-in.
TEST_F(CliRender, aPresetRendersExactlyAsItsSettingsGivenDirectly)
{
  const fs::path in = dir / "in.wav";
  writeWav(in, 48000, {testSignal(48000, 0.4, 220.0), testSignal(48000, 0.4, 330.0, 0.5)});
  const auto output = [&](const std::string& name, const std::vector<std::string>& extra)
  {
    const fs::path out = dir / (name + ".wav");
    const auto result = render(in, out, extra);
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    EXPECT_EQ(result.err, "") << name;
    return readFloatWav(out).channels;
  };
  for (const char* file : {"mid-hump.ghpreset", "double-drive.ghpreset", "sputter.ghpreset"})
  {
    SCOPED_TRACE(file);
    const auto params = presetAsParams(kFactoryPresets / file);
    ASSERT_EQ(params.size(), 2u * 17u);
    const auto direct = output("direct", params);
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_EQ(output("preset", {"--preset", (kFactoryPresets / file).string()}), direct);
    EXPECT_EQ(output("louder", {"--preset", (kFactoryPresets / file).string(), "--param", "output=4"}),
              output("direct-louder", with(params, {"--param", "output=4"})));
    EXPECT_NE(output("default", {}), direct);
  }
  EXPECT_EQ(output("by-name", {"--preset", "dOUBLE drive"}),
            output("by-file", {"--preset", (kFactoryPresets / "double-drive.ghpreset").string()}));
}

// --save-preset keeps the render's settings with the model and IR files inside: with the files gone, the
// preset renders bit for bit as the render it was saved from.
TEST_F(CliRender, aSavedPresetRendersAsItsRenderWithTheFilesGone)
{
  const fs::path in = dir / "in.wav", model = dir / "my howl.nam", ir = dir / "my cab.wav";
  const fs::path saved = dir / "Howl Stack.ghpreset";
  writeWav(in, 44100, {testSignal(44100, 0.4, 196.0)});
  fs::copy_file(fs::path(GRAVELHORN_SOURCE_DIR) / "resources" / "HOWL.nam", model);
  fs::copy_file(kBastion, ir);
  const auto output = [&](const std::string& name, const std::vector<std::string>& extra)
  {
    const fs::path out = dir / (name + ".wav");
    const auto result = render(in, out, extra);
    EXPECT_EQ(result.status, 0) << name << ": " << result.err;
    return readFloatWav(out).channels;
  };
  const std::vector<std::string> knobs = {"--param", "input=3", "--param", "pedalBBypass=off", "--param",
                                          "pedalBProfile=VOLT", "--param", "cabLevel=-2"};
  const auto direct =
      output("direct", with(knobs, {"--model-a", model.string(), "--cab", ir.string(), "--save-preset", saved.string()}));
  const auto builtInA = output("builtin-a", with(knobs, {"--cab", ir.string()}));
  const auto noFiles = output("no-files", with(knobs, {"--param", "cabActive=on"}));
  ASSERT_EQ(direct.size(), 1u);
  ASSERT_NE(direct, builtInA) << "the model file made no difference";
  ASSERT_NE(builtInA, noFiles) << "the IR file made no difference";
  const std::string text = contents(saved);
  EXPECT_NE(text.find("<GRAVELHORNPRESET format=\"1\" name=\"Howl Stack\">"), std::string::npos) << text.substr(0, 200);

  fs::remove(model);
  fs::remove(ir);
  EXPECT_EQ(output("preset", {"--preset", saved.string()}), direct);
  // The preset leaves pedal A's selector on its default profile; naming it again puts the pedal back on
  // that built-in, the IR staying.
  EXPECT_EQ(output("preset-builtin-a", {"--preset", saved.string(), "--param", "pedalAProfile=BURR"}), builtInA);
}

// A preset that cannot be used stops the render before anything is written, with one line saying why:
// status 1 for a file that is the problem, 2 for a name that is no preset or an output over an input.
TEST_F(CliRender, presetsThatCannotBeUsedAreRefusedWithTheirReasonAndNothingIsWritten)
{
  const fs::path in = dir / "in.wav", out = dir / "out.wav", savedPreset = dir / "saved.ghpreset";
  const fs::path savedState = dir / "saved.state";
  writeWav(in, 48000, {testSignal(48000, 0.1, 440.0)});
  const std::string good = contents(kFactoryPresets / "tight-rhythm.ghpreset");
  const auto write = [&](const std::string& name, const std::string& text)
  {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  std::string future = good;
  future.replace(future.find("format=\"1\""), 10, "format=\"2\"");
  std::string outOfRange = good;
  const auto input = outOfRange.find("id=\"input\" value=\"");
  outOfRange.replace(input, outOfRange.find("/>", input) - input, "id=\"input\" value=\"99\"");
  const fs::path players = dir / "data" / "Quenby Sound" / "GRAVELHORN" / "Presets";
  fs::create_directories(players);
  std::ofstream(players / "Broken.ghpreset") << good.substr(0, 100);

  struct Case
  {
    std::vector<std::string> extra;
    int status;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"--preset", write("cut.ghpreset", good.substr(0, good.size() / 2))}, 1,
       "gravelhorn: cut.ghpreset: damaged (its XML is cut short or malformed)"},
      {{"--preset", write("future.ghpreset", future)}, 1,
       "gravelhorn: future.ghpreset: made by a newer version of GRAVELHORN (preset format 2; this version "
       "reads format 1 and older)"},
      {{"--preset", write("range.ghpreset", outOfRange)}, 1,
       "gravelhorn: range.ghpreset: damaged (\"input\" is \"99\", not a value from -24 to 24)"},
      {{"--preset", write("empty.ghpreset", "")}, 1, "gravelhorn: empty.ghpreset: empty"},
      {{"--preset", in.string()}, 1, "gravelhorn: in.wav: not a GRAVELHORN preset (not readable XML)"},
      {{"--preset", (dir / "nowhere" / "gone.ghpreset").string()}, 1, "gravelhorn: gone.ghpreset: file not found"},
      {{"--preset", "broken"}, 1, "gravelhorn: Broken.ghpreset: damaged (its XML is cut short or malformed)"},
      {{"--preset", "No Such Sound"}, 2,
       "gravelhorn: no preset named \"No Such Sound\"; gravelhorn presets lists them"},
      {{"--preset", write("keep.ghpreset", good), "--save-preset", (dir / "keep.ghpreset").string()}, 2,
       "keep.ghpreset: is the same file as the input"},
      {{"--preset", "broken", "--save-preset", (players / "Broken.ghpreset").string()}, 2,
       "Broken.ghpreset: is the same file as the input"},
      {{"--save-preset", out.string()}, 2, "out.wav: given as two outputs"},
  };
  for (const Case& c : cases)
  {
    const auto result = run(with({"render", in.string(), out.string(), "--save-state", savedState.string()}, c.extra));
    EXPECT_EQ(result.status, c.status) << c.says << ": " << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    expectOneLineAndNoOutputs(result.err, {out, savedState, savedPreset}, c.says);
  }
}
