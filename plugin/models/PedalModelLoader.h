#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "plugin/audio/PedalStage.h"
#include "plugin/audio/ResamplingNAM.h"
#include "plugin/models/LoaderWakeup.h"
#include "plugin/models/PedalModelSource.h"

// Builds the two pedals' models away from the audio thread and hands them over to it. A pedal is asked
// for by a request index: a built-in profile's index, or a user model's index from its PedalModelSource.
// Requests are posted as bits (1 = pedal A, 2 = pedal B); the loader thread ("Gravelhorn A2 model
// loader") builds the requested models for the prepared rate and block size, installs them if they are
// still wanted, and destroys the models they replace once no audio block can hold them any more. A model
// the loader replaces while audio runs stays playing beside its successor until the audio thread has
// faded it out and says so (AudioBlock::settle); should the audio stop meanwhile, the fade is called off.
// Threads: the owner's message thread prepares, requests and reads; the loader thread builds and
// installs; the audio thread reads the installed models inside an AudioBlock and may post requests,
// neither locking nor waiting. While unprepared the loader installs nothing, and prepare-time loads
// (loadNow) install synchronously on the message thread.
class PedalModelLoader : private juce::Thread
{
public:
  using ModelPair = std::array<std::unique_ptr<ResamplingNAM>, 2>;

  // What the loader asks of the plug-in around it.
  class Owner
  {
  public:
    virtual ~Owner() = default;
    // The built-in profile the pedal's selector holds. Message or loader thread.
    virtual int profileSelectorIndex(int pedal) const = 0;
    // Loader thread, under the installers' lock, right after it installed a pedal's models: the place
    // to report the latency they bring.
    virtual void modelsInstalledLocked() = 0;
  };

  // The installed models of a block: the audio thread holds one while it runs them, and a model it
  // got here is not destroyed before the block ends. Lock-free; one audio thread.
  class AudioBlock
  {
  public:
    explicit AudioBlock(PedalModelLoader& loader);
    ~AudioBlock();
    AudioBlock(const AudioBlock&) = delete;
    AudioBlock& operator=(const AudioBlock&) = delete;

    // The pedal's models (left, right), null where it has none.
    std::array<ResamplingNAM*, 2> models(int pedal) const;
    // The same, with the models an install replaced while they may still be faded out (null when the
    // fade is over or called off).
    PedalStage::Models fadingModels(int pedal) const;
    // The audio thread no longer holds any model that the installs seen at the block's start replaced:
    // call when the pedal has finished fading out what fadingModels gave it.
    void settle(int pedal);

  private:
    PedalModelLoader& loader;
    // Each pedal's install count at the block's start.
    std::array<std::uint64_t, 2> installsSeen{};
  };

  explicit PedalModelLoader(Owner& owner);
  // Stops the loader thread if stop has not.
  ~PedalModelLoader() override;

  // Message thread: starts the loader thread, once.
  void start();
  // Message thread: unprepares and stops the loader thread, waiting up to 10 s for a build to end.
  void stop();

  // Message thread. Preparation: no model from the loader thread is installed between beginPrepare and
  // finishPrepare, and builds started before are dropped. Loads then build for sampleRate and blockSize.
  void beginPrepare(double sampleRate, int blockSize);
  // Message thread. Ends the preparation and asks the loader for any pedal whose request moved meanwhile.
  void finishPrepare();
  // Message thread. Unprepared until the next preparation; the loader stays idle.
  void release();
  bool isPrepared() const { return modelsPrepared.load(); }

  // Message thread. A pedal not on a user model takes the profile its selector holds as its request.
  void followSelectors();
  // Message thread. Every pedal, also one on a user model, takes the profile its selector holds as its
  // request (a restored state, before its user models are asked for).
  void requestSelectorProfiles();
  // Message thread, while unprepared: builds and installs the model index stands for at once. A model
  // that cannot be built leaves the pedal on what it played; failing that, on its selector's profile.
  void loadNow(int pedal, int index, double sampleRate, int blockSize);

  // Any thread, the audio thread included (lock-free): asks the loader to bring the pedals in bits up
  // to their requests. Ignored while unprepared (preparation loads every pedal).
  void request(int bits);
  // A pedal's selector moved to a built-in profile index (message thread or a host's automation thread).
  void selectorMoved(int pedal, int index);
  // Puts the pedal on a built-in profile that its selector already holds (message thread).
  void requestProfile(int pedal, int index);
  // Puts the pedal on a user model file, read and built by the loader thread (message thread).
  void requestUserModel(int pedal, const juce::File& file);
  // Puts the pedal on a model read already from file; the loader only builds it (message thread).
  void requestUserModel(int pedal, std::shared_ptr<const UserModelFile> model, const juce::File& file);
  // Puts the pedal on a model a saved state carried, checked already; should it fail to build, the pedal
  // stays on what it was asked to play before. The caller wakes the loader (message thread).
  void requestSavedModel(int pedal, std::shared_ptr<const UserModelFile> model);
  // Puts the pedal on a model file read already (a preset's, an undone step's), built by the loader
  // thread (message thread).
  void requestModel(int pedal, std::shared_ptr<const UserModelFile> model);
  // True once the loader is idle and both pedals hold their requested models (message thread).
  bool waitForPendingLoads(int timeoutMs);

  int getRequestedIndex(int pedal) const { return pedals[(size_t)pedal].requested.load(); }
  int getLoadedIndex(int pedal) const { return pedals[(size_t)pedal].loaded.load(); }
  bool areModelsLoaded(int pedal) const;
  // The model installed for a pedal's channel, for inspection; the audio thread uses AudioBlock.
  const ResamplingNAM* getActiveModel(int pedal, int channel) const;
  // The user model a saved state embeds for the pedal: the one it is asked to play, or null.
  std::shared_ptr<const UserModelFile> getRequestedUserModel(int pedal) const;
  // Where on disk the user model the pedal is asked to play was read from; default on a profile or a
  // model from a saved state.
  juce::File getRequestedUserFile(int pedal) const;
  PedalModelSource& getSource(int pedal) { return pedals[(size_t)pedal].source; }
  const PedalModelSource& getSource(int pedal) const { return pedals[(size_t)pedal].source; }

  // The lock installs take; whoever reports latency from the installed models takes it too, so that
  // reports never interleave.
  const juce::CriticalSection& getInstallLock() const { return modelLock; }

private:
  struct Pedal
  {
    // Written under modelLock by installers (the message thread while unprepared, else the loader
    // thread); the active pointers are what the audio thread reads.
    ModelPair owned;
    std::array<std::atomic<ResamplingNAM*>, 2> active{};
    // The models the last install replaced, while the audio thread may fade them out: written by
    // installers (before active), withdrawn (null) by the loader thread; read by the audio thread.
    std::array<std::atomic<ResamplingNAM*>, 2> fading{};
    // Installs so far, counted by installers after they wrote the pointers; and the count up to which
    // the audio thread holds none of the replaced models any more, written by it.
    std::atomic<std::uint64_t> installs{0};
    std::atomic<std::uint64_t> settled{0};
    // The request index the pedal should play: written by requests (message thread) and by the loader
    // when it falls back after a refusal; read by all but the audio thread.
    std::atomic<int> requested{-1};
    // The index the installed models stand for: written by installers, read by all but the audio thread.
    std::atomic<int> loaded{-1};
    // Its own lock; the audio thread reads only its normaliseLevel.
    PedalModelSource source;
  };

  void run() override;
  std::optional<ModelPair> buildModels(int pedal, int index, double sampleRate, int blockSize);
  // After a user model was refused: what the pedal goes back to.
  int fallbackAfterFailure(int pedal, int index) const;
  // Returns the pedal's install count after this one; with fade, the replaced models stay readable for
  // the audio thread's fade.
  std::uint64_t swapInLocked(Pedal& pedal, ModelPair& incoming, ModelPair& retired, bool fade);
  void retireAfterAudioLeaves(ModelPair& retired, std::uint64_t completedSnapshot);
  // Loader thread: destroys the replaced models once the audio thread has faded them out, or, should
  // audio stop meanwhile, withdraws them and destroys them once no block holds them.
  void retireAfterFade(Pedal& pedal, ModelPair& retired, std::uint64_t install);
  void install(Pedal& pedal, ModelPair&& incoming);
  bool installIfCurrent(Pedal& pedal, ModelPair&& incoming, unsigned int generation, int index);

  Owner& owner;
  std::array<Pedal, 2> pedals;

  // Written by the message thread; read by the loader thread.
  std::atomic<bool> modelsPrepared{false};
  // Atomic because a loader pass may read them while a preparation writes the next values.
  std::atomic<double> loaderSampleRate{44100.0};
  std::atomic<int> loaderBlockSize{512};
  std::atomic<unsigned int> prepareGeneration{0};
  // Request bits: posted with fetch_or, taken by the loader with exchange(0).
  std::atomic<int> pendingLoads{0};
  std::atomic<bool> loaderBusy{false};
  // Written by the audio thread around its model use; read by installers before retiring models.
  std::atomic<int> audioBlocksInFlight{0};
  std::atomic<std::uint64_t> audioBlocksCompleted{0};
  juce::CriticalSection modelLock;
  juce::WaitableEvent loadsIdle{false};
  // Wakes the loader for new requests; safe to post from the audio thread (host automation).
  LoaderWakeup loaderWakeup;
};
