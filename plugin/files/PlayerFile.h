#pragma once

#include <juce_core/juce_core.h>

// Reading a file the player chose (a model, an impulse response) into memory, with the refusals every
// such reader gives in the same words. Error is the reader's own error type, built from one line that
// starts with the file's name. Loader or message thread.
namespace PlayerFile
{
inline juce::String megabytes(juce::int64 bytes)
{
  return juce::String((double)bytes / (1024.0 * 1024.0), 1) + " MB";
}

// "<name>: too large (...)" for a size over the limit.
inline juce::String tooLarge(const juce::String& name, juce::int64 size, juce::int64 maxBytes)
{
  return name + ": too large (" + megabytes(size) + "; the limit is " + megabytes(maxBytes) + ")";
}

// The extensions of a file chooser's patterns ("*.wav;*.flac" gives ".wav" and ".flac"): what drops and
// folder steps take is what the chooser offers.
inline juce::StringArray extensionsOf(const juce::String& patterns)
{
  return juce::StringArray::fromTokens(patterns.removeCharacters("*"), ";", "");
}

// Whether a path ends in one of the patterns' extensions, in any case.
inline bool matches(const juce::String& path, const juce::String& patterns)
{
  for (const auto& extension : extensionsOf(patterns))
    if (path.endsWithIgnoreCase(extension))
      return true;
  return false;
}

// The file's bytes. Throws Error when it is not there, over maxBytes or unreadable.
template <typename Error>
juce::MemoryBlock read(const juce::File& file, juce::int64 maxBytes)
{
  const auto name = file.getFileName();
  if (!file.existsAsFile())
    throw Error((name + ": file not found").toStdString());
  const auto size = file.getSize();
  if (size > maxBytes)
    throw Error(tooLarge(name, size, maxBytes).toStdString());
  juce::MemoryBlock bytes;
  if (!file.loadFileAsData(bytes))
    throw Error((name + ": cannot be read").toStdString());
  return bytes;
}
} // namespace PlayerFile
