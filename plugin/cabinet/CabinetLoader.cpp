#include "plugin/cabinet/CabinetLoader.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "plugin/cabinet/CabinetLibrary.h"
#include "plugin/cabinet/ImpulsePreparation.h"
#include "plugin/files/ErrorText.h"

CabinetLoader::CabinetLoader(CabinetStage& cabinetStage, std::atomic<float>& selectorValue)
    : juce::Thread("Gravelhorn cabinet loader"), stage(cabinetStage), selector(selectorValue)
{
}

CabinetLoader::~CabinetLoader()
{
  stop();
}

void CabinetLoader::start()
{
  if (!isThreadRunning())
    startThread();
}

void CabinetLoader::stop()
{
  signalThreadShouldExit();
  wakeup.post();
  stopThread(10000);
}

int CabinetLoader::selectorIndex() const
{
  const float value = selector.load();
  const int last = std::max(0, CabinetLibrary::count() - 1);
  return std::isfinite(value) ? juce::jlimit(0, last, (int)std::lround(value)) : 0;
}

void CabinetLoader::prepare(double sampleRate)
{
  {
    const juce::ScopedLock sl(lock);
    rate = sampleRate;
    ++serial;
  }
  update();
}

void CabinetLoader::release()
{
  const juce::ScopedLock sl(lock);
  rate = 0.0;
  ++serial;
}

void CabinetLoader::chooseBuiltIn()
{
  {
    const juce::ScopedLock sl(lock);
    wanted = {};
    ++serial;
  }
  wakeup.post();
}

void CabinetLoader::chooseFile(const juce::File& file)
{
  {
    const juce::ScopedLock sl(lock);
    wanted = {file, nullptr};
    ++serial;
  }
  wakeup.post();
}

void CabinetLoader::chooseImpulse(std::shared_ptr<const ImpulseResponseFile> impulse)
{
  {
    const juce::ScopedLock sl(lock);
    wanted = {std::nullopt, std::move(impulse)};
    ++serial;
  }
  wakeup.post();
}

void CabinetLoader::setNormalise(bool on)
{
  {
    const juce::ScopedLock sl(lock);
    if (normalise.exchange(on) == on)
      return;
    ++serial;
  }
  wakeup.post();
}

std::shared_ptr<const ImpulseResponseFile> CabinetLoader::getFile() const
{
  const juce::ScopedLock sl(lock);
  if (wanted.impulse != nullptr)
    return wanted.impulse;
  // A file still to be read: the saved state keeps what plays until it has been.
  return wanted.path ? playing.impulse : nullptr;
}

juce::String CabinetLoader::getError() const
{
  const juce::ScopedLock sl(lock);
  return error;
}

void CabinetLoader::reportError(const juce::String& reason)
{
  const juce::ScopedLock sl(lock);
  error = reason;
  ++errorCount;
}

bool CabinetLoader::waitUntilIdle(int timeoutMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;)
  {
    {
      const juce::ScopedLock sl(lock);
      const bool onFile = wanted.path || wanted.impulse != nullptr;
      if (!busy.load() && (rate.load() <= 0.0 ||
                           (serial == builtSerial && (onFile || selectorIndex() == playingBuiltIn.load()))))
        return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    wakeup.post();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void CabinetLoader::run()
{
  while (!threadShouldExit())
  {
    wakeup.wait(50);
    if (threadShouldExit())
      break;
    while (stage.takeRetired() != nullptr)
    {
    }
    update();
  }
}

std::unique_ptr<PartitionedConvolver> CabinetLoader::build(Wanted& want, int builtIn, double sampleRate,
                                                           bool asIs)
{
  if (want.path)
  {
    want.impulse = ImpulseResponseFile::fromFile(*want.path);
    want.path.reset();
  }
  // The built-ins are normalised when they are made; only a player's file is brought to their level.
  const auto source = want.impulse != nullptr ? want.impulse : CabinetLibrary::load(builtIn);
  const auto ready = prepareImpulse(source->getImpulse(), sampleRate, want.impulse != nullptr && !asIs);
  return std::make_unique<PartitionedConvolver>(ready.channels);
}

void CabinetLoader::update()
{
  Wanted want;
  int builtIn = 0;
  double sampleRate = 0.0;
  bool level = true;
  juce::uint64 buildingFor = 0;
  {
    const juce::ScopedLock sl(lock);
    sampleRate = rate.load();
    builtIn = selectorIndex();
    const bool onFile = wanted.path || wanted.impulse != nullptr;
    if (sampleRate <= 0.0 || (serial == builtSerial && (onFile || builtIn == playingBuiltIn.load())))
      return;
    want = wanted;
    level = normalise.load();
    buildingFor = serial;
    busy = true;
  }
  std::unique_ptr<PartitionedConvolver> built, displaced;
  juce::String refusal;
  try
  {
    built = build(want, builtIn, sampleRate, !level);
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    refusal = errorText(e);
  }
  catch (const std::bad_alloc&)
  {
    refusal = (want.impulse ? want.impulse->getFileName() : juce::String("cabinet")) + ": not enough memory";
  }
  catch (const std::exception& e)
  {
    // Nothing else is expected to throw; whatever does must not end the loader's thread.
    refusal = (want.impulse ? want.impulse->getFileName() : juce::String("cabinet")) + ": " + errorText(e);
  }

  const juce::ScopedLock sl(lock);
  busy = false;
  // Asked for something else meanwhile: the next pass builds that instead. Built meanwhile by the other
  // thread that builds (a preparation): a second copy would fade in over the first from silence.
  const bool builtAlready =
      builtSerial == buildingFor && (want.path || want.impulse != nullptr || builtIn == playingBuiltIn.load());
  if (serial != buildingFor || builtAlready)
    return;
  builtSerial = serial;
  if (built == nullptr)
  {
    error = refusal;
    ++errorCount;
    wanted = playing;
    // Back on a built-in, it must be the one the selector holds now.
    if (!wanted.path && wanted.impulse == nullptr && builtIn != playingBuiltIn.load())
      ++serial, wakeup.post();
    return;
  }
  wanted = playing = want;
  playingBuiltIn = want.impulse != nullptr ? -1 : builtIn;
  playingSeconds = built->getLength() / sampleRate;
  displaced = stage.offer(std::move(built));
}
