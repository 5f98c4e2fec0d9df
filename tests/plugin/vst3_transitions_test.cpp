#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/switch_clicks.h"
#include "tests/support/vst3_bundle.h"
#include "tests/support/vst3_state.h"

// Switches and timing as a host meets them, through the built VST3 and the framework's VST3 hosting:
// nothing clicks when a profile, a model file, a footswitch, the host's bypass or a knob changes while
// a tone plays, and an impulse comes out exactly where the reported latency says.
namespace
{
using namespace gravelhorn::testing;

constexpr int kBlock = 256;

class Vst3Transitions : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  static void TearDownTestSuite() { initialiser.reset(); }

  std::unique_ptr<juce::AudioPluginInstance> load(double rate)
  {
    return load_built_vst3(format, GRAVELHORN_VST3_BINARY_DIR, rate, kBlock);
  }

  juce::VST3PluginFormat format;
  static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Vst3Transitions::initialiser;

juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin, const juce::String& name)
{
  for (auto* parameter : plugin.getParameters())
    if (parameter->getName(100) == name)
      return parameter;
  ADD_FAILURE() << "no parameter " << name;
  return nullptr;
}

void set(juce::AudioPluginInstance& plugin, const juce::String& name, float value)
{
  if (auto* parameter = parameterNamed(plugin, name))
    parameter->setValueNotifyingHost(value);
}

void setText(juce::AudioPluginInstance& plugin, const juce::String& name, const juce::String& text)
{
  if (auto* parameter = parameterNamed(plugin, name))
    parameter->setValueNotifyingHost(parameter->getValueForText(text));
}

void setHostBypass(juce::AudioPluginInstance& plugin, bool on)
{
  auto* bypass = plugin.getBypassParameter();
  ASSERT_NE(bypass, nullptr) << "the host sees no bypass parameter";
  bypass->setValueNotifyingHost(on ? 1.0f : 0.0f);
}

std::string fileText(const juce::File& file)
{
  return file.loadFileAsString().toStdString();
}

// The plug-in's current state with a pedal's model replaced by a model file's text.
juce::MemoryBlock stateWithUserModel(juce::AudioPluginInstance& plugin, const char* pedal,
                                     const juce::String& fileName, const std::string& model,
                                     const std::function<void(juce::ValueTree&)>& edit = {})
{
  juce::MemoryBlock hostState;
  plugin.getStateInformation(hostState);
  auto ours = pluginState(hostState);
  if (ours == nullptr)
    return {};
  auto tree = juce::ValueTree::fromXml(*ours);
  if (edit)
    edit(tree);
  embedUserModel(tree, pedal, fileName, model);
  return withPluginState(hostState, *tree.createXml());
}

struct Switch
{
  const char* name;
  std::function<void(juce::AudioPluginInstance&)> setup, change;
};

// For every switch a player or a host makes while a note rings, and every knob turned from one end to
// the other in one block, at 44.1 and 48 kHz: the largest
// sample-to-sample step from the request to half a second after it is no larger than 1.5 times the
// largest step of the steady sound before and after; and the switch did change the sound.
TEST_F(Vst3Transitions, NoSwitchClicks)
{
  const auto howl = fileText(juce::File(GRAVELHORN_SOURCE_DIR).getChildFile("resources/HOWL.nam"));
  ASSERT_FALSE(howl.empty());
  const Switch switches[] = {
      {"profile A", {}, [](auto& p) { setText(p, "Pedal A", "QUAD"); }},
      {"profile B", [](auto& p) { set(p, "B Bypass", 0.0f); }, [](auto& p) { setText(p, "Pedal B", "QUAD"); }},
      {"model file in A", {},
       [&](auto& p)
       {
         const auto state = stateWithUserModel(p, "A", "HOWL.nam", howl);
         p.setStateInformation(state.getData(), (int)state.getSize());
       }},
      {"footswitch A off", {}, [](auto& p) { set(p, "A Bypass", 1.0f); }},
      {"footswitch A on", [](auto& p) { set(p, "A Bypass", 1.0f); }, [](auto& p) { set(p, "A Bypass", 0.0f); }},
      {"footswitch B on", {}, [](auto& p) { set(p, "B Bypass", 0.0f); }},
      {"footswitch B off", [](auto& p) { set(p, "B Bypass", 0.0f); }, [](auto& p) { set(p, "B Bypass", 1.0f); }},
      {"host bypass on", {}, [](auto& p) { setHostBypass(p, true); }},
      {"host bypass off", [](auto& p) { setHostBypass(p, true); }, [](auto& p) { setHostBypass(p, false); }},
      {"input 0 to +12 dB", {}, [](auto& p) { set(p, "Input", 0.75f); }},
      {"output 0 to -12 dB", {}, [](auto& p) { set(p, "Output", 0.0f); }},
      {"mix A 0 to 100 %", [](auto& p) { set(p, "A Mix", 0.0f); }, [](auto& p) { set(p, "A Mix", 1.0f); }},
      {"tight off to 600 Hz", {}, [](auto& p) { set(p, "Tight", 1.0f); }},
      {"tame off to 2 kHz", {}, [](auto& p) { set(p, "Tame", 1.0f); }},
      {"tame 2 kHz to off", [](auto& p) { set(p, "Tame", 1.0f); }, [](auto& p) { set(p, "Tame", 0.0f); }},
      {"tone -100 to +100 %", [](auto& p) { set(p, "Tone", 0.0f); }, [](auto& p) { set(p, "Tone", 1.0f); }},
      {"mid 0 to +8 dB", {}, [](auto& p) { set(p, "Mid", 1.0f); }},
      {"cabinet on", {}, [](auto& p) { set(p, "Cab On", 1.0f); }},
      {"cabinet off", [](auto& p) { set(p, "Cab On", 1.0f); }, [](auto& p) { set(p, "Cab On", 0.0f); }},
      {"cabinet changed", [](auto& p) { set(p, "Cab On", 1.0f); },
       [](auto& p) { setText(p, "Cabinet", "SPARROW 2x10"); }},
      {"IR file in cabinet", [](auto& p) { set(p, "Cab On", 1.0f); },
       [](auto& p)
       {
         // A player's file (here one of the built-ins' own files, under another name) from a state.
         juce::MemoryBlock ir;
         juce::File(GRAVELHORN_SOURCE_DIR).getChildFile("resources/cabinets/05-barrow-1x15.wav").loadFileAsData(ir);
         juce::MemoryBlock hostState;
         p.getStateInformation(hostState);
         auto ours = pluginState(hostState);
         ASSERT_NE(ours, nullptr);
         auto tree = juce::ValueTree::fromXml(*ours);
         embedCabinetIr(tree, "my cab.wav", ir);
         const auto state = withPluginState(hostState, *tree.createXml());
         p.setStateInformation(state.getData(), (int)state.getSize());
       }},
      {"cab level 0 to +12 dB", [](auto& p) { set(p, "Cab On", 1.0f); }, [](auto& p) { set(p, "Cab Level", 1.0f); }},
  };
  for (double rate : {44100.0, 48000.0})
    for (const auto& s : switches)
    {
      SCOPED_TRACE(std::string(s.name) + " at " + std::to_string((int)rate) + " Hz");
      const long request = (long)rate, end = (long)(1.8 * rate);
      const auto run = [&](bool withChange)
      {
        auto plugin = load(rate);
        EXPECT_NE(plugin, nullptr);
        if (plugin == nullptr)
          return std::vector<float>{};
        plugin->prepareToPlay(rate, kBlock);
        if (s.setup)
          s.setup(*plugin);
        auto* p = plugin.get();
        return playTone(*plugin, rate, kBlock, end, request, withChange ? std::function<void()>([&] { s.change(*p); })
                                                                : std::function<void()>{});
      };
      const auto switched = run(true);
      const auto unswitched = run(false);
      ASSERT_EQ(switched.size(), unswitched.size());
      ASSERT_FALSE(switched.empty());

      const long after = request + (long)(0.5 * rate);
      const double steady = std::max(largestStep(switched, request - (long)(0.3 * rate), request),
                                      largestStep(switched, after, end));
      const double transition = largestStep(switched, request, after);
      EXPECT_GT(steady, 1e-3);
      EXPECT_LE(transition, 1.5 * steady) << "steady " << steady << ", transition " << transition;
      std::printf("%-20s %6d Hz  largest step while switching / steady: %.2f\n", s.name, (int)rate,
                  transition / steady);

      double changedBy = 0.0;
      for (long i = after; i < end; ++i)
        changedBy = std::max(changedBy, (double)std::abs(switched[(size_t)i] - unswitched[(size_t)i]));
      EXPECT_GT(changedBy, 0.01) << "the switch did not change the sound";
    }
}

// Phase delay of an impulse response against another at hz: positive when a comes out later than b.
double delayBetween(const std::vector<float>& a, const std::vector<float>& b, double hz, double rate)
{
  std::complex<double> sumA, sumB;
  for (size_t i = 0; i < a.size(); ++i)
  {
    const auto turn = std::polar(1.0, -2.0 * M_PI * hz * (double)i / rate);
    sumA += (double)a[i] * turn;
    sumB += (double)b[i] * turn;
  }
  return -std::arg(sumA / sumB) / (2.0 * M_PI * hz / rate);
}

// Plays an impulse (after a second of silence, in which any fade ends) and returns channel 0 from it on.
std::vector<float> playImpulse(juce::AudioPluginInstance& plugin, double rate)
{
  juce::AudioBuffer<float> buffer(2, kBlock);
  juce::MidiBuffer midi;
  const long at = (long)rate / kBlock * kBlock;
  std::vector<float> out;
  for (long position = 0; position < at + 4096; position += kBlock)
  {
    buffer.clear();
    if (position == at)
      for (int c = 0; c < 2; ++c)
        buffer.setSample(c, 0, 1.0f);
    plugin.processBlock(buffer, midi);
    if (position >= at)
      out.insert(out.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + kBlock);
  }
  return out;
}

int reportedLatency(juce::AudioPluginInstance& plugin)
{
  // The latency change reaches the host through the message thread.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
  return plugin.getLatencySamples();
}

// With the host's bypass on, the input comes out exactly the reported latency later, sample for sample.
TEST_F(Vst3Transitions, HostBypassKeepsTheReportedLatency)
{
  for (double rate : {44100.0, 48000.0, 96000.0})
  {
    SCOPED_TRACE(rate);
    auto plugin = load(rate);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(rate, kBlock);
    setHostBypass(*plugin, true);
    const int latency = reportedLatency(*plugin);
    EXPECT_EQ(latency, rate == 48000.0 ? 0 : rate == 44100.0 ? 38 : 82);
    const auto out = playImpulse(*plugin, rate);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_EQ(out[i], i == (size_t)latency ? 1.0f : 0.0f) << "sample " << i;
  }
}

// A model file that passes its input, at every model rate, in pedal A at every host rate: the impulse
// comes out of the engaged pedal, wet or dry, at the reported latency, which is where the host's bypass
// puts it. Measured as the phase delay from 3 to 5 kHz: lower down, the stage's 20 Hz DC blocker moves
// the phase by up to a fifth of a sample at 96 kHz, which the resampler's own fraction of a sample
// (rounded away in the report) could tip over half a sample; here both stay under a tenth.
TEST_F(Vst3Transitions, AnImpulseThroughAnEngagedPedalComesOutAtTheReportedLatency)
{
  for (double hostRate : {44100.0, 48000.0, 88200.0, 96000.0})
    for (int modelRate : {44100, 48000, 96000})
      for (float mix : {1.0f, 0.0f})
      {
        SCOPED_TRACE(std::to_string((int)hostRate) + " Hz host, " + std::to_string(modelRate) +
                     " Hz model, mix " + std::to_string(mix));
        auto plugin = load(hostRate);
        ASSERT_NE(plugin, nullptr);
        const std::string identity = "{\"version\": \"0.7.0\", \"architecture\": \"Linear\", \"config\": "
                                     "{\"receptive_field\": 1, \"bias\": false}, \"weights\": [1.0], "
                                     "\"sample_rate\": " +
                                     std::to_string(modelRate) + "}";
        const auto state = stateWithUserModel(*plugin, "A", "Identity.nam", identity,
                                              [mix](juce::ValueTree& tree)
                                              {
                                                setStoredParameter(tree, "pedalAMix", mix);
                                                setStoredParameter(tree, "pedalABypass", 0.0f);
                                                setStoredParameter(tree, "pedalBBypass", 1.0f);
                                                setStoredParameter(tree, "gateActive", 0.0f);
                                              });
        plugin->setStateInformation(state.getData(), (int)state.getSize());
        plugin->prepareToPlay(hostRate, kBlock);
        const int latency = reportedLatency(*plugin);
        const auto engaged = playImpulse(*plugin, hostRate);
        setHostBypass(*plugin, true);
        const auto bypassed = playImpulse(*plugin, hostRate);
        ASSERT_EQ(bypassed[(size_t)latency], 1.0f);
        for (double hz : {3000.0, 4000.0, 5000.0})
          EXPECT_NEAR(delayBetween(engaged, bypassed, hz, hostRate), 0.0, 0.5) << hz << " Hz";
      }
}
} // namespace
