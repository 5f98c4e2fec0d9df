#include "plugin/state/SavedState.h"

#include "plugin/state/ParameterStateRepair.h"
#include "plugin/state/StateTextCheck.h"

namespace
{
// The framework keeps its binary XML wrapper to processors; these only borrow its two functions.
struct BinaryXml : juce::AudioProcessor
{
  using juce::AudioProcessor::copyXmlToBinary;
  using juce::AudioProcessor::getXmlFromBinary;
};

// The wrapper: this number, the text's length in bytes, the text in UTF-8 and a zero byte.
constexpr juce::uint32 wrapperMagic = 0x21324356;

// The preset bar's child (PresetSession::stateType); the state room does not depend on the presets.
const juce::Identifier presetSessionType("PRESETS");

// The wrapper's text, checked before the framework parses it (see StateTextCheck).
bool holdsTextSafeToParse(const void* data, int sizeInBytes)
{
  if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != wrapperMagic)
    return false;
  const auto stated = (int)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
  return stated > 0 && StateTextCheck::isSafeToParse(static_cast<const char*>(data) + 8,
                                                     juce::jmin(sizeInBytes - 8, stated));
}

// The framework's tree keeps every copy of an attribute stated twice and reads the first, but writes
// only the last one back, so a state saved again would restore differently. Each node keeps the copy
// that is read. Recurses once per level, which the text check bounds.
void keepFirstOfRepeatedProperties(juce::ValueTree tree)
{
  juce::NamedValueSet first;
  for (int i = 0; i < tree.getNumProperties(); ++i)
  {
    const auto name = tree.getPropertyName(i);
    if (!first.contains(name))
      first.set(name, tree.getProperty(name));
  }
  if (first.size() != tree.getNumProperties())
  {
    tree.removeAllProperties(nullptr);
    for (const auto& property : first)
      tree.setProperty(property.name, property.value, nullptr);
  }
  for (auto child : tree)
    keepFirstOfRepeatedProperties(child);
}
} // namespace

std::optional<SavedState::Restored>
SavedState::read(const void* data, int sizeInBytes, juce::AudioProcessor& processor, EditorWindowSize& window)
{
  if (!holdsTextSafeToParse(data, sizeInBytes))
    return std::nullopt;
  const auto xml = BinaryXml::getXmlFromBinary(data, sizeInBytes);
  if (xml == nullptr)
    return std::nullopt;

  Restored restored;
  restored.parameters = juce::ValueTree::fromXml(*xml);
  keepFirstOfRepeatedProperties(restored.parameters);
  window.readFrom(restored.parameters);
  restored.pedals = UserModelStateCodec::take(restored.parameters);
  restored.cabinet = ImpulseResponseStateCodec::take(restored.parameters);
  restored.presetSession = restored.parameters.getChildWithName(presetSessionType);
  restored.parameters.removeChild(restored.presetSession, nullptr);
  quenby_sound::replaceNonFiniteParameterValues(restored.parameters, processor);
  return restored;
}

void SavedState::write(juce::ValueTree parameters, const EditorWindowSize& window,
                       const std::array<const UserModelFile*, 2>& models,
                       const std::array<bool, 2>& normaliseLevel, const ImpulseResponseFile* cabinetIr,
                       bool cabinetNormalise, juce::MemoryBlock& destData)
{
  window.writeTo(parameters);
  for (int pedal = 0; pedal < 2; ++pedal)
    UserModelStateCodec::write(parameters, pedal, models[(size_t)pedal], normaliseLevel[(size_t)pedal]);
  ImpulseResponseStateCodec::write(parameters, cabinetIr, cabinetNormalise);
  if (const auto xml = parameters.createXml())
    BinaryXml::copyXmlToBinary(*xml, destData);
}
