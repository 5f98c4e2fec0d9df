/*
 * Compares sounds as values: parameters within a tolerance scaled to their range, and the players'
 * files by content rather than by pointer. defaults builds the reference sound that a missing
 * parameter falls back to.
 */
#include "plugin/presets/SoundSnapshot.h"

#include <cmath>

namespace
{
template <typename PlayerFile>
bool sameFile(const PlayerFile* a, const PlayerFile* b)
{
  // The same pointer, or both null, is the same file without reading any bytes.
  if (a == b)
    return true;
  if (a == nullptr || b == nullptr)
    return false;
  return a->getFileName() == b->getFileName() && a->getOriginalSize() == b->getOriginalSize() &&
         a->getCompressedBytes() == b->getCompressedBytes();
}
} // namespace

SoundSnapshot SoundSnapshot::defaults(const juce::AudioProcessor& processor)
{
  SoundSnapshot snapshot;
  for (auto* parameter : processor.getParameters())
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
      snapshot.parameters[ranged->getParameterID()] = ranged->convertFrom0to1(ranged->getDefaultValue());
  return snapshot;
}

bool SoundSnapshot::soundsLike(const SoundSnapshot& other, const juce::AudioProcessor& processor) const
{
  // Only the processor's parameters are checked; extra IDs in either map are ignored.
  for (auto* parameter : processor.getParameters())
  {
    const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
    if (ranged == nullptr)
      continue;
    const auto id = ranged->getParameterID();
    const float fallback = ranged->convertFrom0to1(ranged->getDefaultValue());
    const auto mine = parameters.find(id), theirs = other.parameters.find(id);
    const float a = mine != parameters.end() ? mine->second : fallback;
    const float b = theirs != other.parameters.end() ? theirs->second : fallback;
    const auto& range = ranged->getNormalisableRange();
    // For a range of -24 to 24 dB the tolerance is 48 millionths of a dB.
    if (std::abs(a - b) > 1.0e-6f * (range.end - range.start))
      return false;
  }
  return normaliseLevel == other.normaliseLevel && cabinetNormalise == other.cabinetNormalise &&
         sameModel(models[0].get(), other.models[0].get()) && sameModel(models[1].get(), other.models[1].get()) &&
         sameImpulse(cabinetIr.get(), other.cabinetIr.get());
}

bool SoundSnapshot::sameModel(const UserModelFile* a, const UserModelFile* b)
{
  return sameFile(a, b);
}

bool SoundSnapshot::sameImpulse(const ImpulseResponseFile* a, const ImpulseResponseFile* b)
{
  return sameFile(a, b);
}
