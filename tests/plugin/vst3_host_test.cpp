#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

#include "tests/support/vst3_bundle.h"
#include "tests/support/vst3_state.h"

// Loads the built VST3 bundle the way a VST3 host does, through the framework's VST3 hosting.
namespace
{
class Vst3Host : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  static void TearDownTestSuite() { initialiser.reset(); }

  std::unique_ptr<juce::AudioPluginInstance> load(double rate = 48000.0, int block = 512)
  {
    return gravelhorn::testing::load_built_vst3(format, GRAVELHORN_VST3_BINARY_DIR, rate, block,
                                                &description);
  }

  // Renders a few blocks of a 220 Hz tone and returns the output RMS of channel `channel`.
  static double render(juce::AudioPluginInstance& plugin, int blocks, int channel = 0)
  {
    const int block = 512;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    double sum = 0.0;
    int count = 0;
    for (int b = 0; b < blocks; ++b)
    {
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
          buffer.setSample(c, i, 0.3f * (float)std::sin(2.0 * M_PI * 220.0 * (b * block + i) / 48000.0));
      plugin.processBlock(buffer, midi);
      for (int i = 0; i < block; ++i)
      {
        const float y = buffer.getSample(channel, i);
        EXPECT_TRUE(std::isfinite(y));
        sum += (double)y * y;
        ++count;
      }
    }
    return std::sqrt(sum / count);
  }

  static juce::AudioProcessorParameter* parameterNamed(juce::AudioPluginInstance& plugin,
                                                       const juce::String& name)
  {
    for (auto* parameter : plugin.getParameters())
      if (parameter->getName(100) == name)
        return parameter;
    return nullptr;
  }

  juce::VST3PluginFormat format;
  juce::PluginDescription description;
  static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

std::unique_ptr<juce::ScopedJuceInitialiser_GUI> Vst3Host::initialiser;

TEST_F(Vst3Host, DescribesTheProduct)
{
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(description.name, "GRAVELHORN");
  EXPECT_EQ(description.manufacturerName, "Quenby Sound");
  EXPECT_EQ(description.version, "3.2.0");
  EXPECT_EQ(description.category, "Fx");
  EXPECT_FALSE(description.isInstrument);
  EXPECT_EQ(description.numInputChannels, 2);
  EXPECT_EQ(description.numOutputChannels, 2);
  EXPECT_FALSE(plugin->acceptsMidi());
  EXPECT_TRUE(plugin->hasEditor());
  // A single program is not published as a program list; if a host does see one, it has a name.
  ASSERT_LE(plugin->getNumPrograms(), 1);
  if (plugin->getNumPrograms() == 1)
    EXPECT_EQ(plugin->getProgramName(0), "Default");
}

TEST_F(Vst3Host, OffersMonoAndStereoButNotMixedLayouts)
{
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->getBusCount(true), 1);
  EXPECT_EQ(plugin->getBusCount(false), 1);
  EXPECT_EQ(plugin->getChannelLayoutOfBus(true, 0), juce::AudioChannelSet::stereo());

  juce::AudioProcessor::BusesLayout mono;
  mono.inputBuses.add(juce::AudioChannelSet::mono());
  mono.outputBuses.add(juce::AudioChannelSet::mono());
  EXPECT_TRUE(plugin->checkBusesLayoutSupported(mono));
  juce::AudioProcessor::BusesLayout mixed;
  mixed.inputBuses.add(juce::AudioChannelSet::mono());
  mixed.outputBuses.add(juce::AudioChannelSet::stereo());
  EXPECT_FALSE(plugin->setBusesLayout(mixed));
}

TEST_F(Vst3Host, ExposesTheFourteenParameters)
{
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  const char* names[] = {"Input", "Pedal A", "A Mix", "A Bypass", "Pedal B", "B Mix", "B Bypass",
                         "Tame",  "Gate On", "Tight", "Tone",     "Mid",     "Shape", "Output"};
  // The wrapper may append its own bypass parameter after ours.
  const auto& parameters = plugin->getParameters();
  ASSERT_GE(parameters.size(), 14);
  for (int i = 0; i < 14; ++i)
    EXPECT_EQ(parameters[i]->getName(100), names[i]) << i;
  EXPECT_EQ(parameters[1]->getNumSteps(), 20);
  EXPECT_EQ(parameters[1]->getCurrentValueAsText(), "BURR");
  EXPECT_EQ(parameters[4]->getCurrentValueAsText(), "AXLE");
}

TEST_F(Vst3Host, ReportsLatencyAndProcessesAudio)
{
  struct Case
  {
    double rate;
    int latency;
  };
  for (const auto& c : {Case{48000.0, 0}, Case{44100.0, 38}, Case{96000.0, 82}})
  {
    SCOPED_TRACE(c.rate);
    auto plugin = load(c.rate, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(c.rate, 512);
    // The latency change reaches the host through the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(plugin->getLatencySamples(), c.latency);
    // With the gate on, as a fresh instance starts: a loud tone opens it at every rate.
    EXPECT_GT(render(*plugin, 20), 1e-3);
    plugin->releaseResources();
  }
}

TEST_F(Vst3Host, StateRoundTripsThroughTheHost)
{
  juce::MemoryBlock state;
  double mutedRms = 0.0;
  {
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    auto* mix = parameterNamed(*plugin, "A Mix");
    auto* output = parameterNamed(*plugin, "Output");
    auto* profile = parameterNamed(*plugin, "Pedal A");
    ASSERT_NE(mix, nullptr);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(profile, nullptr);
    mix->setValueNotifyingHost(0.8f);
    output->setValueNotifyingHost(0.0f); // -12 dB
    profile->setValueNotifyingHost(profile->getValueForText("QUAD"));
    render(*plugin, 4); // lets the wrapper pass the changes to the processor
    mutedRms = render(*plugin, 20);
    plugin->getStateInformation(state);
  }
  auto restored = load();
  ASSERT_NE(restored, nullptr);
  restored->prepareToPlay(48000.0, 512);
  restored->setStateInformation(state.getData(), (int)state.getSize());
  EXPECT_NEAR(parameterNamed(*restored, "A Mix")->getValue(), 0.8f, 1e-4);
  EXPECT_NEAR(parameterNamed(*restored, "Output")->getValue(), 0.0f, 1e-6);
  EXPECT_EQ(parameterNamed(*restored, "Pedal A")->getCurrentValueAsText(), "QUAD");

  auto fresh = load();
  ASSERT_NE(fresh, nullptr);
  fresh->prepareToPlay(48000.0, 512);
  // The restored output gain is audible: -12 dB against the default 0 dB.
  EXPECT_LT(mutedRms, 0.5 * render(*fresh, 20));
}
} // namespace

namespace
{
using namespace gravelhorn::testing;

// A project made elsewhere puts a player's model file in pedal A: a 44.1 kHz model that doubles its
// input. The hosted plug-in plays it, reports its latency, and saves it on into the next project.
TEST_F(Vst3Host, UserModelsTravelWithTheProject)
{
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  plugin->prepareToPlay(48000.0, 512);
  juce::MemoryBlock hostState;
  plugin->getStateInformation(hostState);
  auto ours = pluginState(hostState);
  ASSERT_NE(ours, nullptr);
  ASSERT_TRUE(ours->hasTagName("PARAMS"));
  auto tree = juce::ValueTree::fromXml(*ours);
  const auto setParam = [&](const char* id, float value) { setStoredParameter(tree, id, value); };
  setParam("pedalAMix", 1.0f);
  setParam("pedalABypass", 0.0f);
  setParam("pedalBBypass", 1.0f);
  setParam("gateActive", 0.0f);
  setParam("pedalABypass", 1.0f);
  const auto dryTree = tree.createCopy();
  setParam("pedalABypass", 0.0f);

  const std::string model =
      "{\"version\": \"0.7.0\", \"architecture\": \"Linear\", \"config\": "
      "{\"receptive_field\": 1, \"bias\": false}, \"weights\": [2.0], \"sample_rate\": 44100}";
  embedUserModel(tree, "A", "Doubler.nam", model);

  const auto play = [&](const juce::MemoryBlock& state)
  {
    auto instance = load();
    instance->setStateInformation(state.getData(), (int)state.getSize());
    instance->prepareToPlay(48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    const int latency = instance->getLatencySamples();
    const double level = render(*instance, 40);
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    return std::make_tuple(latency, level, saved);
  };

  const auto [dryLatency, dryLevel, unused] = play(withPluginState(hostState, *dryTree.createXml()));
  (void)unused;
  const auto [latency, level, saved] = play(withPluginState(hostState, *tree.createXml()));
  EXPECT_EQ(dryLatency, 0);
  // A 44.1 kHz model in a 48 kHz host delays by 22 samples (the wrapper's own tests measure it).
  EXPECT_EQ(latency, 22);
  EXPECT_NEAR(level / dryLevel, 2.0, 0.02);

  const auto savedOurs = pluginState(saved);
  ASSERT_NE(savedOurs, nullptr);
  const auto savedModel = juce::ValueTree::fromXml(*savedOurs).getChildWithName("USERMODEL");
  ASSERT_TRUE(savedModel.isValid());
  EXPECT_EQ(savedModel["file"].toString(), "Doubler.nam");
  const auto [againLatency, againLevel, unused2] = play(saved);
  (void)unused2;
  EXPECT_EQ(againLatency, 22);
  EXPECT_EQ(againLevel, level);
}

// The preset bar's memory travels in the project: the live preset's name, which A/B slot plays and the
// other slot's sound. The host's one program stays what it was: selecting it after the restore, as some
// hosts do, changes nothing.
TEST_F(Vst3Host, PresetsAndTheABSlotsTravelWithTheProject)
{
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  juce::MemoryBlock hostState;
  plugin->getStateInformation(hostState);
  auto ours = pluginState(hostState);
  ASSERT_NE(ours, nullptr);
  auto tree = juce::ValueTree::fromXml(*ours);
  // Not a preset yet: a fresh plug-in's state holds no session.
  ASSERT_FALSE(tree.getChildWithName("PRESETS").isValid());

  // B plays a changed "Clear Drive" (tone moved); A keeps the factory "Thick Fuzz" as its file has it.
  const auto fuzz = juce::XmlDocument::parse(
      juce::File(GRAVELHORN_SOURCE_DIR).getChildFile("resources/presets/thick-fuzz.ghpreset"));
  ASSERT_NE(fuzz, nullptr);
  juce::ValueTree session("PRESETS");
  session.setProperty("active", "B", nullptr);
  juce::ValueTree slotA("SLOT"), slotB("SLOT");
  slotA.setProperty("name", "Thick Fuzz", nullptr);
  slotA.setProperty("key", "factory:Thick Fuzz", nullptr);
  slotA.setProperty("modified", false, nullptr);
  slotA.appendChild(juce::ValueTree::fromXml(*fuzz), nullptr);
  slotB.setProperty("name", "Clear Drive", nullptr);
  slotB.setProperty("key", "factory:Clear Drive", nullptr);
  slotB.setProperty("modified", true, nullptr);
  session.appendChild(slotA, nullptr);
  session.appendChild(slotB, nullptr);
  tree.appendChild(session, nullptr);
  setStoredParameter(tree, "tone", 40.0f);

  auto instance = load();
  const auto state = withPluginState(hostState, *tree.createXml());
  instance->setStateInformation(state.getData(), (int)state.getSize());
  // The wrapper lists no program list at all for a single program; none is added for presets.
  EXPECT_LE(instance->getNumPrograms(), 1);
  instance->setCurrentProgram(0);
  juce::MemoryBlock saved;
  instance->getStateInformation(saved);
  const auto savedOurs = pluginState(saved);
  ASSERT_NE(savedOurs, nullptr);
  const auto savedTree = juce::ValueTree::fromXml(*savedOurs);
  const auto savedSession = savedTree.getChildWithName("PRESETS");
  ASSERT_TRUE(savedSession.isValid());
  EXPECT_EQ(savedSession["active"].toString(), "B");
  ASSERT_EQ(savedSession.getNumChildren(), 2);
  EXPECT_EQ(savedSession.getChild(0)["name"].toString(), "Thick Fuzz");
  EXPECT_EQ(savedSession.getChild(1)["name"].toString(), "Clear Drive");
  EXPECT_TRUE((bool)savedSession.getChild(1)["modified"]);
  // A's kept sound comes back with every value the file gave it.
  const auto kept = savedSession.getChild(0).getChildWithName("GRAVELHORNPRESET").getChildWithName("PARAMS");
  const auto original = juce::ValueTree::fromXml(*fuzz).getChildWithName("PARAMS");
  ASSERT_TRUE(kept.isValid());
  for (const auto& parameter : original)
  {
    const auto id = parameter["id"].toString();
    const auto match = kept.getChildWithProperty("id", id);
    ASSERT_TRUE(match.isValid()) << id;
    EXPECT_NEAR((double)match["value"], (double)parameter["value"], 1.0e-6) << id;
  }
  // The live sound is the project's, not a program's.
  const auto tone = savedTree.getChildWithProperty("id", "tone");
  EXPECT_NEAR((double)tone["value"], 40.0, 1.0e-3);
}
} // namespace
