#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "nam/activations.h"
#include "plugin/state/ParameterStateRepair.h"
#include "plugin/state/UserModelStateCodec.h"

#if GRAVELHORN_HAS_EDITOR
#include "plugin/PluginEditor.h"
#endif

MorrowgateAudioProcessor::MorrowgateAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread("Gravelhorn A2 model loader"),
      parameters(*this, nullptr, "PARAMS", createParameterLayout()), raw(parameters),
      chain({{&inputPeakDbL, &inputPeakDbR},
             {&inputRmsDbL, &inputRmsDbR},
             {&outputPeakDbL, &outputPeakDbR},
             {&outputRmsDbL, &outputRmsDbR}})
{
  ProfileLibrary::registerArchitectures();
  nam::activations::Activation::enable_fast_tanh();

  parameters.addParameterListener("pedalAProfile", this);
  parameters.addParameterListener("pedalBProfile", this);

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
  return ParameterLayout::create(getProfileNames());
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
  return ProfileLibrary::getNames();
}

std::unique_ptr<ResamplingNAM> MorrowgateAudioProcessor::loadProfileByIndex(int index, double sampleRate,
                                                                            int blockSize) const
{
  return ProfileLibrary::load(index, sampleRate, blockSize);
}

std::array<std::unique_ptr<ResamplingNAM>, 2>
MorrowgateAudioProcessor::loadProfileForChannels(int index, double sampleRate, int blockSize) const
{
  return ProfileLibrary::loadForChannels(index, sampleRate, blockSize);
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

const ResamplingNAM* MorrowgateAudioProcessor::timingModel(const ActivePair& active)
{
  const ResamplingNAM* model = active[0].load();
  return model != nullptr ? model : active[1].load();
}

void MorrowgateAudioProcessor::reportLatencyLocked()
{
  setLatencySamples(chain.pedalLatency(timingModel(pedalAActive)) +
                    chain.pedalLatency(timingModel(pedalBActive)));
}

void MorrowgateAudioProcessor::updateLatency()
{
  // Under the installers' lock: reports from prepareToPlay and the loader never interleave.
  const juce::ScopedLock lock(modelLock);
  if (!modelsPrepared.load())
    chain.restartDryDelays(getCurrentSampleRate(), timingModel(pedalAActive), timingModel(pedalBActive));
  reportLatencyLocked();
}

void MorrowgateAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
  modelsPrepared = false;
  ++prepareGeneration;
  pendingLoads = 0;

  const int blockSize = std::max(1, samplesPerBlock);
  loaderSampleRate = sampleRate;
  loaderBlockSize = blockSize;
  // The layout's processed channels; the chain sizes its gate for them.
  chain.prepare(sampleRate, samplesPerBlock,
                std::min(getTotalNumInputChannels(), getTotalNumOutputChannels()), readStageSettings());

  // A pedal on a user model stays on it; the selectors only speak for the built-in profiles.
  const auto readSelectors = [this]
  {
    if (!PedalModelSource::isUserIndex(requestedProfileA.load()))
      requestedProfileA = profileParameterIndex(0);
    if (!PedalModelSource::isUserIndex(requestedProfileB.load()))
      requestedProfileB = profileParameterIndex(1);
  };
  readSelectors();
  loadPedalAProfile(requestedProfileA.load(), sampleRate, blockSize);
  loadPedalBProfile(requestedProfileB.load(), sampleRate, blockSize);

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
// The audio thread

StageChain::Settings MorrowgateAudioProcessor::readStageSettings() const
{
  StageChain::Settings settings;
  settings.input = raw.input.load();
  settings.gateActive = raw.gateActive.load() > 0.5f;
  settings.tight = raw.tight.load();
  settings.pedals[0] = {raw.pedalABypass.load() > 0.5f, raw.pedalAMix.load(), getNormaliseLevel(0)};
  settings.pedals[1] = {raw.pedalBBypass.load() > 0.5f, raw.pedalBMix.load(), getNormaliseLevel(1)};
  settings.highCut = raw.highCut.load();
  settings.tone = raw.tone.load();
  settings.mid = raw.mid.load();
  settings.shape = raw.shape.load();
  settings.output = raw.output.load();
  return settings;
}

void MorrowgateAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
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

  const auto settings = readStageSettings();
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

  const StageChain::PedalModels pedalA{pedalAActive[0].load(), pedalAActive[1].load()};
  const StageChain::PedalModels pedalB{pedalBActive[0].load(), pedalBActive[1].load()};
  const int rebuild = chain.process(buffer, ins, outs, settings, pedalA, pedalB);
  // A pedal whose model went non-finite gets a fresh one from the loader.
  if (rebuild != 0)
    requestProfileLoad(rebuild);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
  return new MorrowgateAudioProcessor();
}
