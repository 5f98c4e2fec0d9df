#include "plugin/state/UserModelStateCodec.h"

#include "plugin/state/StoredNumber.h"

namespace
{
const juce::Identifier pedalProperty("pedal"), fileProperty("file"), sizeProperty("size"),
    dataProperty("data");
const juce::Identifier normaliseProperties[2] = {"normaliseLevelA", "normaliseLevelB"};
const char* const pedalNames[2] = {"A", "B"};

std::pair<juce::String, juce::MemoryBlock> decode(const juce::ValueTree& child)
{
  const auto name = child[fileProperty].toString();
  const auto damaged = [&]
  { return UserModelFile::Error((name + ": the saved copy of the model is damaged").toStdString()); };
  const double statedSize = StoredNumber::toDouble(child[sizeProperty]);
  if (name.isEmpty() || !(statedSize >= 1.0 && statedSize <= (double)UserModelFile::maxFileBytes))
    throw damaged();
  const auto size = (juce::int64)statedSize;

  juce::MemoryOutputStream packed;
  if (!juce::Base64::convertFromBase64(packed, child[dataProperty].toString()))
    throw damaged();
  juce::MemoryInputStream packedIn(packed.getData(), packed.getDataSize(), false);
  juce::GZIPDecompressorInputStream unzip(&packedIn, false);
  juce::MemoryBlock bytes((size_t)size + 1);
  // One byte more than stated shows a copy that is longer than it says.
  const int read = unzip.read(bytes.getData(), (int)bytes.getSize());
  if (read != (int)size)
    throw damaged();
  bytes.setSize((size_t)size);
  return {name, std::move(bytes)};
}
} // namespace

void UserModelStateCodec::write(juce::ValueTree& state, int pedal, const UserModelFile* model,
                                bool normaliseLevel)
{
  pedal = juce::jlimit(0, 1, pedal);
  if (!normaliseLevel)
    state.setProperty(normaliseProperties[pedal], false, nullptr);
  if (model == nullptr)
    return;
  juce::ValueTree child(childType);
  child.setProperty(pedalProperty, pedalNames[pedal], nullptr);
  child.setProperty(fileProperty, model->getFileName(), nullptr);
  child.setProperty(sizeProperty, (juce::int64)model->getOriginalSize(), nullptr);
  const auto& packed = model->getCompressedBytes();
  child.setProperty(dataProperty, juce::Base64::toBase64(packed.getData(), packed.getSize()), nullptr);
  state.appendChild(child, nullptr);
}

std::array<UserModelStateCodec::Pedal, 2> UserModelStateCodec::take(juce::ValueTree& state)
{
  std::array<Pedal, 2> pedals;
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    if (state.hasProperty(normaliseProperties[pedal]))
    {
      pedals[(size_t)pedal].normaliseLevel = StoredNumber::toBool(state[normaliseProperties[pedal]]);
      state.removeProperty(normaliseProperties[pedal], nullptr);
    }
  }
  for (int i = state.getNumChildren(); --i >= 0;)
  {
    const auto child = state.getChild(i);
    if (!child.hasType(childType))
      continue;
    state.removeChild(i, nullptr);
    const auto name = child[pedalProperty].toString();
    const int pedal = name == pedalNames[0] ? 0 : name == pedalNames[1] ? 1 : -1;
    if (pedal < 0)
      continue;
    auto& slot = pedals[(size_t)pedal];
    try
    {
      slot.model = decode(child);
      slot.error = {};
    }
    catch (const std::exception& e)
    {
      slot.model.reset();
      slot.error = e.what();
    }
  }
  return pedals;
}
