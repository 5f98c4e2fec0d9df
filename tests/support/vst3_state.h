#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

namespace gravelhorn
{
namespace testing
{
// The framework's binary XML wrapper, as the plug-in and the framework's VST3 hosting both use it.
struct BinaryXml : juce::AudioProcessor
{
  using juce::AudioProcessor::copyXmlToBinary;
  using juce::AudioProcessor::getXmlFromBinary;
};

// The hosted plug-in's state with the plug-in's own part replaced by `ours`. The VST3 component state
// is the plug-in's bytes (binary XML, whose header gives its length) followed by the framework's own data.
inline juce::MemoryBlock withPluginState(const juce::MemoryBlock& hostState, const juce::XmlElement& ours)
{
  auto host = BinaryXml::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
  auto* component = host != nullptr ? host->getChildByName("IComponent") : nullptr;
  if (component == nullptr)
    return {};
  juce::MemoryBlock bytes;
  bytes.fromBase64Encoding(component->getAllSubText());
  const auto pluginLength = 9 + (size_t)juce::ByteOrder::littleEndianInt((const char*)bytes.getData() + 4);
  juce::MemoryBlock replaced;
  BinaryXml::copyXmlToBinary(ours, replaced);
  replaced.append((const char*)bytes.getData() + pluginLength, bytes.getSize() - pluginLength);
  component->deleteAllTextElements();
  component->addTextElement(replaced.toBase64Encoding());
  juce::MemoryBlock result;
  BinaryXml::copyXmlToBinary(*host, result);
  return result;
}

// The plug-in's part of a hosted state, as XML.
inline std::unique_ptr<juce::XmlElement> pluginState(const juce::MemoryBlock& hostState)
{
  auto host = BinaryXml::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
  auto* component = host != nullptr ? host->getChildByName("IComponent") : nullptr;
  if (component == nullptr)
    return nullptr;
  juce::MemoryBlock bytes;
  bytes.fromBase64Encoding(component->getAllSubText());
  return BinaryXml::getXmlFromBinary(bytes.getData(), (int)bytes.getSize());
}

// Sets a parameter's stored value in the plug-in's state tree.
inline void setStoredParameter(juce::ValueTree& tree, const char* id, float value)
{
  for (auto child : tree)
    if (child["id"].toString() == id)
      child.setProperty("value", value, nullptr);
}

// Puts a model file's text into the plug-in's state tree for a pedal ("A" or "B"), as a saved project
// carries a player's model.
inline void embedUserModel(juce::ValueTree& tree, const char* pedal, const juce::String& fileName,
                           const std::string& model)
{
  juce::MemoryOutputStream packed;
  {
    juce::GZIPCompressorOutputStream zip(packed);
    zip.write(model.data(), model.size());
  }
  juce::ValueTree embedded("USERMODEL");
  embedded.setProperty("pedal", pedal, nullptr);
  embedded.setProperty("file", fileName, nullptr);
  embedded.setProperty("size", (int)model.size(), nullptr);
  embedded.setProperty("data", juce::Base64::toBase64(packed.getData(), packed.getDataSize()), nullptr);
  tree.appendChild(embedded, nullptr);
}
// Adds a cabinet IR file's bytes to a plug-in state tree, as the plug-in embeds a player's IR.
inline void embedCabinetIr(juce::ValueTree& tree, const juce::String& fileName, const juce::MemoryBlock& bytes)
{
  juce::MemoryOutputStream packed;
  {
    juce::GZIPCompressorOutputStream zip(packed);
    zip.write(bytes.getData(), bytes.getSize());
  }
  juce::ValueTree embedded("CABINETIR");
  embedded.setProperty("file", fileName, nullptr);
  embedded.setProperty("size", (int)bytes.getSize(), nullptr);
  embedded.setProperty("data", juce::Base64::toBase64(packed.getData(), packed.getDataSize()), nullptr);
  tree.appendChild(embedded, nullptr);
}
} // namespace testing
} // namespace gravelhorn
