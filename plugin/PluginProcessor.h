#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plugin/audio/ResamplingNAM.h"
#include "plugin/audio/StageChain.h"
#include "plugin/models/LoaderWakeup.h"
#include "plugin/models/PedalModelSource.h"
#include "plugin/models/ProfileLibrary.h"
#include "plugin/state/EditorWindowSize.h"
#include "plugin/state/ParameterLayout.h"
#include "plugin/state/RawParameters.h"
#include "plugin/state/UserModelStateCodec.h"

// The host-facing processor: two neural drive pedals in series between a gate, tone filters and
// gains. The message thread owns construction, state and preparation; the audio thread runs
// processBlock without locking or allocating once prepared; the loader thread ("Gravelhorn A2 model
// loader", this object's own run()) builds profile models and swaps them in.
class MorrowgateAudioProcessor : public juce::AudioProcessor,
                                 public juce::AudioProcessorValueTreeState::Listener,
                                 public juce::Thread
{
public:
  static constexpr int numProfiles = ProfileLibrary::numProfiles;
  static constexpr int defaultPedalAProfile = ParameterLayout::defaultPedalAProfile;
  static constexpr int defaultPedalBProfile = ParameterLayout::defaultPedalBProfile;
  static constexpr int dryDelayCapacity = StageChain::dryDelayCapacity;
  static constexpr int minimumScratchCapacity = StageChain::minimumScratchCapacity;

  MorrowgateAudioProcessor();
  ~MorrowgateAudioProcessor() override;

  const juce::String getName() const override;
  void prepareToPlay(double sampleRate, int samplesPerBlock) override;
  void releaseResources() override;
  // Audio thread. Never locks or waits; allocates nothing once prepared.
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  using juce::AudioProcessor::processBlock;
  double getTailLengthSeconds() const override;
  bool acceptsMidi() const override;
  bool producesMidi() const override;
  bool isMidiEffect() const override;
  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override;
  int getNumPrograms() override;
  int getCurrentProgram() override;
  void setCurrentProgram(int index) override;
  const juce::String getProgramName(int index) override;
  void changeProgramName(int index, const juce::String& newName) override;
  void getStateInformation(juce::MemoryBlock& destData) override;
  void setStateInformation(const void* data, int sizeInBytes) override;
  bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

  // Parameter listener for the two profile selectors (message thread or host automation thread).
  void parameterChanged(const juce::String& parameterID, float newValue) override;
  // Loader thread body.
  void run() override;

  static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
  // The twenty profile names in profile-index order; the index is what the saved state holds.
  static juce::StringArray getProfileNames();

  // Builds one channel's model for a profile, wrapped for the host rate, reset and prewarmed.
  // Null on any failure. Any thread; touches nothing but its arguments and the embedded resources.
  std::unique_ptr<ResamplingNAM> loadProfileByIndex(int index, double sampleRate, int blockSize) const;
  std::array<std::unique_ptr<ResamplingNAM>, 2> loadProfileForChannels(int index, double sampleRate,
                                                                       int blockSize) const;
  // Synchronous load of one pedal (message thread, from prepareToPlay).
  void loadPedalAProfile(int index, double sampleRate, int blockSize);
  void loadPedalBProfile(int index, double sampleRate, int blockSize);
  bool arePedalAModelsLoaded() const;
  bool arePedalBModelsLoaded() const;

  // Posts request bits (1 = pedal A, 2 = pedal B) to the loader when prepared.
  void requestProfileLoad(int bits);
  // True once the loader is idle and both pedals hold their requested profiles.
  bool waitForPendingModelLoads(int timeoutMs);

  // User models (message thread). pedal 0 is A, 1 is B. The file is read and built on the loader
  // thread (synchronously while unprepared, by the next prepareToPlay); a refused file leaves the pedal
  // playing what it had and sets getPedalModelError. Selecting a built-in profile in any way returns the
  // pedal to the built-ins.
  void loadUserModel(int pedal, const juce::File& file);
  // Puts a pedal on a built-in profile, also when the profile parameter already holds that index.
  void selectBuiltInProfile(int pedal, int index);
  // The user model the pedal plays, or null on a built-in profile.
  std::shared_ptr<const UserModelFile> getPedalUserModel(int pedal) const;
  juce::String getPedalModelError(int pedal) const;
  // Changes with every refusal, so a poller can tell a new error from an old one.
  int getPedalModelErrorCount(int pedal) const;
  // "Normalise level": a user model that states its loudness plays at the built-in profiles' level.
  void setNormaliseLevel(int pedal, bool on);
  bool getNormaliseLevel(int pedal) const;

  int getLoadedProfileA() const { return loadedProfileA.load(); }
  int getLoadedProfileB() const { return loadedProfileB.load(); }
  int getRequestedProfileA() const { return requestedProfileA.load(); }
  int getRequestedProfileB() const { return requestedProfileB.load(); }
  // Models currently visible to the audio thread (left, right); for inspection only.
  const ResamplingNAM* getActivePedalModel(int pedal, int channel) const;
  int getScratchCapacity() const { return chain.getScratchCapacity(); }
  double getCurrentSampleRate() const { return chain.getSampleRate(); }

  // Meter slots in dB (floor -60), written by the audio thread. Peaks are running maxima that a
  // reader takes with exchange(-60); RMS values are the latest block's.
  std::atomic<float> inputPeakDbL{-60.0f}, inputPeakDbR{-60.0f}, outputPeakDbL{-60.0f}, outputPeakDbR{-60.0f};
  std::atomic<float> inputRmsDbL{-60.0f}, inputRmsDbR{-60.0f}, outputRmsDbL{-60.0f}, outputRmsDbR{-60.0f};

  juce::AudioProcessorValueTreeState parameters;
  // The editor's last window size, stored with the state.
  EditorWindowSize editorWindowSize;

private:
  using ModelPair = std::array<std::unique_ptr<ResamplingNAM>, 2>;
  using ActivePair = std::array<std::atomic<ResamplingNAM*>, 2>;

  void installProfileModels(ModelPair& owned, ActivePair& active, ModelPair&& incoming);
  bool installProfileModelsIfCurrent(ModelPair& owned, ActivePair& active, ModelPair&& incoming,
                                     unsigned int generation, int index, const std::atomic<int>& requested);
  void retireAfterAudioLeaves(ModelPair& retired, std::uint64_t completedSnapshot);
  void swapInLocked(ModelPair& owned, ActivePair& active, ModelPair& incoming, ModelPair& retired);
  void updateLatency();
  // A pedal's model that sets its latency (either channel's).
  static const ResamplingNAM* timingModel(const ActivePair& active);
  void reportLatencyLocked();
  void loadPedalProfile(int pedal, int index, double sampleRate, int blockSize);
  std::optional<ModelPair> buildPedalModels(int pedal, int index, double sampleRate, int blockSize);
  // After a user model was refused: what the pedal goes back to.
  int fallbackAfterFailure(int pedal, int index) const;
  int profileParameterIndex(int pedal) const;
  // The pedals' user models and switches in and out of the saved state.
  void writeUserModels(juce::ValueTree& state) const;
  void restoreUserModels(const std::array<UserModelStateCodec::Pedal, 2>& pedals);
  // The parameters' values for the chain's next block. Audio thread (and preparation).
  StageChain::Settings readStageSettings() const;

  ModelPair pedalAModels, pedalBModels;
  ActivePair pedalAActive{}, pedalBActive{};

  std::array<PedalModelSource, 2> modelSources;

  // Written by the message thread; read by the loader thread.
  std::atomic<bool> modelsPrepared{false};
  // Atomic because a loader pass may read them while prepareToPlay writes the next values.
  std::atomic<double> loaderSampleRate{44100.0};
  std::atomic<int> loaderBlockSize{512};
  std::atomic<unsigned int> prepareGeneration{0};
  // Request bits: posted with fetch_or, taken by the loader with exchange(0).
  std::atomic<int> pendingLoads{0};
  std::atomic<bool> loaderBusy{false};
  std::atomic<int> requestedProfileA{-1}, requestedProfileB{-1};
  std::atomic<int> loadedProfileA{-1}, loadedProfileB{-1};
  // Written by the audio thread around its model use; read by installers before retiring models.
  std::atomic<int> audioBlocksInFlight{0};
  std::atomic<std::uint64_t> audioBlocksCompleted{0};
  juce::CriticalSection modelLock;
  juce::WaitableEvent loadsIdle{false};
  // Wakes the loader for new requests; safe to post from the audio thread (host automation).
  LoaderWakeup loaderWakeup;

  // Raw parameter values, looked up once; the chain reads each once per block.
  RawParameters raw;
  // The audio path; the audio thread's, except while unprepared.
  StageChain chain;
  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MorrowgateAudioProcessor)
};
