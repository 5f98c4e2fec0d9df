/*
 * Writes a file's name, size and base64 compressed bytes as properties of a tree child, and reads
 * them back with checks that throw one "damaged" message for any failure.
 */
#include "plugin/state/EmbeddedFile.h"

#include <stdexcept>

#include "plugin/state/StoredNumber.h"

namespace
{
const juce::Identifier fileProperty("file"), sizeProperty("size"), dataProperty("data");
}

void EmbeddedFile::write(juce::ValueTree& child, const juce::String& fileName, const juce::MemoryBlock& compressed,
                         size_t originalSize)
{
  child.setProperty(fileProperty, fileName, nullptr);
  child.setProperty(sizeProperty, (juce::int64)originalSize, nullptr);
  child.setProperty(dataProperty, juce::Base64::toBase64(compressed.getData(), compressed.getSize()), nullptr);
}

std::pair<juce::String, juce::MemoryBlock> EmbeddedFile::read(const juce::ValueTree& child, juce::int64 maxBytes,
                                                              const char* what)
{
  const auto name = child[fileProperty].toString();
  const auto damaged = [&]
  { return std::runtime_error((name + ": the saved copy of the " + what + " is damaged").toStdString()); };
  const double statedSize = StoredNumber::toDouble(child[sizeProperty]);
  // The negated range check also rejects a size that is not a number.
  if (name.isEmpty() || !(statedSize >= 1.0 && statedSize <= (double)maxBytes))
    throw damaged();
  const auto size = (juce::int64)statedSize;

  juce::MemoryOutputStream packed;
  if (!juce::Base64::convertFromBase64(packed, child[dataProperty].toString()))
    throw damaged();
  juce::MemoryInputStream packedIn(packed.getData(), packed.getDataSize(), false);
  juce::GZIPDecompressorInputStream unzip(&packedIn, false);
  // For a stated 1000 bytes the buffer holds 1001; reading all 1001 means the data runs longer
  // than stated.
  juce::MemoryBlock bytes((size_t)size + 1);
  // One byte more than stated shows a copy that is longer than it says.
  const int read = unzip.read(bytes.getData(), (int)bytes.getSize());
  if (read != (int)size)
    throw damaged();
  // Trims the extra byte so the block is exactly the stated size.
  bytes.setSize((size_t)size);
  return {name, std::move(bytes)};
}
