#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "plugin/audio/ResamplingNAM.h"
#include "plugin/models/UserModelFile.h"

// What one pedal plays when it is not on a built-in profile: the player's model file. A request for a
// file (or for a model from a saved state) is given an index above every profile index, which then goes
// through the processor's profile request protocol like a profile index; this object maps the index back
// to the file, builds it, remembers the model that is installed and the last error.
// Thread contract: requests come from the message thread; build runs on the loader thread (or the
// message thread in prepareToPlay); the getters may be called from the message thread at any time. All
// of it takes this object's own lock, which the audio thread never touches.
class PedalModelSource
{
public:
  using ModelPair = std::array<std::unique_ptr<ResamplingNAM>, 2>;

  // Request indices at and above this stand for user models.
  static constexpr int firstUserIndex = 1 << 20;
  static bool isUserIndex(int index) { return index >= firstUserIndex; }

  // Records a request and returns its index. The file is read by build, off the message thread.
  // fallbackIndex is what the pedal plays if the request fails; -1 keeps what it plays already.
  int requestFile(const juce::File& file, int fallbackIndex = -1);
  // A model read and checked already (from a saved state, a preset, or a file on disk); file is where it
  // was read from (default when not from disk).
  int requestModel(std::shared_ptr<const UserModelFile> model, int fallbackIndex = -1,
                   const juce::File& file = {});

  // Builds both channels of the model `index` stands for (the pending request or the installed model).
  // Returns nothing, after recording the error, when the file is refused or the request is gone.
  std::optional<ModelPair> build(int index, double hostRate, int blockSize);
  // The profile index a failed request falls back to, or -1 for "keep what plays".
  int fallbackFor(int index) const;
  // Called after a pair is installed: a user index makes its model the installed one, any other
  // index clears it.
  void setInstalled(int index);

  // The user model the pedal plays, or null on a built-in profile.
  std::shared_ptr<const UserModelFile> getInstalledModel() const;
  // The user model `index` stands for, if it has been read: what a saved state embeds.
  std::shared_ptr<const UserModelFile> getModelFor(int index) const;
  // Where on disk the model `index` stands for was asked from; default for a model from a saved state
  // (its place on disk is not kept) or an index this object no longer knows.
  juce::File getFileFor(int index) const;

  // The last refusal in one line, and a count that changes with every refusal (for pollers).
  void reportError(const juce::String& message);
  juce::String getLastError() const;
  int getErrorCount() const { return errorCount.load(); }

  // "Normalise level": written by the message thread, read by the audio thread once per block.
  std::atomic<bool> normaliseLevel{true};

private:
  struct Request
  {
    int index = -1;
    juce::File file;
    std::shared_ptr<const UserModelFile> model;
    int fallbackIndex = -1;
  };

  int addRequest(Request request);

  mutable juce::CriticalSection lock;
  Request pending;
  std::shared_ptr<const UserModelFile> installed;
  juce::File installedFile;
  int installedIndex = -1;
  int nextIndex = firstUserIndex;
  juce::String lastError;
  std::atomic<int> errorCount{0};
};
