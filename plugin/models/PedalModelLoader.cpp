#include "plugin/models/PedalModelLoader.h"

#include <algorithm>
#include <cmath>

#include "plugin/models/ProfileLibrary.h"

PedalModelLoader::AudioBlock::AudioBlock(PedalModelLoader& owner) : loader(owner)
{
  loader.audioBlocksInFlight.fetch_add(1);
  // Before any pointer: the pointers read later are at least as new as the installs counted here.
  for (size_t pedal = 0; pedal < installsSeen.size(); ++pedal)
    installsSeen[pedal] = loader.pedals[pedal].installs.load();
}

PedalModelLoader::AudioBlock::~AudioBlock()
{
  loader.audioBlocksCompleted.fetch_add(1);
  loader.audioBlocksInFlight.fetch_sub(1);
}

std::array<ResamplingNAM*, 2> PedalModelLoader::AudioBlock::models(int pedal) const
{
  const auto& active = loader.pedals[(size_t)pedal].active;
  return {active[0].load(), active[1].load()};
}

PedalStage::Models PedalModelLoader::AudioBlock::fadingModels(int pedal) const
{
  // The new pointers first: an installer writes the old ones before them, so a new model comes with
  // the one it replaced.
  PedalStage::Models result;
  result.current = models(pedal);
  const auto& fading = loader.pedals[(size_t)pedal].fading;
  result.previous = {fading[0].load(), fading[1].load()};
  return result;
}

void PedalModelLoader::AudioBlock::settle(int pedal)
{
  loader.pedals[(size_t)pedal].settled.store(installsSeen[(size_t)pedal]);
}

PedalModelLoader::PedalModelLoader(Owner& loaderOwner)
    : juce::Thread("Gravelhorn A2 model loader"), owner(loaderOwner)
{
}

PedalModelLoader::~PedalModelLoader()
{
  stop();
}

void PedalModelLoader::start()
{
  startThread(juce::Thread::Priority::normal);
}

void PedalModelLoader::stop()
{
  modelsPrepared = false;
  ++prepareGeneration;
  pendingLoads = 0;

  signalThreadShouldExit();
  loaderWakeup.post();
  stopThread(10000);
}

//==============================================================================
// Preparation

void PedalModelLoader::beginPrepare(double sampleRate, int blockSize)
{
  modelsPrepared = false;
  ++prepareGeneration;
  pendingLoads = 0;
  loaderSampleRate = sampleRate;
  loaderBlockSize = blockSize;
}

void PedalModelLoader::finishPrepare()
{
  modelsPrepared = true;
  loadsIdle.signal();

  followSelectors();
  for (int pedal = 0; pedal < 2; ++pedal)
    if (getRequestedIndex(pedal) != getLoadedIndex(pedal))
      request(pedal == 0 ? 1 : 2);
}

void PedalModelLoader::release()
{
  modelsPrepared = false;
  ++prepareGeneration;
  pendingLoads = 0;
  loaderWakeup.post();
}

void PedalModelLoader::followSelectors()
{
  // A pedal on a user model stays on it; the selectors only speak for the built-in profiles.
  for (int pedal = 0; pedal < 2; ++pedal)
    if (!PedalModelSource::isUserIndex(getRequestedIndex(pedal)))
      pedals[(size_t)pedal].requested = owner.profileSelectorIndex(pedal);
}

void PedalModelLoader::requestSelectorProfiles()
{
  for (int pedal = 0; pedal < 2; ++pedal)
    pedals[(size_t)pedal].requested = owner.profileSelectorIndex(pedal);
}

void PedalModelLoader::loadNow(int pedal, int index, double sampleRate, int blockSize)
{
  auto& p = pedals[(size_t)pedal];
  // A refused user model leaves the pedal on what it played; should that fail too, on its profile.
  auto pair = buildModels(pedal, index, sampleRate, blockSize);
  if (!pair)
  {
    index = fallbackAfterFailure(pedal, index);
    int expected = p.requested.load();
    if (PedalModelSource::isUserIndex(expected))
      p.requested.compare_exchange_strong(expected, index);
    pair = buildModels(pedal, index, sampleRate, blockSize);
  }
  if (!pair)
  {
    index = owner.profileSelectorIndex(pedal);
    p.requested = index;
    pair = buildModels(pedal, index, sampleRate, blockSize);
  }
  if (!PedalModelSource::isUserIndex(index))
    index = juce::jlimit(0, ProfileLibrary::numProfiles - 1, index);
  install(p, std::move(*pair));
  pair.reset();
  p.loaded = index;
  p.source.setInstalled(index);
}

//==============================================================================
// Requests

void PedalModelLoader::request(int bits)
{
  if (!modelsPrepared.load())
    return;
  // May run on the audio thread (host automation): only the lock-free wake-up the loader needs.
  // Waiters for idle loads re-check the request atomics themselves, so the idle event needs no reset.
  pendingLoads.fetch_or(bits);
  loaderWakeup.post();
}

void PedalModelLoader::selectorMoved(int pedal, int index)
{
  pedals[(size_t)pedal].requested = index;
  if (index == getLoadedIndex(pedal) && areModelsLoaded(pedal))
    return;
  request(pedal == 0 ? 1 : 2);
}

void PedalModelLoader::requestProfile(int pedal, int index)
{
  auto& requested = pedals[(size_t)pedal].requested;
  if (requested.load() == index)
    return;
  requested = index;
  request(pedal == 0 ? 1 : 2);
}

void PedalModelLoader::requestUserModel(int pedal, const juce::File& file)
{
  auto& p = pedals[(size_t)pedal];
  p.requested = p.source.requestFile(file);
  request(pedal == 0 ? 1 : 2);
}

void PedalModelLoader::requestUserModel(int pedal, std::shared_ptr<const UserModelFile> model,
                                        const juce::File& file)
{
  auto& p = pedals[(size_t)pedal];
  p.requested = p.source.requestModel(std::move(model), -1, file);
  request(pedal == 0 ? 1 : 2);
}

void PedalModelLoader::requestSavedModel(int pedal, std::shared_ptr<const UserModelFile> model)
{
  auto& p = pedals[(size_t)pedal];
  p.requested = p.source.requestModel(std::move(model), p.requested.load());
}

void PedalModelLoader::requestModel(int pedal, std::shared_ptr<const UserModelFile> model)
{
  auto& p = pedals[(size_t)pedal];
  p.requested = p.source.requestModel(std::move(model));
  request(pedal == 0 ? 1 : 2);
}

bool PedalModelLoader::waitForPendingLoads(int timeoutMs)
{
  const double deadline = juce::Time::getMillisecondCounterHiRes() + std::max(timeoutMs, 0);
  for (;;)
  {
    if (!loaderBusy.load() && pendingLoads.load() == 0 && getRequestedIndex(0) == getLoadedIndex(0) &&
        getRequestedIndex(1) == getLoadedIndex(1))
      return true;
    const double remaining = deadline - juce::Time::getMillisecondCounterHiRes();
    if (remaining <= 0.0)
      return false;
    loadsIdle.wait((int)std::min(20.0, std::ceil(remaining)));
  }
}

//==============================================================================
// Installed models

bool PedalModelLoader::areModelsLoaded(int pedal) const
{
  const auto& active = pedals[(size_t)pedal].active;
  return active[0].load() != nullptr && active[1].load() != nullptr;
}

const ResamplingNAM* PedalModelLoader::getActiveModel(int pedal, int channel) const
{
  return pedals[(size_t)pedal].active[(size_t)juce::jlimit(0, 1, channel)].load();
}

std::shared_ptr<const UserModelFile> PedalModelLoader::getRequestedUserModel(int pedal) const
{
  const auto& source = getSource(pedal);
  const int index = getRequestedIndex(pedal);
  if (!PedalModelSource::isUserIndex(index))
    return nullptr;
  return source.getModelFor(index) != nullptr ? source.getModelFor(index) : source.getInstalledModel();
}

juce::File PedalModelLoader::getRequestedUserFile(int pedal) const
{
  const int index = getRequestedIndex(pedal);
  return PedalModelSource::isUserIndex(index) ? getSource(pedal).getFileFor(index) : juce::File();
}

std::uint64_t PedalModelLoader::swapInLocked(Pedal& pedal, ModelPair& incoming, ModelPair& retired, bool fade)
{
  for (size_t channel = 0; channel < 2; ++channel)
    pedal.fading[channel].store(fade ? pedal.owned[channel].get() : nullptr);
  for (size_t channel = 0; channel < 2; ++channel)
  {
    pedal.active[channel].store(incoming[channel].get());
    retired[channel] = std::move(pedal.owned[channel]);
    pedal.owned[channel] = std::move(incoming[channel]);
  }
  return pedal.installs.fetch_add(1) + 1;
}

void PedalModelLoader::retireAfterAudioLeaves(ModelPair& retired, std::uint64_t completedSnapshot)
{
  // One audio thread: once the block running at the swap has completed, nobody holds a retired model.
  while (audioBlocksInFlight.load() != 0 && audioBlocksCompleted.load() == completedSnapshot &&
         !threadShouldExit())
    juce::Thread::sleep(1);
  retired[1].reset();
  retired[0].reset();
}

void PedalModelLoader::retireAfterFade(Pedal& pedal, ModelPair& retired, std::uint64_t install)
{
  // Audio that keeps coming completes blocks (or has one in flight) at least every block period; a
  // pause several times as long means the host stopped it, and the fade would never end.
  const double patienceMs = 50.0 + 4000.0 * loaderBlockSize.load() / std::max(1.0, loaderSampleRate.load());
  std::uint64_t lastCompleted = audioBlocksCompleted.load();
  double lastProgress = juce::Time::getMillisecondCounterHiRes();
  while (pedal.settled.load() < install && !threadShouldExit())
  {
    const double now = juce::Time::getMillisecondCounterHiRes();
    const std::uint64_t completed = audioBlocksCompleted.load();
    if (completed != lastCompleted || audioBlocksInFlight.load() != 0)
    {
      lastCompleted = completed;
      lastProgress = now;
    }
    else if (now - lastProgress > patienceMs)
      break;
    juce::Thread::sleep(1);
  }
  const bool fadedOut = pedal.settled.load() >= install;
  // Withdrawn either way, unless a preparation's install has already replaced them.
  for (size_t channel = 0; channel < 2; ++channel)
  {
    ResamplingNAM* expected = retired[channel].get();
    pedal.fading[channel].compare_exchange_strong(expected, nullptr);
  }
  if (!fadedOut)
  {
    // Called off: a block that still took the old models ends before they go.
    retireAfterAudioLeaves(retired, audioBlocksCompleted.load());
    return;
  }
  retired[1].reset();
  retired[0].reset();
}

void PedalModelLoader::install(Pedal& pedal, ModelPair&& incoming)
{
  ModelPair retired;
  std::uint64_t snapshot = 0;
  {
    const juce::ScopedLock lock(modelLock);
    swapInLocked(pedal, incoming, retired, false);
    snapshot = audioBlocksCompleted.load();
  }
  retireAfterAudioLeaves(retired, snapshot);
}

bool PedalModelLoader::installIfCurrent(Pedal& pedal, ModelPair&& incoming, unsigned int generation,
                                        int index)
{
  ModelPair retired;
  std::uint64_t install = 0;
  {
    const juce::ScopedLock lock(modelLock);
    if (threadShouldExit() || !modelsPrepared.load() || prepareGeneration.load() != generation ||
        pedal.requested.load() != index)
      return false;
    install = swapInLocked(pedal, incoming, retired, true);
    // Recorded and reported under the lock so that a preparation on the message thread, which
    // installs and reports under the same lock, can never be overtaken by this older install (the
    // fade after it can outlast a whole preparation).
    pedal.loaded = index;
    pedal.source.setInstalled(index);
    owner.modelsInstalledLocked();
  }
  retireAfterFade(pedal, retired, install);
  return true;
}

//==============================================================================
// Loader thread

std::optional<PedalModelLoader::ModelPair> PedalModelLoader::buildModels(int pedal, int index,
                                                                         double sampleRate, int blockSize)
{
  if (PedalModelSource::isUserIndex(index))
    return pedals[(size_t)pedal].source.build(index, sampleRate, blockSize);
  return ProfileLibrary::loadForChannels(juce::jlimit(0, ProfileLibrary::numProfiles - 1, index), sampleRate,
                                         blockSize);
}

int PedalModelLoader::fallbackAfterFailure(int pedal, int index) const
{
  const int fallback = getSource(pedal).fallbackFor(index);
  if (fallback >= 0)
    return fallback;
  const int loaded = getLoadedIndex(pedal);
  return loaded >= 0 && loaded != index ? loaded : owner.profileSelectorIndex(pedal);
}

void PedalModelLoader::run()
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

    for (int pedal = 0; pedal < 2; ++pedal)
    {
      if ((bits & (pedal == 0 ? 1 : 2)) == 0)
        continue;
      auto& p = pedals[(size_t)pedal];
      int index = p.requested.load();
      if (!PedalModelSource::isUserIndex(index))
        index = juce::jlimit(0, ProfileLibrary::numProfiles - 1, index);
      auto pair = buildModels(pedal, index, rate, block);
      if (!pair)
      {
        // Refused: the pedal keeps playing, and the request goes back to what it plays (or to a
        // restored state's profile), unless a newer request took its place meanwhile.
        int expected = index;
        p.requested.compare_exchange_strong(expected, fallbackAfterFailure(pedal, index));
        continue;
      }
      installIfCurrent(p, std::move(*pair), generation, index);
      // Models rejected as stale are released here, on the loader thread.
    }

    if (getRequestedIndex(0) == getLoadedIndex(0) && getRequestedIndex(1) == getLoadedIndex(1))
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
