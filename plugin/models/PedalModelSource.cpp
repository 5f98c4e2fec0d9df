/*
 * Keeps one pedal's latest user-model request and its installed model under one lock, hands out
 * request indices from firstUserIndex upward, and builds model pairs on demand. requestFile and
 * requestModel record a request through addRequest. build finds the index in the pending or the
 * installed slot, reads the file outside the lock when no model was given, and builds both
 * channels. setInstalled then moves the pending model into the installed slot. Only the newest
 * request is kept, so an older index builds only if it is the installed one, and failures are
 * counted through reportError.
 */
#include "plugin/models/PedalModelSource.h"

#include <limits>

#include "plugin/files/ErrorText.h"

int PedalModelSource::addRequest(Request request)
{
  const juce::ScopedLock scoped(lock);
  // The counter is reset before it reaches INT_MAX: after handing out INT_MAX - 1 it goes back to
  // firstUserIndex. So INT_MAX is never issued, and the increment cannot overflow.
  request.index = nextIndex++;
  if (nextIndex == std::numeric_limits<int>::max())
    nextIndex = firstUserIndex;
  // One pending slot: a newer request replaces the earlier one, whose index build, fallbackFor and
  // getFileFor then no longer know.
  pending = std::move(request);
  return pending.index;
}

int PedalModelSource::requestFile(const juce::File& file, int fallbackIndex)
{
  Request request;
  request.file = file;
  request.fallbackIndex = fallbackIndex;
  return addRequest(std::move(request));
}

int PedalModelSource::requestModel(std::shared_ptr<const UserModelFile> model, int fallbackIndex,
                                   const juce::File& file)
{
  Request request;
  request.model = std::move(model);
  request.file = file;
  request.fallbackIndex = fallbackIndex;
  return addRequest(std::move(request));
}

std::optional<PedalModelSource::ModelPair> PedalModelSource::build(int index, double hostRate, int blockSize)
{
  std::shared_ptr<const UserModelFile> model;
  juce::File file;
  {
    const juce::ScopedLock scoped(lock);
    // setInstalled does not clear pending, so a re-build of the installed index is still served
    // from here.
    if (pending.index == index)
    {
      model = pending.model;
      file = pending.file;
    }
    else if (installedIndex == index)
      model = installed;
    else
      return std::nullopt; // superseded by a later request
  }

  try
  {
    if (model == nullptr)
    {
      // Read without the lock: a large file takes a while, and requests must not wait for it.
      model = UserModelFile::fromFile(file);
      // The read model is kept only if this request is still pending. A later build of the same
      // index then skips the file, and getModelFor can embed it.
      const juce::ScopedLock scoped(lock);
      if (pending.index == index)
        pending.model = model;
    }
    ModelPair pair;
    // Two separate instances, one per channel, built from the same model so that each channel
    // keeps its own state.
    pair[0] = model->build(hostRate, blockSize);
    pair[1] = model->build(hostRate, blockSize);
    return pair;
  }
  catch (const std::exception& e)
  {
    reportError(errorText(e));
  }
  catch (...)
  {
    // An exception of another type carries no text, so the message is made from the model's name
    // or, if the file was never read, the file's name.
    reportError((model != nullptr ? model->getFileName() : file.getFileName()) + ": the model cannot be loaded");
  }
  return std::nullopt;
}

int PedalModelSource::fallbackFor(int index) const
{
  const juce::ScopedLock scoped(lock);
  // An index that is no longer pending answers -1, which keeps what the pedal plays.
  return pending.index == index ? pending.fallbackIndex : -1;
}

void PedalModelSource::setInstalled(int index)
{
  const juce::ScopedLock scoped(lock);
  // A profile index drops the user model, so getInstalledModel and getModelFor answer null for it.
  if (!isUserIndex(index))
  {
    installed = nullptr;
    installedIndex = index;
    return;
  }
  // Without a read model the index is still recorded, but the earlier model and file stay.
  if (pending.index == index && pending.model != nullptr)
  {
    installed = pending.model;
    installedFile = pending.file;
  }
  installedIndex = index;
}

std::shared_ptr<const UserModelFile> PedalModelSource::getInstalledModel() const
{
  const juce::ScopedLock scoped(lock);
  return isUserIndex(installedIndex) ? installed : nullptr;
}

std::shared_ptr<const UserModelFile> PedalModelSource::getModelFor(int index) const
{
  const juce::ScopedLock scoped(lock);
  if (pending.index == index && pending.model != nullptr)
    return pending.model;
  if (installedIndex == index && isUserIndex(index))
    return installed;
  return nullptr;
}

juce::File PedalModelSource::getFileFor(int index) const
{
  const juce::ScopedLock scoped(lock);
  if (pending.index == index)
    return pending.file;
  if (installedIndex == index && isUserIndex(index))
    return installedFile;
  return {};
}

void PedalModelSource::reportError(const juce::String& message)
{
  const juce::ScopedLock scoped(lock);
  // errorCount is atomic, so getErrorCount can poll it without the lock. Its change tells a poller
  // that lastError is new.
  lastError = message;
  ++errorCount;
}

juce::String PedalModelSource::getLastError() const
{
  const juce::ScopedLock scoped(lock);
  return lastError;
}
