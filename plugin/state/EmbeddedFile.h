#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <utility>

// A player's file carried inside a saved state: a child's properties holding the file's name, its size
// and its bytes (compressed by the file's reader, in base64). Shared by the user models and the cabinet
// IR, so both keep the same layout and the same checks. Message thread.
namespace EmbeddedFile
{
// Sets the three properties on child.
void write(juce::ValueTree& child, const juce::String& fileName, const juce::MemoryBlock& compressed,
           size_t originalSize);
// The name and original bytes child holds. Throws std::runtime_error, "<name>: the saved copy of the
// <what> is damaged", for a missing name, a size outside 1..maxBytes, bad base64 or bad compressed data,
// or bytes that are not as many as stated.
std::pair<juce::String, juce::MemoryBlock> read(const juce::ValueTree& child, juce::int64 maxBytes,
                                                const char* what);
} // namespace EmbeddedFile
