#include "plugin/audio/CabinetStage.h"

#include <algorithm>
#include <cmath>

namespace
{
float levelGain(float db)
{
  return std::pow(10.0f, 0.05f * db);
}
} // namespace

CabinetStage::CabinetStage() = default;

CabinetStage::~CabinetStage()
{
  settleNow();
}

void CabinetStage::prepare(double, int maxBlock, const SwitchFade& switchFade, int rampLength,
                           const Settings& settings)
{
  fade = &switchFade;
  const size_t size = (size_t)std::max(1, maxBlock);
  for (auto* buffers : {&dry, &old})
    for (auto& channel : *buffers)
      channel.assign(size, 0.0f);
  gains.assign(size, 0.0f);
  level.prepare(rampLength, levelGain(settings.levelDb));
  switchPosition = settings.active ? fade->length() : 0;
  settleNow();
  if (current)
    current->reset();
}

std::unique_ptr<PartitionedConvolver> CabinetStage::offer(std::unique_ptr<PartitionedConvolver> convolver)
{
  return std::unique_ptr<PartitionedConvolver>(offered.exchange(convolver.release()));
}

std::unique_ptr<PartitionedConvolver> CabinetStage::takeRetired()
{
  for (auto& slot : retired)
    if (auto* convolver = slot.exchange(nullptr))
      return std::unique_ptr<PartitionedConvolver>(convolver);
  return nullptr;
}

void CabinetStage::settleNow()
{
  if (auto* convolver = offered.exchange(nullptr))
    current.reset(convolver);
  previous.reset();
  changePosition = 0;
  while (takeRetired())
    ;
}

void CabinetStage::retirePrevious()
{
  for (auto& slot : retired)
  {
    PartitionedConvolver* empty = nullptr;
    if (slot.compare_exchange_strong(empty, previous.get()))
    {
      (void)previous.release();
      return;
    }
  }
  // Every slot is taken: the loader has not come by yet. The convolver waits here, silent, and no new
  // response is taken until it has left.
}

void CabinetStage::takeOffer()
{
  if (previous != nullptr)
    return;
  auto* incoming = offered.exchange(nullptr);
  if (incoming == nullptr)
    return;
  previous = std::move(current);
  current.reset(incoming);
  changePosition = 0;
  // Nothing to fade from when nothing was playing or nobody hears the cabinet.
  if (previous != nullptr && switchPosition == 0)
    retirePrevious();
}

void CabinetStage::process(float* left, float* right, int n, const Settings& settings)
{
  // A response faded out (or replaced unheard) that found no free slot yet tries again.
  if (previous != nullptr && (changePosition >= fade->length() || switchPosition == 0))
    retirePrevious();
  takeOffer();
  level.setTarget(levelGain(settings.levelDb));
  const int length = fade->length();
  if (!isHeard(settings) || current == nullptr)
  {
    level.skip(n);
    return;
  }
  // Switched on from silence: the responses start from an empty past rather than from the guitar they
  // heard before they were switched off.
  if (switchPosition == 0)
  {
    current->reset();
    if (previous != nullptr)
      previous->reset();
  }
  const int target = settings.active ? length : 0;
  const bool switching = switchPosition != target || switchPosition != length;
  const int channels = right != nullptr ? 2 : 1;
  float* io[2] = {left, right};
  if (switching)
    for (int c = 0; c < channels; ++c)
      std::copy(io[c], io[c] + n, dry[(size_t)c].begin());

  if (previous != nullptr)
  {
    for (int c = 0; c < channels; ++c)
      std::copy(io[c], io[c] + n, old[(size_t)c].begin());
    previous->process(old[0].data(), right != nullptr ? old[1].data() : nullptr, n);
  }
  current->process(left, right, n);
  if (previous != nullptr)
  {
    for (int c = 0; c < channels; ++c)
    {
      const float* from = old[(size_t)c].data();
      float* to = io[c];
      for (int s = 0; s < n; ++s)
      {
        const float g = (float)fade->gain(changePosition + s);
        to[s] = from[s] * (1.0f - g) + to[s] * g;
      }
    }
    changePosition += n;
    if (changePosition >= length)
      retirePrevious();
  }

  for (int s = 0; s < n; ++s)
    gains[(size_t)s] = level.next();
  for (int c = 0; c < channels; ++c)
    for (int s = 0; s < n; ++s)
      io[c][s] *= gains[(size_t)s];

  if (!switching)
    return;
  const int step = settings.active ? 1 : -1;
  for (int s = 0; s < n; ++s)
  {
    switchPosition = std::clamp(switchPosition + step, 0, length);
    const float g = (float)fade->gain(switchPosition);
    for (int c = 0; c < channels; ++c)
      io[c][s] = dry[(size_t)c][(size_t)s] * (1.0f - g) + io[c][s] * g;
  }
}
