#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/allocation_counter.h"
#include "tests/support/lock_counter.h"
#include "tests/support/vst3_bundle.h"

// What a careless or hostile host can throw at the built VST3 bundle: damaged samples, damaged or
// randomised states, automation while audio runs. The bundle is loaded through the framework's VST3
// hosting, as a host loads it.
namespace
{
using gravelhorn::testing::AllocationCounter;
using gravelhorn::testing::LockCounter;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class Vst3Reliability : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  static void TearDownTestSuite() { initialiser.reset(); }

  // A prepared instance with the given channel count (mono or stereo in and out).
  std::unique_ptr<juce::AudioPluginInstance> load(double rate, int block, int channels = 2)
  {
    auto plugin = gravelhorn::testing::load_built_vst3(format, GRAVELHORN_VST3_BINARY_DIR, rate, block);
    if (plugin == nullptr)
      return nullptr;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    EXPECT_TRUE(plugin->setBusesLayout(layout));
    plugin->prepareToPlay(rate, block);
    return plugin;
  }

  static juce::AudioProcessorParameter& parameter(juce::AudioPluginInstance& plugin, const juce::String& name)
  {
    for (auto* p : plugin.getParameters())
      if (p->getName(100) == name)
        return *p;
    ADD_FAILURE() << "no parameter " << name;
    return *plugin.getParameters()[0];
  }

  // The fourteen parameters of the plug-in (the wrapper may add its bypass after them).
  static std::vector<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& plugin)
  {
    const auto& all = plugin.getParameters();
    return {all.begin(), all.begin() + std::min(14, all.size())};
  }

  // The plug-in's own state bytes, as the host holds them inside its component state.
  static juce::MemoryBlock componentState(juce::AudioPluginInstance& plugin)
  {
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize()))
      if (auto* child = xml->getChildByName("IComponent"))
        component.fromBase64Encoding(child->getAllSubText());
    return component;
  }

  // Hands the plug-in's component these bytes, as a host restoring a project does.
  static void setComponentState(juce::AudioPluginInstance& plugin, const void* data, size_t size)
  {
    juce::XmlElement state("VST3PluginState");
    state.createNewChildElement("IComponent")->addTextElement(juce::MemoryBlock(data, size).toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary(state, hostState);
    plugin.setStateInformation(hostState.getData(), (int)hostState.getSize());
  }

  // The plug-in's own state format: the parameter tree as XML in the framework's binary wrapper.
  static juce::MemoryBlock stateWithValue(const juce::String& id, const juce::String& value)
  {
    juce::XmlElement params("PARAMS");
    auto* child = params.createNewChildElement("PARAM");
    child->setAttribute("id", id);
    child->setAttribute("value", value);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(params, block);
    return block;
  }

  juce::VST3PluginFormat format;
  static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Vst3Reliability::initialiser;

// A plucked-string-like test signal: a decaying 110 Hz tone with overtones, restarted every 250 ms.
float guitarSample(long index, double rate)
{
  const double t = std::fmod((double)index / rate, 0.25);
  const double phase = 2.0 * M_PI * 110.0 * (double)index / rate;
  return (float)(0.3 * std::exp(-4.0 * t) * (std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.25 * std::sin(3.0 * phase)));
}

// Streams blocks through an instance and keeps what came out.
struct Stream
{
  juce::AudioPluginInstance& plugin;
  int channels;
  int block;
  double rate;
  long position = 0;
  std::vector<std::vector<float>> output;

  // Runs n samples; bad(index) may replace channel 0's input sample (or return false to keep it).
  template <typename Bad>
  void run(long n, Bad&& bad)
  {
    juce::AudioBuffer<float> buffer(channels, block);
    juce::MidiBuffer midi;
    output.assign((size_t)channels, {});
    for (long done = 0; done < n; done += block)
    {
      const int count = (int)std::min<long>(block, n - done);
      buffer.setSize(channels, count, false, false, true);
      for (int s = 0; s < count; ++s)
      {
        const long index = position + s;
        for (int c = 0; c < channels; ++c)
          buffer.setSample(c, s, guitarSample(index, rate));
        float replacement = 0.0f;
        if (bad(done + s, replacement))
          buffer.setSample(0, s, replacement);
      }
      plugin.processBlock(buffer, midi);
      for (int c = 0; c < channels; ++c)
        output[(size_t)c].insert(output[(size_t)c].end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + count);
      position += count;
    }
  }

  void run(long n)
  {
    run(n, [](long, float&) { return false; });
  }
};

double rms(const std::vector<float>& samples, size_t from, size_t to)
{
  double sum = 0.0;
  for (size_t i = from; i < to; ++i)
    sum += (double)samples[i] * samples[i];
  return std::sqrt(sum / (double)(to - from));
}

TEST(LockCounter, CountsLocksOfTheCallingThreadOnly)
{
  std::mutex mutex;
  LockCounter counter;
  {
    const std::lock_guard<std::mutex> lock(mutex);
  }
  std::thread([&mutex] { const std::lock_guard<std::mutex> lock(mutex); }).join();
  EXPECT_EQ(counter.count(), 1u);
}

TEST_F(Vst3Reliability, DamagedInputSamplesNeverSilenceTheStage)
{
  struct Hostile
  {
    const char* name;
    long length; // samples of channel 0 replaced, from the start of the event
    float (*value)(long);
  };
  const Hostile hostile[] = {
      {"single NaN", 1, [](long) { return nan; }},
      {"+inf", 1, [](long) { return inf; }},
      {"-inf", 1, [](long) { return -inf; }},
      {"burst of NaN, infinities and extremes", 300,
       [](long i)
       {
         const float values[] = {nan, inf, -inf, std::numeric_limits<float>::max(), -1.0e30f, 0.0f};
         return values[i % 6];
       }},
      {"largest float", 64, [](long i) { return i % 2 == 0 ? std::numeric_limits<float>::max() : -3.0e38f; }},
      {"full-scale DC", 20000, [](long) { return 1.0f; }},
      {"denormals", 4096, [](long i) { return (i % 2 == 0 ? 1.0f : -1.0f) * 1.0e-40f; }},
  };

  for (const double rate : {44100.0, 48000.0, 96000.0})
    for (const int channels : {1, 2})
      for (const bool pedals : {false, true})
      {
        SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channel(s), pedals "
                                        << (pedals ? "on" : "bypassed"));
        const int block = 256;
        auto plugin = load(rate, block, channels);
        ASSERT_NE(plugin, nullptr);
        parameter(*plugin, "Gate On").setValueNotifyingHost(0.0f);
        parameter(*plugin, "A Bypass").setValueNotifyingHost(pedals ? 0.0f : 1.0f);
        parameter(*plugin, "B Bypass").setValueNotifyingHost(pedals ? 0.0f : 1.0f);
        Stream stream{*plugin, channels, block, rate};
        stream.run((long)(0.3 * rate)); // settles, and passes the parameters to the plug-in

        const long start = 1000; // mid-block
        const long tenMs = (long)(0.01 * rate);
        const long window = (long)(0.1 * rate);
        for (const auto& event : hostile)
        {
          SCOPED_TRACE(event.name);
          stream.run(window);
          const double before = rms(stream.output[0], 0, (size_t)window);

          stream.run(start + event.length + window,
                     [&](long i, float& value)
                     {
                       if (i < start || i >= start + event.length)
                         return false;
                       value = event.value(i - start);
                       return true;
                     });
          // Finite from 10 ms after the event on (with the input made safe where it enters, from the
          // event itself on), and back at the signal's level once the pedals' memory of an extreme
          // input has passed.
          const auto recovered = (size_t)(start + event.length + tenMs);
          for (int c = 0; c < channels; ++c)
          {
            const auto& out = stream.output[(size_t)c];
            const auto bad = std::find_if(out.begin(), out.end(), [](float y) { return !std::isfinite(y); });
            EXPECT_TRUE(bad == out.end()) << "channel " << c << ": non-finite output at sample "
                                          << (bad - out.begin()) << " (event at " << start << ")";
            const auto late = std::find_if(out.begin() + (long)recovered, out.end(),
                                           [](float y) { return !std::isfinite(y); });
            EXPECT_TRUE(late == out.end()) << "channel " << c << ": non-finite 10 ms after the event";
          }
          const auto& out = stream.output[0];
          const double after = rms(out, out.size() - (size_t)(window / 2), out.size());
          EXPECT_GT(after, 0.3 * before) << "before " << before << ", after " << after;
          EXPECT_LT(after, 3.0 * before) << "before " << before << ", after " << after;
        }
      }
}

TEST_F(Vst3Reliability, DamagedStatesLeaveThePlugInPlayingWithSaneParameters)
{
  auto plugin = load(48000.0, 512);
  ASSERT_NE(plugin, nullptr);
  parameter(*plugin, "A Mix").setValueNotifyingHost(0.8f);
  Stream stream{*plugin, 2, 512, 48000.0};
  stream.run(4096);
  const juce::MemoryBlock valid = componentState(*plugin);
  ASSERT_GT(valid.getSize(), 40u);

  const auto checkPlaying = [&](const std::string& what)
  {
    SCOPED_TRACE(what);
    for (auto* p : ownParameters(*plugin))
    {
      const float v = p->getValue();
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << p->getName(100) << " reads " << v;
    }
    // Whatever the state set, the stage plays: gate off, so that a restored "Gate On" cannot hide it.
    parameter(*plugin, "Gate On").setValueNotifyingHost(0.0f);
    stream.run(8192);
    for (const auto& channel : stream.output)
      ASSERT_TRUE(std::all_of(channel.begin(), channel.end(), [](float y) { return std::isfinite(y); }));
    EXPECT_GT(rms(stream.output[0], 4096, 8192), 1e-4);
  };

  // The framework's private trailer: "JUCEPrivateData" at the very end, preceded by the size of the
  // private section. A size larger than the blob used to make the wrapper read past it.
  const juce::String magic = "JUCEPrivateData";
  const auto* bytes = static_cast<const char*>(valid.getData());
  ASSERT_EQ(juce::String(bytes + valid.getSize() - (size_t)magic.length(), (size_t)magic.length()), magic);
  {
    juce::MemoryBlock corrupt(valid);
    const juce::uint64 huge = 0x7fffffff00ull;
    corrupt.copyFrom(&huge, (int)(corrupt.getSize() - (size_t)magic.length() - 8), 8);
    setComponentState(*plugin, corrupt.getData(), corrupt.getSize());
    EXPECT_NEAR(parameter(*plugin, "A Mix").getValue(), 0.8f, 1e-4) << "a corrupt state is ignored whole";
    checkPlaying("trailer claiming more than the blob holds");

    // The 80-byte form: nothing but a trailer that claims too much.
    juce::MemoryOutputStream small;
    small.writeRepeatedByte(0, 57);
    small.writeInt64(0x100000);
    small << magic;
    ASSERT_EQ(small.getDataSize(), 80u);
    setComponentState(*plugin, small.getData(), small.getDataSize());
    checkPlaying("80-byte trailer");

    // A private section of the right size whose counts are absurd.
    juce::MemoryOutputStream counts;
    counts.writeString("PARAMS");
    counts.writeInt64(0);
    const auto sectionStart = counts.getDataSize();
    counts.writeString("JUCEPrivateData");
    counts.writeCompressedInt(0x7fffffff); // properties
    const auto sectionSize = (juce::int64)(counts.getDataSize() - sectionStart);
    counts.writeInt64(sectionSize);
    counts << magic;
    setComponentState(*plugin, counts.getData(), counts.getDataSize());
    checkPlaying("private section with an absurd property count");
  }

  for (const size_t size : {(size_t)0, (size_t)1, (size_t)8, valid.getSize() / 2, valid.getSize() - 1,
                            valid.getSize() - (size_t)magic.length()})
  {
    setComponentState(*plugin, valid.getData(), size);
    checkPlaying("truncated to " + std::to_string(size) + " bytes");
  }

  std::mt19937 random(20261213);
  for (int trial = 0; trial < 40; ++trial)
  {
    juce::MemoryBlock flipped(valid);
    for (int flip = 0; flip < 4; ++flip)
    {
      const auto at = std::uniform_int_distribution<size_t>(0, flipped.getSize() - 1)(random);
      flipped[at] = (char)(flipped[at] ^ (char)std::uniform_int_distribution<int>(1, 255)(random));
    }
    setComponentState(*plugin, flipped.getData(), flipped.getSize());
    checkPlaying("four flipped bytes, trial " + std::to_string(trial));
  }
}

TEST_F(Vst3Reliability, NonFiniteStoredValuesFallBackToDefaultsAndHugeOnesToTheRange)
{
  auto plugin = load(48000.0, 512);
  ASSERT_NE(plugin, nullptr);
  Stream stream{*plugin, 2, 512, 48000.0};

  struct Case
  {
    const char* id;
    const char* name;
  };
  // Float, boolean and choice parameters, including those that used to turn the output into NaN.
  const Case parameters[] = {{"pedalAMix", "A Mix"}, {"tight", "Tight"},       {"mid", "Mid"},
                             {"shape", "Shape"},     {"input", "Input"},       {"output", "Output"},
                             {"tone", "Tone"},       {"gateActive", "Gate On"}, {"pedalABypass", "A Bypass"},
                             {"pedalAProfile", "Pedal A"}};
  for (const auto& c : parameters)
    for (const char* stored : {"nan", "NaN", "-nan", "inf", "-inf", "1e30", "-1e30"})
    {
      SCOPED_TRACE(testing::Message() << c.id << "=\"" << stored << "\"");
      auto& p = parameter(*plugin, c.name);
      // Away from both the default and the ends, so that a kept value shows.
      p.setValueNotifyingHost(0.3f);
      stream.run(1024);
      const auto state = stateWithValue(c.id, stored);
      setComponentState(*plugin, state.getData(), state.getSize());

      const juce::String text(stored);
      float expected = p.getDefaultValue();
      if (text == "1e30")
        expected = 1.0f;
      else if (text == "-1e30")
        expected = 0.0f;
      if (p.isBoolean())
        expected = expected >= 0.5f ? 1.0f : 0.0f;
      EXPECT_NEAR(p.getValue(), expected, 1e-6);

      stream.run(8192);
      for (const auto& channel : stream.output)
        EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float y) { return std::isfinite(y); }));
      // Restore the rest: a missing child restores a parameter's default in the framework.
      p.setValueNotifyingHost(p.getDefaultValue());
    }
}

TEST_F(Vst3Reliability, RandomisedStatesComeBackAsSavedAndSwitchesReadZeroOrOne)
{
  // Every parameter set to a random value, the state saved, all parameters scrambled, the state
  // restored: each reads back what it read when saved, and every switch reads exactly 0 or 1. The
  // framework's host reads back the value it last set until the plug-in's state is loaded, when it
  // asks the plug-in for every value; so the saved values are read after loading the saved state once.
  auto plugin = load(48000.0, 512);
  ASSERT_NE(plugin, nullptr);
  Stream stream{*plugin, 2, 512, 48000.0};
  for (const unsigned seed : {1u, 2u, 3u, 17u, 42u, 1234u})
  {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto params = ownParameters(*plugin);
    for (auto* p : params)
      p->setValue(unit(random));
    stream.run(1024); // the host hands the values over with the next block
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    plugin->setStateInformation(state.getData(), (int)state.getSize());
    std::vector<float> saved;
    for (auto* p : params)
    {
      saved.push_back(p->getValue());
      if (p->isBoolean())
        EXPECT_TRUE(p->getValue() == 0.0f || p->getValue() == 1.0f) << p->getName(100) << " " << p->getValue();
    }

    for (auto* p : params)
      p->setValue(unit(random));
    stream.run(1024);
    plugin->setStateInformation(state.getData(), (int)state.getSize());

    for (size_t i = 0; i < params.size(); ++i)
    {
      EXPECT_NEAR(params[i]->getValue(), saved[i], 0.1f) << params[i]->getName(100);
      if (params[i]->isBoolean())
        EXPECT_TRUE(params[i]->getValue() == 0.0f || params[i]->getValue() == 1.0f)
            << params[i]->getName(100) << " " << params[i]->getValue();
    }
    stream.run(2048);
  }
}

TEST_F(Vst3Reliability, AutomationWhileAudioRunsTakesNoLockOrHeapOfOurs)
{
  // The blocks run on an audio thread of their own, which also sets the automated values, so that
  // they reach the plug-in inside its process call as a host's automation does (set from the message
  // thread, the framework's host would hand them to the plug-in's controller there and then).
  // Counted on that thread: heap use of host and plug-in, and locks taken by the plug-in's own code
  // (the framework's host takes some of its own for its event lists). Inside the plug-in the
  // framework's parameter notification takes its listener lock for any automated parameter; a profile
  // change must add nothing to it.
  auto plugin = load(44100.0, 128);
  ASSERT_NE(plugin, nullptr);
  parameter(*plugin, "B Bypass").setValueNotifyingHost(0.0f);
  Stream stream{*plugin, 2, 128, 44100.0};
  stream.run(44100); // settles; the first blocks may set things up

  struct Counts
  {
    size_t locks = 0, allocations = 0;
  };
  auto& input = parameter(*plugin, "Input");
  auto& profileA = parameter(*plugin, "Pedal A");
  auto& profileB = parameter(*plugin, "Pedal B");
  // The framework's host locks the message thread to turn text into values: done here, not there.
  std::vector<std::pair<const char*, float>> profiles;
  for (const char* name : {"QUAD", "ZING", "HOWL"})
    profiles.emplace_back(name, profileA.getValueForText(name));
  // Switches that fade and knobs that ramp over the blocks after them: footswitch, host bypass, gain.
  auto& bypassA = parameter(*plugin, "A Bypass");
  auto* hostBypass = plugin->getBypassParameter();
  ASSERT_NE(hostBypass, nullptr);
  // The cabinet: switched on, moved to other built-ins (built on its loader's thread, faded in), its
  // level turned, switched off.
  auto& cabOn = parameter(*plugin, "Cab On");
  auto& cabinet = parameter(*plugin, "Cabinet");
  auto& cabLevel = parameter(*plugin, "Cab Level");
  const std::vector<std::pair<juce::AudioProcessorParameter*, float>> fades{
      {&bypassA, 1.0f},
      {&bypassA, 0.0f},
      {hostBypass, 1.0f},
      {hostBypass, 0.0f},
      {&input, 0.9f},
      {&cabOn, 1.0f},
      {&cabinet, cabinet.getValueForText("BASTION 4x12")},
      {&cabinet, cabinet.getValueForText("LOFT 2x12 ROOM")},
      {&cabLevel, 0.9f},
      {&cabOn, 0.0f}};

  std::thread audio(
      [&]
      {
        juce::AudioBuffer<float> buffer(2, 128);
        juce::MidiBuffer midi;
        long position = 0;
        const auto blocksWith = [&](juce::AudioProcessorParameter* automated, float value, int blocks)
        {
          if (automated != nullptr)
            automated->setValue(value);
          Counts counts;
          for (int b = 0; b < blocks; ++b)
          {
            for (int c = 0; c < 2; ++c)
              for (int s = 0; s < 128; ++s)
                buffer.setSample(c, s, guitarSample(position + s, 44100.0));
            position += 128;
            {
              LockCounter locks("GRAVELHORN.so");
              AllocationCounter allocations;
              plugin->processBlock(buffer, midi);
              counts.locks += locks.count();
              counts.allocations += allocations.count();
            }
            // Time for the loader to build and swap in the new models while blocks keep running.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          return counts;
        };

        const auto plain = blocksWith(nullptr, 0.0f, 50);
        EXPECT_EQ(plain.locks, 0u);
        EXPECT_EQ(plain.allocations, 0u);

        const auto inputChange = blocksWith(&input, 0.6f, 1);
        EXPECT_GE(inputChange.locks, 1u) << "the automation did not go through the process call";
        EXPECT_EQ(inputChange.allocations, 0u);

        for (const auto& [name, value] : profiles)
        {
          SCOPED_TRACE(name);
          const auto changeA = blocksWith(&profileA, value, 1);
          EXPECT_EQ(changeA.locks, inputChange.locks);
          EXPECT_EQ(changeA.allocations, 0u);
          const auto changeB = blocksWith(&profileB, value, 1);
          EXPECT_EQ(changeB.locks, inputChange.locks);
          EXPECT_EQ(changeB.allocations, 0u);
          // The blocks during and after the swap.
          const auto after = blocksWith(nullptr, 0.0f, 200);
          EXPECT_EQ(after.locks, 0u);
          EXPECT_EQ(after.allocations, 0u);
        }

        for (const auto& [switched, value] : fades)
        {
          SCOPED_TRACE(switched->getName(100).toStdString() + " to " + std::to_string(value));
          const auto change = blocksWith(switched, value, 1);
          EXPECT_LE(change.locks, inputChange.locks);
          EXPECT_EQ(change.allocations, 0u);
          const auto during = blocksWith(nullptr, 0.0f, 50);
          EXPECT_EQ(during.locks, 0u);
          EXPECT_EQ(during.allocations, 0u);
        }
      });
  audio.join();

  // The plug-in itself holds the last profile.
  const auto state = componentState(*plugin);
  const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), (int)state.getSize());
  ASSERT_NE(xml, nullptr);
  auto* child = xml->getChildByAttribute("id", "pedalAProfile");
  ASSERT_NE(child, nullptr);
  EXPECT_NEAR(child->getDoubleAttribute("value"), profiles.back().second * 19.0, 1e-3);
}
} // namespace
