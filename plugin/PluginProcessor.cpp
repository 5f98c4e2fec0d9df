#include "plugin/PluginProcessor.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "nam/activations.h"
#include "nam/dsp.h"
#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "plugin/ParameterStateRepair.h"
#include "plugin/SwitchParameter.h"
#include "plugin/UserModelStateCodec.h"
// The build defines GRAVELHORN_HAS_<ARCHITECTURE> for each architecture compiled into the engine; one
// that is not simply stays unavailable and its profiles load as absent (dry signal).
#if GRAVELHORN_HAS_LINEAR
#include "nam/linear.h"
#endif
#if GRAVELHORN_HAS_CONVNET
#include "nam/convnet.h"
#endif
#if GRAVELHORN_HAS_LSTM
#include "nam/lstm.h"
#endif
#if GRAVELHORN_HAS_WAVENET
#include "nam/wavenet/model.h"
#endif
#if GRAVELHORN_HAS_SLIMMABLE_WAVENET
#include "nam/wavenet/slimmable.h"
#endif
#if GRAVELHORN_HAS_CONTAINER
#include "nam/container.h"
#endif

#if GRAVELHORN_HAS_EDITOR
#include "plugin/editor/PluginEditor.h"
#endif

namespace
{
const char* const profileResourceFiles[MorrowgateAudioProcessor::numProfiles] = {
    "AXLE.nam", "BRISK.nam", "BURR.nam", "DRUB.nam", "DUNE.nam", "ELK.nam",  "FLUX.nam",
    "GRUB.nam", "HOWL.nam",  "HUSK.nam", "KNAR.nam", "MOSS.nam", "QUAD.nam", "RUNE.nam",
    "SNAG.nam", "VOLT.nam",  "WOMP.nam", "WREN.nam", "YAWP.nam", "ZING.nam"};

constexpr double modelSampleRate = 48000.0;
constexpr float meterFloorDb = -60.0f;
constexpr double gateThresholdDb = -70.0;

dsp::noise_gate::TriggerParams makeGateParams(double thresholdDb)
{
  dsp::noise_gate::TriggerParams params;
  params.time = 0.01;
  params.threshold = thresholdDb;
  params.ratio = 0.1;
  params.openTime = 0.005;
  params.holdTime = 0.01;
  params.closeTime = 0.05;
  return params;
}

// Registers only names that static initialisation did not register already.
void registerNamParserIfNeeded(const std::string& name, nam::ConfigParser parser)
{
  auto& registry = nam::ConfigParserRegistry::instance();
  if (!registry.has(name))
    registry.registerParser(name, std::move(parser));
}

void registerNamParsers()
{
  static const bool registered = []
  {
#if GRAVELHORN_HAS_LINEAR
    registerNamParserIfNeeded("Linear", nam::linear::create_config);
#endif
#if GRAVELHORN_HAS_CONVNET
    registerNamParserIfNeeded("ConvNet", nam::convnet::create_config);
#endif
#if GRAVELHORN_HAS_LSTM
    registerNamParserIfNeeded("LSTM", nam::lstm::create_config);
#endif
#if GRAVELHORN_HAS_WAVENET
    registerNamParserIfNeeded("WaveNet", nam::wavenet::create_config);
#endif
#if GRAVELHORN_HAS_SLIMMABLE_WAVENET
    registerNamParserIfNeeded("SlimmableWavenet", nam::slimmable_wavenet::create_config);
#endif
#if GRAVELHORN_HAS_CONTAINER
    registerNamParserIfNeeded("SlimmableContainer", nam::container::create_config);
#endif
    return true;
  }();
  (void)registered;
}

// Samples beyond this magnitude after the input gain (60 dB above full scale, 36 dB above the
// loudest input the gain can make of a full-scale signal) are no audio but a host fault or a damaged
// buffer. Clamping them keeps every stage of the chain in range and their echoes in the filters
// short; non-finite samples become silence where they enter.
constexpr float largestInputSample = 1000.0f;

double enteringSample(float x)
{
  if (std::abs(x) <= largestInputSample)
    return (double)x;
  return std::isnan(x) || std::isinf(x) ? 0.0 : (double)std::copysign(largestInputSample, x);
}

// Audio thread. True when every sample is finite; otherwise non-finite samples are replaced by 0.
bool keepFinite(double* samples, int numSamples)
{
  bool finite = true;
  for (int s = 0; s < numSamples; ++s)
    finite &= std::isfinite(samples[s]);
  if (!finite)
    for (int s = 0; s < numSamples; ++s)
      if (!std::isfinite(samples[s]))
        samples[s] = 0.0;
  return finite;
}

float decibelsToGain(float db)
{
  return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f;
}

float levelToMeterDb(double level)
{
  if (level <= 1e-12)
    return meterFloorDb;
  const auto db = std::max(20.0f * std::log10((float)level), -100.0f);
  return std::max(db, meterFloorDb);
}

// Picks the smallest submodel of a slimmable container file so that the profile runs at its
// cheapest size; anything unexpected falls back to building the whole file.
nlohmann::json selectModelJson(const nlohmann::json& root)
{
  if (!root.is_object() || root.value("architecture", std::string()) != "SlimmableContainer")
    return root;

  const auto config = root.find("config");
  if (config == root.end() || !config->is_object())
    return root;
  const auto submodels = config->find("submodels");
  if (submodels == config->end() || !submodels->is_array() || submodels->empty())
    return root;

  const nlohmann::json* pick = nullptr;
  double pickValue = 0.0;
  for (const auto& element : *submodels)
  {
    if (!element.is_object())
      continue;
    const auto maxValue = element.find("max_value");
    const auto model = element.find("model");
    if (maxValue == element.end() || !maxValue->is_number() || model == element.end() || !model->is_object())
      continue;
    const double value = maxValue->get<double>();
    if (pick == nullptr || value < pickValue)
    {
      pick = &*model;
      pickValue = value;
    }
  }
  if (pick == nullptr)
    return root;

  nlohmann::json selected = *pick;
  for (const char* key : {"sample_rate", "metadata"})
    if (!selected.contains(key) && root.contains(key))
      selected[key] = root[key];
  return selected;
}
} // namespace

MorrowgateAudioProcessor::MorrowgateAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread("Gravelhorn A2 model loader"),
      parameters(*this, nullptr, "PARAMS", createParameterLayout())
{
  const auto rawParameter = [this](const char* id)
  {
    auto* parameter = parameters.getParameter(id);
    return RawParameter{parameters.getRawParameterValue(id),
                        parameter->convertFrom0to1(parameter->getDefaultValue())};
  };
  raw = {rawParameter("input"),        rawParameter("pedalAProfile"), rawParameter("pedalAMix"),
         rawParameter("pedalABypass"), rawParameter("pedalBProfile"), rawParameter("pedalBMix"),
         rawParameter("pedalBBypass"), rawParameter("highCut"),       rawParameter("gateActive"),
         rawParameter("tight"),        rawParameter("tone"),          rawParameter("mid"),
         rawParameter("shape"),        rawParameter("output")};

  registerNamParsers();
  nam::activations::Activation::enable_fast_tanh();

  gateTrigger.AddListener(&gateGain);

  parameters.addParameterListener("pedalAProfile", this);
  parameters.addParameterListener("pedalBProfile", this);

  prepareScratch(minimumScratchCapacity);

  startThread(juce::Thread::Priority::normal);
}

MorrowgateAudioProcessor::~MorrowgateAudioProcessor()
{
  parameters.removeParameterListener("pedalAProfile", this);
  parameters.removeParameterListener("pedalBProfile", this);

  modelsPrepared = false;
  ++prepareGeneration;
  pendingLoads = 0;

  signalThreadShouldExit();
  loaderWakeup.post();
  stopThread(10000);
}

const juce::String MorrowgateAudioProcessor::getName() const
{
  return "GRAVELHORN";
}

double MorrowgateAudioProcessor::getTailLengthSeconds() const
{
  return 0.0;
}

bool MorrowgateAudioProcessor::acceptsMidi() const
{
  return false;
}

bool MorrowgateAudioProcessor::producesMidi() const
{
  return false;
}

bool MorrowgateAudioProcessor::isMidiEffect() const
{
  return false;
}

juce::AudioProcessorEditor* MorrowgateAudioProcessor::createEditor()
{
#if GRAVELHORN_HAS_EDITOR
  return new MorrowgateAudioProcessorEditor(*this);
#else
  return new juce::GenericAudioProcessorEditor(*this);
#endif
}

bool MorrowgateAudioProcessor::hasEditor() const
{
  return true;
}

int MorrowgateAudioProcessor::getNumPrograms()
{
  return 1;
}

int MorrowgateAudioProcessor::getCurrentProgram()
{
  return 0;
}

void MorrowgateAudioProcessor::setCurrentProgram(int) {}

// VST3 hosts list the single program by name and reject an unnamed one.
const juce::String MorrowgateAudioProcessor::getProgramName(int index)
{
  return index == 0 ? juce::String("Default") : juce::String();
}

void MorrowgateAudioProcessor::changeProgramName(int, const juce::String&) {}

bool MorrowgateAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
  const auto in = layouts.getMainInputChannelSet();
  const auto out = layouts.getMainOutputChannelSet();
  if (in != out)
    return false;
  return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==============================================================================
// Parameters and state

juce::AudioProcessorValueTreeState::ParameterLayout MorrowgateAudioProcessor::createParameterLayout()
{
  using Float = juce::AudioParameterFloat;
  using Range = juce::NormalisableRange<float>;
  const auto withLabel = [](const char* label)
  { return juce::AudioParameterFloatAttributes().withLabel(label); };
  const auto id = [](const char* name) { return juce::ParameterID{name, 1}; };
  const auto names = getProfileNames();

  juce::AudioProcessorValueTreeState::ParameterLayout layout;
  layout.add(std::make_unique<Float>(id("input"), "Input", Range(-24.0f, 24.0f, 0.01f, 1.0f), 0.0f));
  layout.add(std::make_unique<juce::AudioParameterChoice>(id("pedalAProfile"), "Pedal A", names,
                                                          defaultPedalAProfile));
  layout.add(std::make_unique<Float>(id("pedalAMix"), "A Mix", Range(0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
  layout.add(std::make_unique<SwitchParameter>(id("pedalABypass"), "A Bypass", false));
  layout.add(std::make_unique<juce::AudioParameterChoice>(id("pedalBProfile"), "Pedal B", names,
                                                          defaultPedalBProfile));
  layout.add(std::make_unique<Float>(id("pedalBMix"), "B Mix", Range(0.0f, 1.0f, 0.0001f, 1.0f), 0.5f));
  layout.add(std::make_unique<SwitchParameter>(id("pedalBBypass"), "B Bypass", true));
  layout.add(std::make_unique<Float>(id("highCut"), "Tame", Range(0.0f, 1.0f, 0.01f, 1.0f), 0.0f));
  layout.add(std::make_unique<SwitchParameter>(id("gateActive"), "Gate On", true));
  layout.add(std::make_unique<Float>(id("tight"), "Tight", Range(0.0f, 0.6f, 0.0001f, 1.0f), 0.0f));
  layout.add(
      std::make_unique<Float>(id("tone"), "Tone", Range(-100.0f, 100.0f, 0.1f, 1.0f), 0.0f, withLabel("%")));
  layout.add(
      std::make_unique<Float>(id("mid"), "Mid", Range(-8.0f, 8.0f, 0.01f, 1.0f), 0.0f, withLabel("dB")));
  // This skew puts Q 1.0 at mid-travel.
  layout.add(std::make_unique<Float>(id("shape"), "Shape", Range(0.35f, 4.0f, 0.001f, 0.40170565f), 1.0f,
                                     withLabel("Q")));
  layout.add(std::make_unique<Float>(id("output"), "Output", Range(-12.0f, 12.0f, 0.01f, 1.0f), 0.0f));
  return layout;
}

void MorrowgateAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
  auto state = parameters.copyState();
  editorWindowSize.writeTo(state);
  writeUserModels(state);
  if (const auto xml = state.createXml())
    copyXmlToBinary(*xml, destData);
}

void MorrowgateAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
  const auto xml = getXmlFromBinary(data, sizeInBytes);
  if (xml == nullptr)
    return;

  auto state = juce::ValueTree::fromXml(*xml);
  editorWindowSize.readFrom(state);
  const auto pedals = UserModelStateCodec::take(state);
  quenby_sound::replaceNonFiniteParameterValues(state, *this);
  parameters.replaceState(state);

  requestedProfileA = (int)(raw.pedalAProfile.load() + 0.5f);
  requestedProfileB = (int)(raw.pedalBProfile.load() + 0.5f);
  restoreUserModels(pedals);
  requestProfileLoad(3);
}

//==============================================================================
// Profiles and model loading

juce::StringArray MorrowgateAudioProcessor::getProfileNames()
{
  return {"AXLE", "BRISK", "BURR", "DRUB", "DUNE", "ELK",  "FLUX", "GRUB", "HOWL", "HUSK",
          "KNAR", "MOSS",  "QUAD", "RUNE", "SNAG", "VOLT", "WOMP", "WREN", "YAWP", "ZING"};
}

std::unique_ptr<ResamplingNAM> MorrowgateAudioProcessor::loadProfileByIndex(int index, double sampleRate,
                                                                            int blockSize) const
{
  if (index < 0 || index >= numProfiles)
    return nullptr;

  const char* data = nullptr;
  int size = 0;
  for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
  {
    if (std::strcmp(BinaryData::originalFilenames[i], profileResourceFiles[index]) == 0)
    {
      data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
      break;
    }
  }
  if (data == nullptr || size <= 0)
    return nullptr;

  try
  {
    const auto root = nlohmann::json::parse(data, data + size, nullptr, true, false);
    const auto toBuild = selectModelJson(root);
    if (toBuild.is_null() || (toBuild.is_object() && toBuild.empty()) ||
        (toBuild.is_array() && toBuild.empty()))
      return nullptr;

    nam::DspLoadOptions options;
    options.prewarm_on_reset = false;
    auto network = nam::get_dsp(toBuild, options);
    if (network == nullptr)
      return nullptr;
    if (auto* slimmable = dynamic_cast<nam::SlimmableModel*>(network.get()))
      slimmable->SetSlimmableSize(0.0);
    network->SetPrewarmOnReset(false);

    auto wrapped = std::make_unique<ResamplingNAM>(std::move(network), sampleRate);
    wrapped->Reset(sampleRate, blockSize);
    wrapped->prewarm();
    return wrapped;
  }
  catch (...)
  {
    // A profile that cannot be built is treated as absent: the pedal passes its dry signal.
    return nullptr;
  }
}

std::array<std::unique_ptr<ResamplingNAM>, 2>
MorrowgateAudioProcessor::loadProfileForChannels(int index, double sampleRate, int blockSize) const
{
  ModelPair pair;
  pair[0] = loadProfileByIndex(index, sampleRate, blockSize);
  pair[1] = loadProfileByIndex(index, sampleRate, blockSize);
  return pair;
}

void MorrowgateAudioProcessor::swapInLocked(ModelPair& owned, ActivePair& active, ModelPair& incoming,
                                            ModelPair& retired)
{
  for (int channel = 0; channel < 2; ++channel)
  {
    active[channel].store(incoming[channel].get());
    retired[channel] = std::move(owned[channel]);
    owned[channel] = std::move(incoming[channel]);
  }
}

void MorrowgateAudioProcessor::retireAfterAudioLeaves(ModelPair& retired, std::uint64_t completedSnapshot)
{
  // One audio thread: once the block running at the swap has completed, nobody holds a retired model.
  while (audioBlocksInFlight.load() != 0 && audioBlocksCompleted.load() == completedSnapshot &&
         !threadShouldExit())
    juce::Thread::sleep(1);
  retired[1].reset();
  retired[0].reset();
}

void MorrowgateAudioProcessor::installProfileModels(ModelPair& owned, ActivePair& active,
                                                    ModelPair&& incoming)
{
  ModelPair retired;
  std::uint64_t snapshot = 0;
  {
    const juce::ScopedLock lock(modelLock);
    swapInLocked(owned, active, incoming, retired);
    snapshot = audioBlocksCompleted.load();
  }
  retireAfterAudioLeaves(retired, snapshot);
}

bool MorrowgateAudioProcessor::installProfileModelsIfCurrent(ModelPair& owned, ActivePair& active,
                                                             ModelPair&& incoming, unsigned int generation,
                                                             int index, const std::atomic<int>& requested)
{
  ModelPair retired;
  std::uint64_t snapshot = 0;
  {
    const juce::ScopedLock lock(modelLock);
    if (threadShouldExit() || !modelsPrepared.load() || prepareGeneration.load() != generation ||
        requested.load() != index)
      return false;
    swapInLocked(owned, active, incoming, retired);
    snapshot = audioBlocksCompleted.load();
    // Recorded and reported under the lock so that a prepareToPlay on the message thread, which
    // reports under the same lock, can never be overtaken by this older install.
    (&owned == &pedalAModels ? loadedProfileA : loadedProfileB) = index;
    reportLatencyLocked();
  }
  retireAfterAudioLeaves(retired, snapshot);
  return true;
}

void MorrowgateAudioProcessor::loadPedalAProfile(int index, double sampleRate, int blockSize)
{
  loadPedalProfile(0, index, sampleRate, blockSize);
}

void MorrowgateAudioProcessor::loadPedalBProfile(int index, double sampleRate, int blockSize)
{
  loadPedalProfile(1, index, sampleRate, blockSize);
}

bool MorrowgateAudioProcessor::arePedalAModelsLoaded() const
{
  return pedalAActive[0].load() != nullptr && pedalAActive[1].load() != nullptr;
}

bool MorrowgateAudioProcessor::arePedalBModelsLoaded() const
{
  return pedalBActive[0].load() != nullptr && pedalBActive[1].load() != nullptr;
}

const ResamplingNAM* MorrowgateAudioProcessor::getActivePedalModel(int pedal, int channel) const
{
  const auto& active = pedal == 0 ? pedalAActive : pedalBActive;
  return active[(size_t)juce::jlimit(0, 1, channel)].load();
}

//==============================================================================
// Background loader

void MorrowgateAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
  // A host may send NaN; the chain reads that as the default, and so does the selector.
  const auto& selector = parameterID == "pedalAProfile" ? raw.pedalAProfile : raw.pedalBProfile;
  const int index = (int)((std::isfinite(newValue) ? newValue : selector.fallback) + 0.5f);
  if (parameterID == "pedalAProfile")
  {
    requestedProfileA = index;
    if (index == loadedProfileA.load() && arePedalAModelsLoaded())
      return;
    requestProfileLoad(1);
  }
  else if (parameterID == "pedalBProfile")
  {
    requestedProfileB = index;
    if (index == loadedProfileB.load() && arePedalBModelsLoaded())
      return;
    requestProfileLoad(2);
  }
}

void MorrowgateAudioProcessor::requestProfileLoad(int bits)
{
  if (!modelsPrepared.load())
    return;
  // May run on the audio thread (host automation): only the lock-free wake-up the loader needs.
  // Waiters for idle loads re-check the request atomics themselves, so the idle event needs no reset.
  pendingLoads.fetch_or(bits);
  loaderWakeup.post();
}

void MorrowgateAudioProcessor::run()
{
  while (!threadShouldExit())
  {
    loaderBusy = true;
    const int bits = pendingLoads.exchange(0);
    if (bits == 0 || !modelsPrepared.load())
    {
      loaderBusy = false;
      loadsIdle.signal();
      loaderWakeup.wait(50);
      continue;
    }

    const unsigned int generation = prepareGeneration.load();
    const double rate = loaderSampleRate.load();
    const int block = loaderBlockSize.load();

    const auto loadPedal = [&](int pedal, ModelPair& owned, ActivePair& active, std::atomic<int>& requested)
    {
      int index = requested.load();
      if (!PedalModelSource::isUserIndex(index))
        index = juce::jlimit(0, numProfiles - 1, index);
      auto pair = buildPedalModels(pedal, index, rate, block);
      if (!pair)
      {
        // Refused: the pedal keeps playing, and the request goes back to what it plays (or to a
        // restored state's profile), unless a newer request took its place meanwhile.
        int expected = index;
        requested.compare_exchange_strong(expected, fallbackAfterFailure(pedal, index));
        return;
      }
      if (installProfileModelsIfCurrent(owned, active, std::move(*pair), generation, index, requested))
        modelSources[(size_t)pedal].setInstalled(index);
      // Models rejected as stale are released here, on the loader thread.
    };
    if ((bits & 1) != 0)
      loadPedal(0, pedalAModels, pedalAActive, requestedProfileA);
    if ((bits & 2) != 0)
      loadPedal(1, pedalBModels, pedalBActive, requestedProfileB);

    if (requestedProfileA.load() == loadedProfileA.load() &&
        requestedProfileB.load() == loadedProfileB.load())
    {
      loaderBusy = false;
      loadsIdle.signal();
    }
    else
    {
      pendingLoads.fetch_or(3);
      loaderWakeup.post();
    }
  }
}

bool MorrowgateAudioProcessor::waitForPendingModelLoads(int timeoutMs)
{
  const double deadline = juce::Time::getMillisecondCounterHiRes() + std::max(timeoutMs, 0);
  for (;;)
  {
    if (!loaderBusy.load() && pendingLoads.load() == 0 && requestedProfileA.load() == loadedProfileA.load() &&
        requestedProfileB.load() == loadedProfileB.load())
      return true;
    const double remaining = deadline - juce::Time::getMillisecondCounterHiRes();
    if (remaining <= 0.0)
      return false;
    loadsIdle.wait((int)std::min(20.0, std::ceil(remaining)));
  }
}

//==============================================================================
// Preparation

void MorrowgateAudioProcessor::prepareScratch(int capacity)
{
  const size_t size = (size_t)std::max(1, capacity);
  for (auto& pair : scratch)
    for (auto& channel : pair)
      channel.assign(size, 0.0);
  channelPointers = {scratch[0][0].data(), scratch[0][1].data()};
}

int MorrowgateAudioProcessor::pedalLatencyFor(double sampleRate)
{
  const double fs = sampleRate > 1.0 ? sampleRate : modelSampleRate;
  if (std::abs(fs - modelSampleRate) <= 0.5)
    return 0;
  const double r = fs / modelSampleRate;
  if (fs < modelSampleRate)
    return (int)std::lround(16.0 * r) + 4;
  return (int)std::lround(16.0 * r) + (int)std::ceil(4.0 * r) + 2;
}

int MorrowgateAudioProcessor::pedalLatency(const ActivePair& active) const
{
  const ResamplingNAM* model = active[0].load();
  if (model == nullptr)
    model = active[1].load();
  return juce::jlimit(0, dryDelayCapacity,
                      model != nullptr ? model->getLatency() : dryLatencyWithoutModel.load());
}

void MorrowgateAudioProcessor::reportLatencyLocked()
{
  setLatencySamples(pedalLatency(pedalAActive) + pedalLatency(pedalBActive));
}

void MorrowgateAudioProcessor::updateLatency()
{
  // Under the installers' lock: reports from prepareToPlay and the loader never interleave.
  const juce::ScopedLock lock(modelLock);
  if (!modelsPrepared.load())
  {
    dryLatencyWithoutModel = juce::jlimit(0, dryDelayCapacity, pedalLatencyFor(currentSampleRate));
    const int lengths[2] = {pedalLatency(pedalAActive), pedalLatency(pedalBActive)};
    for (size_t i = 0; i < dryDelays.size(); ++i)
    {
      auto& line = dryDelays[i];
      line.buffer.fill(0.0);
      line.length = lengths[i / 2];
      line.writeIndex = 0;
    }
  }
  reportLatencyLocked();
}

void MorrowgateAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
  modelsPrepared = false;
  ++prepareGeneration;
  pendingLoads = 0;

  currentSampleRate = sampleRate;
  currentBlockSize = std::max(1, samplesPerBlock);
  loaderSampleRate = sampleRate;
  loaderBlockSize = currentBlockSize;

  prepareScratch(std::max(minimumScratchCapacity, samplesPerBlock));
  gateTrigger.SetSampleRate(sampleRate);
  {
    // Sized for the layout's processed channels and the largest block, so the gate allocates nothing
    // while audio runs. A changed channel count restarts the gate closed.
    const int gateChannels =
        juce::jlimit(1, 2, std::min(getTotalNumInputChannels(), getTotalNumOutputChannels()));
    // The gate starts closed at its largest reduction, which depends on its settings: give it the
    // chain's settings first, or it would start from the default settings' far deeper reduction and
    // take a tenth of a second or more to open.
    gateTrigger.SetParams(makeGateParams(gateThresholdDb));
    gateTrigger.Prepare((size_t)gateChannels, (size_t)getScratchCapacity());
    gateGain.Prepare((size_t)gateChannels, (size_t)getScratchCapacity());
  }

  for (auto& filter : tightFilters)
    filter.reset();
  lastTight = -1.0f;
  updateTightFilterIfNeeded();
  for (auto& filter : tameFilters)
    filter.reset();
  lastTame = -1.0f;
  updateTameFilterIfNeeded();

  for (auto* stage : {&lowShelfFilters, &highShelfFilters, &peakFilters})
    for (auto& filter : *stage)
      filter.reset();

  const auto window = (size_t)std::max(1L, std::lround(0.3 * sampleRate));
  for (auto* detectors : {&inputRms, &outputRms})
    for (auto& detector : *detectors)
    {
      detector.squares.assign(window, 0.0f);
      detector.writeIndex = 0;
      detector.sum = 0.0;
    }

  lastEqSampleRate = -1.0;
  updateEqFilters();

  const auto dcCoefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass(sampleRate, 20.0f);
  for (auto& filter : dcBlockers)
  {
    filter.setCoefficients(dcCoefficients);
    filter.reset();
  }

  // A pedal on a user model stays on it; the selectors only speak for the built-in profiles.
  const auto readSelectors = [this]
  {
    if (!PedalModelSource::isUserIndex(requestedProfileA.load()))
      requestedProfileA = profileParameterIndex(0);
    if (!PedalModelSource::isUserIndex(requestedProfileB.load()))
      requestedProfileB = profileParameterIndex(1);
  };
  readSelectors();
  loadPedalAProfile(requestedProfileA.load(), sampleRate, currentBlockSize);
  loadPedalBProfile(requestedProfileB.load(), sampleRate, currentBlockSize);

  modelsPrepared = true;
  loadsIdle.signal();

  readSelectors();
  if (requestedProfileA.load() != loadedProfileA.load())
    requestProfileLoad(1);
  if (requestedProfileB.load() != loadedProfileB.load())
    requestProfileLoad(2);
}

void MorrowgateAudioProcessor::releaseResources()
{
  modelsPrepared = false;
  ++prepareGeneration;
  pendingLoads = 0;
  loaderWakeup.post();
}

//==============================================================================
// Tone filters

void MorrowgateAudioProcessor::updateTightFilterIfNeeded()
{
  const float v = raw.tight.load();
  if (std::abs(v - lastTight) <= 1e-5f)
    return;
  if (currentSampleRate > 0.0)
    for (auto& filter : tightFilters)
      filter.setParams(currentSampleRate, (double)v * 1000.0, 0.7071);
  lastTight = v;
}

void MorrowgateAudioProcessor::updateTameFilterIfNeeded()
{
  const float v = juce::jlimit(0.0f, 1.0f, raw.highCut.load());
  if (std::abs(v - lastTame) <= 1e-5f)
    return;
  tameActive = v > 1e-5f;
  if (tameActive)
  {
    float corner = 20000.0f - 18000.0f * v;
    if (corner < 20.0f)
      corner = 20.0f;
    else
      corner = std::min(corner, (float)(0.45 * currentSampleRate));
    const auto c = juce::dsp::IIR::ArrayCoefficients<float>::makeLowPass(currentSampleRate, corner, 0.7071f);
    for (auto& filter : tameFilters)
      filter.setCoefficients(c);
  }
  lastTame = v;
}

void MorrowgateAudioProcessor::updateEqFilters()
{
  const float tone = raw.tone.load();
  const float mid = raw.mid.load();
  const float shape = raw.shape.load();
  if (tone == lastTone && mid == lastMid && shape == lastShape && currentSampleRate == lastEqSampleRate)
    return;
  lastTone = tone;
  lastMid = mid;
  lastShape = shape;
  lastEqSampleRate = currentSampleRate;

  using Designer = juce::dsp::IIR::ArrayCoefficients<float>;
  const float t = juce::jlimit(-6.0f, 6.0f, tone * 0.06f);
  const float lowGain = std::pow(10.0f, -0.05f * t);
  const float highGain = std::pow(10.0f, 0.05f * t);
  const float midGain = decibelsToGain(mid);
  const float q = juce::jlimit(0.35f, 4.0f, shape);

  const auto low = Designer::makeLowShelf(currentSampleRate, 500.0f, 0.7071f, lowGain);
  const auto high = Designer::makeHighShelf(currentSampleRate, 2000.0f, 0.7071f, highGain);
  const auto peak = Designer::makePeakFilter(currentSampleRate, 850.0f, q, midGain);
  for (int channel = 0; channel < 2; ++channel)
  {
    lowShelfFilters[channel].setCoefficients(low);
    highShelfFilters[channel].setCoefficients(high);
    peakFilters[channel].setCoefficients(peak);
  }
}

//==============================================================================
// Audio chain

void MorrowgateAudioProcessor::raisePeak(std::atomic<float>& slot, const float* samples, int numSamples)
{
  float peak = 0.0f;
  for (int s = 0; s < numSamples; ++s)
    peak = std::max(peak, std::abs(samples[s]));
  raiseSlot(slot, levelToMeterDb(peak));
}

void MorrowgateAudioProcessor::raiseSlot(std::atomic<float>& slot, float level)
{
  // Only ever raised here; the reader lowers it by exchanging in the floor.
  float current = slot.load();
  while (current < level && !slot.compare_exchange_weak(current, level))
  {
  }
}

float MorrowgateAudioProcessor::updateRms(RollingRmsDetector& detector, const float* samples, int numSamples)
{
  const int window = (int)detector.squares.size();
  if (window == 0)
    return meterFloorDb;
  // Locals, and a wrap instead of a division: this runs for every sample of four meters.
  float* squares = detector.squares.data();
  int index = detector.writeIndex;
  double sum = detector.sum;
  for (int s = 0; s < numSamples; ++s)
  {
    const float q = samples[s] * samples[s];
    sum += (double)(q - squares[index]);
    squares[index] = q;
    if (++index == window)
      index = 0;
  }
  if (!std::isfinite(sum))
  {
    // Overflowed squares would keep the meter at NaN for good: start the window afresh.
    std::fill(detector.squares.begin(), detector.squares.end(), 0.0f);
    index = 0;
    sum = 0.0;
  }
  detector.writeIndex = index;
  detector.sum = sum;
  const double r = std::sqrt(std::max(sum / window, 0.0));
  if (r <= 1e-12)
    return meterFloorDb;
  const float db = std::max(20.0f * std::log10((float)r), -100.0f) + 3.0103f;
  return std::max(db, meterFloorDb);
}

float MorrowgateAudioProcessor::updateRms(RollingRmsDetector& detector, const double* samples, int numSamples)
{
  // The chain's double samples are metered in single precision, one short run at a time.
  constexpr int run = 256;
  float converted[run];
  float level = meterFloorDb;
  if (numSamples <= 0)
    return updateRms(detector, converted, 0);
  for (int offset = 0; offset < numSamples; offset += run)
  {
    const int count = std::min(run, numSamples - offset);
    for (int s = 0; s < count; ++s)
      converted[s] = (float)samples[offset + s];
    level = updateRms(detector, converted, count);
  }
  return level;
}

void MorrowgateAudioProcessor::updateGate(double thresholdDb, int numChannels, int numSamples)
{
  gateTrigger.SetParams(makeGateParams(thresholdDb));
  gateTrigger.SetSampleRate(currentSampleRate);

  gateTrigger.Process(channelPointers.data(), (size_t)numChannels, (size_t)numSamples);
  // Into storage sized by prepareToPlay, so the hand-over allocates nothing.
  gateGain.SetGainReductionDB(gateTrigger.GetGainReductionDB());

  double** gained = gateGain.Process(channelPointers.data(), (size_t)numChannels, (size_t)numSamples);
  for (int c = 0; c < numChannels; ++c)
    std::copy(gained[c], gained[c] + numSamples, channelPointers[(size_t)c]);
}

void MorrowgateAudioProcessor::processPedal(ResamplingNAM* left, ResamplingNAM* right, bool bypassed,
                                            bool normalise, double mix, int wetPair, int delayBase,
                                            int numChannels, int numSamples)
{
  // The dry path follows the latency of the model the pedal runs; a new model at another rate
  // restarts it.
  const ResamplingNAM* timing = left != nullptr ? left : right;
  const int latency = juce::jlimit(0, dryDelayCapacity,
                                   timing != nullptr ? timing->getLatency() : dryLatencyWithoutModel.load());
  const auto channelBuffer = [this](int pair, int k) { return scratch[(size_t)pair][(size_t)k].data(); };
  for (int k = 0; k < numChannels; ++k)
  {
    std::copy(channelBuffer(0, k), channelBuffer(0, k) + numSamples, channelBuffer(3, k));
    std::fill(channelBuffer(wetPair, k), channelBuffer(wetPair, k) + numSamples, 0.0);
  }
  // A stereo pedal's two models run together: their resamplers then share loops.
  const bool runsPair = numChannels == 2 && left != nullptr && right != nullptr && !bypassed;
  if (runsPair)
    ResamplingNAM::processPair(*left, channelBuffer(0, 0), channelBuffer(wetPair, 0), *right,
                               channelBuffer(0, 1), channelBuffer(wetPair, 1), numSamples);

  for (int k = 0; k < numChannels; ++k)
  {
    double* main = channelBuffer(0, k);
    double* wet = channelBuffer(wetPair, k);
    double* dry = channelBuffer(3, k);
    auto& line = dryDelays[(size_t)(delayBase + k)];
    ResamplingNAM* model = k == 0 ? left : right;
    if (line.length != latency)
    {
      line.buffer.fill(0.0);
      line.length = latency;
      line.writeIndex = 0;
    }

    const bool runsModel = model != nullptr && !bypassed;
    if (runsModel)
    {
      if (!runsPair)
        model->process(main, wet, numSamples);
      // A model whose state went non-finite would stay that way: its output is silenced and the
      // loader builds a fresh one (once per model, in case a model file produces it on its own).
      if (!keepFinite(wet, numSamples))
      {
        auto& requested = rebuildRequestedFor[wetPair == 1 ? 0 : 1];
        if (requested != model)
        {
          requested = model;
          requestProfileLoad(wetPair == 1 ? 1 : 2);
        }
      }
      const double gain = model->getLevelGain();
      if (normalise && gain != 1.0)
        for (int s = 0; s < numSamples; ++s)
          wet[s] *= gain;
    }

    if (line.length == 0)
    {
      if (runsModel)
        for (int s = 0; s < numSamples; ++s)
          main[s] = dry[s] * (1.0 - mix) + wet[s] * mix;
      else
        for (int s = 0; s < numSamples; ++s)
          main[s] = dry[s] * mix + dry[s] * (1.0 - mix);
      continue;
    }

    for (int s = 0; s < numSamples; ++s)
    {
      const double d = line.buffer[(size_t)line.writeIndex];
      line.buffer[(size_t)line.writeIndex] = dry[s];
      line.writeIndex = line.writeIndex + 1 < line.length ? line.writeIndex + 1 : 0;
      const double w = runsModel ? wet[s] : d;
      main[s] = d * (1.0 - mix) + w * mix;
    }
  }
}

void MorrowgateAudioProcessor::clearNonFiniteFilterStates()
{
  // With the input clamped and model output kept finite nothing should get here; should a filter's
  // state still go non-finite, it would silence its channel until the next prepareToPlay.
  for (auto& filter : tightFilters)
    filter.resetIfNonFinite();
  for (auto* stage : {&tameFilters, &lowShelfFilters, &highShelfFilters, &peakFilters, &dcBlockers})
    for (auto& filter : *stage)
      filter.resetIfNonFinite();
}

void MorrowgateAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
  juce::ScopedNoDenormals noDenormals;
  const int n = buffer.getNumSamples();
  const int ins = getTotalNumInputChannels();
  const int outs = getTotalNumOutputChannels();

  for (int channel = ins; channel < outs; ++channel)
    buffer.clear(channel, 0, n);
  if (n <= 0 || outs <= 0)
    return;

  const int capacity = getScratchCapacity();
  if (n > capacity)
  {
    for (int offset = 0; offset < n; offset += capacity)
    {
      // Refers to the host's channels; holds up to 32 channel pointers without allocating.
      juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                     std::min(capacity, n - offset));
      processBlock(piece, midi);
    }
    return;
  }

  updateTightFilterIfNeeded();

  const int ch = std::min(ins, outs);
  if (ch <= 0)
    return;
  const int c = std::min(ch, 2);
  const bool stereo = ch != 1;

  audioBlocksInFlight.fetch_add(1);
  struct BlockBracket
  {
    MorrowgateAudioProcessor& owner;
    ~BlockBracket()
    {
      owner.audioBlocksCompleted.fetch_add(1);
      owner.audioBlocksInFlight.fetch_sub(1);
    }
  } bracket{*this};

  double* mainL = channelPointers[0];
  double* mainR = channelPointers[1];

  const float inputGain = decibelsToGain(raw.input.load());
  const float* inL = buffer.getReadPointer(0);
  for (int s = 0; s < n; ++s)
    mainL[s] = enteringSample(inL[s] * inputGain);
  if (stereo)
  {
    const float* inR = buffer.getReadPointer(1);
    for (int s = 0; s < n; ++s)
      mainR[s] = enteringSample(inR[s] * inputGain);
  }

  {
    const double* meterR = stereo ? mainR : mainL;
    float peakL = 0.0f, peakR = 0.0f;
    for (int s = 0; s < n; ++s)
    {
      peakL = std::max(peakL, std::abs((float)mainL[s]));
      peakR = std::max(peakR, std::abs((float)meterR[s]));
    }
    raiseSlot(inputPeakDbL, levelToMeterDb(peakL));
    raiseSlot(inputPeakDbR, levelToMeterDb(peakR));
    inputRmsDbL = updateRms(inputRms[0], mainL, n);
    inputRmsDbR = updateRms(inputRms[1], meterR, n);
  }

  if (raw.gateActive.load() > 0.5f)
    updateGate(gateThresholdDb, c, n);

  if (stereo)
    RBJHighPass::processPair(tightFilters[0], scratch[0][0], tightFilters[1], scratch[0][1], n);
  else
    tightFilters[0].process(scratch[0][0], n);

  ResamplingNAM* aLeft = pedalAActive[0].load();
  ResamplingNAM* bLeft = pedalBActive[0].load();
  ResamplingNAM* aRight = stereo ? pedalAActive[1].load() : nullptr;
  ResamplingNAM* bRight = stereo ? pedalBActive[1].load() : nullptr;

  const bool bypassA = raw.pedalABypass.load() > 0.5f;
  const bool bypassB = raw.pedalBBypass.load() > 0.5f;
  const double mixA = juce::jlimit(0.0f, 1.0f, raw.pedalAMix.load());
  const double mixB = juce::jlimit(0.0f, 1.0f, raw.pedalBMix.load());

  processPedal(aLeft, aRight, bypassA, modelSources[0].normaliseLevel.load(), mixA, 1, 0, c, n);
  processPedal(bLeft, bRight, bypassB, modelSources[1].normaliseLevel.load(), mixB, 2, 2, c, n);

  updateTameFilterIfNeeded();
  if (tameActive)
  {
    // Both channels in one loop, their chains overlapping; the sections in locals, as below.
    std::array<RBJBiquad, 2> tame = tameFilters;
    if (c == 2)
      for (int s = 0; s < n; ++s)
      {
        mainL[s] = (double)tame[0].process((float)mainL[s]);
        mainR[s] = (double)tame[1].process((float)mainR[s]);
      }
    else
      for (int s = 0; s < n; ++s)
        mainL[s] = (double)tame[0].process((float)mainL[s]);
    tameFilters = tame;
  }

  updateEqFilters();
  const float outputGain = decibelsToGain(raw.output.load());
  // Tone bands, output gain and DC blocker, sample by sample. Each channel's sections form a chain of
  // dependent multiply-adds, so both channels share one loop where their chains can overlap. The
  // sections are copied in and out: while floats are written through the output pointers the compiler
  // could not otherwise keep their state in registers.
  using Chain = std::array<RBJBiquad, 4>;
  Chain chains[2];
  for (int k = 0; k < c; ++k)
    chains[k] = {lowShelfFilters[(size_t)k], highShelfFilters[(size_t)k], peakFilters[(size_t)k],
                 dcBlockers[(size_t)k]};
  const auto finish = [outputGain](Chain& chain, double x)
  { return chain[3].process(outputGain * chain[2].process(chain[1].process(chain[0].process((float)x)))); };
  float* out0 = buffer.getWritePointer(0);
  if (c == 2)
  {
    float* out1 = buffer.getWritePointer(1);
    for (int s = 0; s < n; ++s)
    {
      out0[s] = finish(chains[0], mainL[s]);
      out1[s] = finish(chains[1], mainR[s]);
    }
  }
  else
    for (int s = 0; s < n; ++s)
      out0[s] = finish(chains[0], mainL[s]);
  for (int k = 0; k < c; ++k)
  {
    lowShelfFilters[(size_t)k] = chains[k][0];
    highShelfFilters[(size_t)k] = chains[k][1];
    peakFilters[(size_t)k] = chains[k][2];
    dcBlockers[(size_t)k] = chains[k][3];
  }

  for (int channel = c; channel < outs; ++channel)
    buffer.clear(channel, 0, n);
  // A second output without a processed channel of its own is cleared and still goes through its blocker.
  if (c == 1 && outs > 1)
  {
    float* out1 = buffer.getWritePointer(1);
    for (int s = 0; s < n; ++s)
      out1[s] = dcBlockers[1].process(out1[s]);
  }

  clearNonFiniteFilterStates();

  const float* meterL = buffer.getReadPointer(0);
  const float* meterR = buffer.getReadPointer(outs > 1 ? 1 : 0);
  raisePeak(outputPeakDbL, meterL, n);
  raisePeak(outputPeakDbR, meterR, n);
  outputRmsDbL = updateRms(outputRms[0], meterL, n);
  outputRmsDbR = updateRms(outputRms[1], meterR, n);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
  return new MorrowgateAudioProcessor();
}
