#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "plugin/audio/ParameterRamp.h"
#include "plugin/audio/PartitionedConvolver.h"
#include "plugin/audio/SwitchFade.h"

// The speaker cabinet after the pedals and the EQ: a convolution with the cabinet's impulse response,
// its level trim, and its on/off switch. A new response fades in over the one it replaces, which keeps
// playing until it is silent; the switch fades between the cabinet and the sound without it.
// Responses arrive from a loader thread through a mailbox (offer) and leave through another (takeRetired)
// once faded out, so the audio thread neither builds nor destroys one.
// Lifecycle: prepare, clear and the destructor on the message thread while no audio runs; process on one
// audio thread, which never allocates, locks or waits; offer and takeRetired on one loader thread (or
// the message thread while no audio runs).
class CabinetStage
{
public:
  struct Settings
  {
    bool active = false;
    float levelDb = 0.0f;
  };

  CabinetStage();
  ~CabinetStage();
  CabinetStage(const CabinetStage&) = delete;
  CabinetStage& operator=(const CabinetStage&) = delete;

  // Message thread, no audio running: sized for blocks of maxBlock, the switch and the level where
  // settings put them, without a fade. The convolutions held stay and restart silent.
  void prepare(double sampleRate, int maxBlock, const SwitchFade& fade, int rampLength, const Settings& settings);

  // Loader thread. The next block starts fading to convolver (not null). Returns an earlier offer that
  // no block has taken yet, for the caller to destroy.
  std::unique_ptr<PartitionedConvolver> offer(std::unique_ptr<PartitionedConvolver> convolver);
  // Loader thread. A convolver the audio thread has faded out, to destroy; null when there is none.
  std::unique_ptr<PartitionedConvolver> takeRetired();
  // Message thread, no audio running: an offered convolver plays at once, without a fade, and every
  // other one is destroyed.
  void settleNow();

  // Audio thread. Whether process changes the sound at all: false while the cabinet is off and faded out,
  // so that the chain can leave it out.
  bool isHeard(const Settings& settings) const { return settings.active || switchPosition > 0; }
  // Audio thread. Runs numSamples samples in place; right is null for one channel.
  void process(float* left, float* right, int numSamples, const Settings& settings);

  // The response playing, for inspection (message thread, no audio running, or tests).
  const PartitionedConvolver* getCurrent() const { return current.get(); }
  bool isFading() const { return previous != nullptr; }

private:
  void takeOffer();
  void retirePrevious();

  const SwitchFade* fade = nullptr;
  ParameterRamp<float> level;
  // Audio thread: the response heard, the one fading out, and how far the fades have come (the switch:
  // 0 off ... fade length on; a new response: 0 ... fade length).
  std::unique_ptr<PartitionedConvolver> current, previous;
  int switchPosition = 0, changePosition = 0;
  std::array<std::vector<float>, 2> dry, old;
  std::vector<float> gains;

  // The mailboxes. Offers: the newest wins. Retired: a ring of slots, one writer (audio), one reader.
  std::atomic<PartitionedConvolver*> offered{nullptr};
  static constexpr int retiredSlots = 4;
  std::array<std::atomic<PartitionedConvolver*>, retiredSlots> retired{};
};
