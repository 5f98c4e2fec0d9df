#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

#include "plugin/audio/HostBypass.h"
#include "plugin/audio/ResamplingNAM.h"
#include "plugin/audio/StageChain.h"
#include "plugin/cabinet/CabinetLoader.h"
#include "plugin/models/PedalModelLoader.h"
#include "plugin/models/ProfileLibrary.h"
#include "plugin/models/UserModelFile.h"
#include "plugin/presets/EditHistory.h"
#include "plugin/presets/PresetSession.h"
#include "plugin/state/EditorWindowSize.h"
#include "plugin/state/ParameterLayout.h"
#include "plugin/state/RawParameters.h"

// The host-facing processor: two neural drive pedals in series between a gate, tone filters and
// gains. It answers the host and wires the rooms together: the audio chain (StageChain) runs the
// sound, the loader (PedalModelLoader) builds the pedals' models, the parameters and saved state live
// in the state room. The message thread owns construction, state and preparation; the audio thread runs
// processBlock without locking or allocating once prepared; the loader thread builds models and swaps
// them in.
class MorrowgateAudioProcessor : public juce::AudioProcessor,
                                 public juce::AudioProcessorValueTreeState::Listener,
                                 private PedalModelLoader::Owner,
                                 private PresetSession::Owner,
                                 private EditHistory::Owner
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
  // Audio thread, while the host bypasses the plug-in: the input delayed by the reported latency, faded
  // from and back to the processed sound.
  void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  using juce::AudioProcessor::processBlockBypassed;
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
  // A model the caller has read from file already (the arrows check the files they step to).
  void loadUserModel(int pedal, std::shared_ptr<const UserModelFile> model, const juce::File& file);
  // Puts a pedal on a built-in profile, also when the profile parameter already holds that index.
  void selectBuiltInProfile(int pedal, int index);
  // The user model the pedal plays, or null on a built-in profile.
  std::shared_ptr<const UserModelFile> getPedalUserModel(int pedal) const;
  // The file on disk of the user model the pedal is asked to play (the newest request, so that the
  // arrows and the menu follow clicks before the loader has caught up; after a refusal, the one it
  // still plays). Default on a profile and for a model a saved state brought: its place on disk is
  // not kept.
  juce::File getPedalUserModelFile(int pedal) const;
  // The user model the pedal is asked to play (what a saved state embeds), or null on a profile.
  std::shared_ptr<const UserModelFile> getRequestedPedalUserModel(int pedal) const;
  juce::String getPedalModelError(int pedal) const;
  // Changes with every refusal, so a poller can tell a new error from an old one.
  int getPedalModelErrorCount(int pedal) const;
  // "Normalise level": a user model that states its loudness plays at the built-in profiles' level.
  void setNormaliseLevel(int pedal, bool on);
  bool getNormaliseLevel(int pedal) const;

  // The cabinet (message thread). A file is read and built on the cabinet's loader thread (by the next
  // prepareToPlay while unprepared); a refused file leaves the cabinet on what it played and sets
  // getCabinetError. Choosing a built-in returns the cabinet to the built-ins.
  static juce::StringArray getCabinetNames();
  void loadCabinetFile(const juce::File& file);
  // A file the caller has read already (the command line checks it first).
  void loadCabinetImpulse(std::shared_ptr<const ImpulseResponseFile> impulse);
  void selectBuiltInCabinet(int index);
  // The player's file the cabinet plays, or null on a built-in.
  std::shared_ptr<const ImpulseResponseFile> getCabinetFile() const { return cabinetLoader.getFile(); }
  juce::String getCabinetError() const { return cabinetLoader.getError(); }
  int getCabinetErrorCount() const { return cabinetLoader.getErrorCount(); }
  // Whether a player's file plays at the built-ins' loudness (default) or as it is.
  void setCabinetNormalise(bool on);
  bool getCabinetNormalise() const { return cabinetLoader.getNormalise(); }
  bool waitForCabinet(int timeoutMs) { return cabinetLoader.waitUntilIdle(timeoutMs); }

  // The whole sound as a value, and back (message thread). Applying goes through the same paths as the
  // player's own changes (parameter ramps, model and cabinet fades), so it never clicks; files already
  // playing are kept, not built again. Applying is one step in the undo history, named what.
  SoundSnapshot captureSound() const override;
  void applySound(const SoundSnapshot& sound, const juce::String& what) override;
  // The preset bar's memory: current preset, A/B slots, the preset library (message thread).
  PresetSession& getPresetSession() { return presets; }
  // The player's undo and redo (message thread). The model, cabinet and level-switch requests above are
  // steps in it; a restored state clears it.
  EditHistory& getEditHistory() { return history; }

  int getLoadedProfileA() const { return loader.getLoadedIndex(0); }
  int getLoadedProfileB() const { return loader.getLoadedIndex(1); }
  int getRequestedProfileA() const { return loader.getRequestedIndex(0); }
  int getRequestedProfileB() const { return loader.getRequestedIndex(1); }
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
  // PedalModelLoader::Owner
  int profileSelectorIndex(int pedal) const override;
  void modelsInstalledLocked() override;
  // PresetSession::Owner
  const juce::AudioProcessor& getProcessor() const override { return *this; }
  // EditHistory::Owner
  void restoreSound(const SoundSnapshot& sound) override;
  int countRefusals() const override;
  bool finishFileLoads(int timeoutMs) override;

  // The parameters' values for the chain's next block. Audio thread (and preparation).
  StageChain::Settings readStageSettings() const;
  // Audio thread: one block, processed or bypassed by the host.
  void processOrBypass(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed);
  void loadPedalProfile(int pedal, int index, double sampleRate, int blockSize);
  // Reports the pedals' latency to the host; under the installers' lock.
  void reportLatencyLocked();
  // After a synchronous load: while unprepared the dry delays follow the new models; the host hears of
  // the latency either way.
  void updateLatency();
  // A pedal's model that sets its latency (either channel's).
  const ResamplingNAM* timingModel(int pedal) const;

  // Looked up once; the chain's settings are read from them once per block.
  RawParameters raw;
  // The audio path; the audio thread's, except while unprepared.
  StageChain chain;
  HostBypass hostBypass;
  // The latency last reported, for the audio thread's bypass; written under the installers' lock.
  std::atomic<int> reportedLatency{0};
  // The pedals' models and the thread that builds them.
  PedalModelLoader loader;
  // The cabinet's responses and the thread that builds them; stopped before the chain goes.
  CabinetLoader cabinetLoader;
  // Message thread only; made last, as it asks the rest for the sound.
  PresetSession presets{*this};
  // Message thread only; listens to every parameter's gestures.
  EditHistory history{*this, *this, presets};

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MorrowgateAudioProcessor)
};
