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

// The wrapper: this number, the text's length in bytes, the text in UTF-8 and a zero byte.
constexpr juce::uint32 wrapperMagic = 0x21324356;

// The framework's XML parser steps over as many bytes as a character's first byte announces, so text
// with a stray byte or cut inside a character walks it past the text's end. The framework only ever
// writes valid text; anything else is refused before it is parsed.
bool holdsValidText(const void* data, int sizeInBytes)
{
  if (sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != wrapperMagic)
    return false;
  const auto stated = (int)juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4));
  return stated > 0 && juce::CharPointer_UTF8::isValidString(static_cast<const char*>(data) + 8,
                                                             juce::jmin(sizeInBytes - 8, stated));
}
} // namespace

std::optional<SavedState::Restored>
SavedState::read(const void* data, int sizeInBytes, juce::AudioProcessor& processor, EditorWindowSize& window)
{
  if (!holdsValidText(data, sizeInBytes))
    return std::nullopt;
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
                       const std::array<const UserModelFile*, 2>& models,
                       const std::array<bool, 2>& normaliseLevel, juce::MemoryBlock& destData)
{
  window.writeTo(parameters);
  for (int pedal = 0; pedal < 2; ++pedal)
    UserModelStateCodec::write(parameters, pedal, models[(size_t)pedal], normaliseLevel[(size_t)pedal]);
  if (const auto xml = parameters.createXml())
    BinaryXml::copyXmlToBinary(*xml, destData);
}
