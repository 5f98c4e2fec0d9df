#include "plugin/state/SavedState.h"

#include "plugin/state/ParameterStateRepair.h"

namespace
{
// The framework keeps its binary XML wrapper to processors; these only borrow its two functions.
struct BinaryXml : juce::AudioProcessor
{
  using juce::AudioProcessor::copyXmlToBinary;
  using juce::AudioProcessor::getXmlFromBinary;
};
} // namespace

std::optional<SavedState::Restored> SavedState::read(const void* data, int sizeInBytes,
                                                     juce::AudioProcessor& processor, EditorWindowSize& window)
{
  const auto xml = BinaryXml::getXmlFromBinary(data, sizeInBytes);
  if (xml == nullptr)
    return std::nullopt;

  Restored restored;
  restored.parameters = juce::ValueTree::fromXml(*xml);
  window.readFrom(restored.parameters);
  restored.pedals = UserModelStateCodec::take(restored.parameters);
  quenby_sound::replaceNonFiniteParameterValues(restored.parameters, processor);
  return restored;
}

void SavedState::write(juce::ValueTree parameters, const EditorWindowSize& window,
                       const std::array<const UserModelFile*, 2>& models, const std::array<bool, 2>& normaliseLevel,
                       juce::MemoryBlock& destData)
{
  window.writeTo(parameters);
  for (int pedal = 0; pedal < 2; ++pedal)
    UserModelStateCodec::write(parameters, pedal, models[(size_t)pedal], normaliseLevel[(size_t)pedal]);
  if (const auto xml = parameters.createXml())
    BinaryXml::copyXmlToBinary(*xml, destData);
}
