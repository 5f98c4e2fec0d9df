#pragma once

// What a pedal does with a model file's bytes, whether they come from disk or out of a saved state:
// the loader reads them (UserModelFile::fromBytes), builds the wrapped model for the host rate (reset
// and prewarmed), and the audio thread then runs it. Shared by the fuzz targets that reach model files.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/files/ErrorText.h"
#include "plugin/models/UserModelFile.h"

namespace gravelhorn::fuzz
{
// Stops the run with a message: the fuzzer records the input that led here.
[[noreturn]] inline void fail(const char* what, const juce::String& detail = {})
{
  std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.isEmpty() ? "" : ": ", detail.toRawUTF8());
  std::abort();
}

// How far to take a file that reads.
enum class Load
{
  network, // build the bare network, as the loader does before wrapping it
  andRun,  // build it wrapped for the host rate, prewarm it and run a few blocks
};

// Returns the model file when it reads and builds (and runs); null when it is refused. A refusal must
// be the reader's own error, led by the file's name; anything else thrown escapes and stops the fuzzer.
inline std::shared_ptr<const UserModelFile> loadAsAPedalDoes(const juce::String& fileName, const void* data,
                                                             size_t size, Load load,
                                                             double hostRate = 48000.0)
{
  constexpr int block = 64;
  try
  {
    auto file = UserModelFile::fromBytes(fileName, data, size);
    // What the editor shows of a loaded file.
    (void)file->describe();
    (void)file->getDisplayName();
    if (load == Load::network)
    {
      (void)file->buildNetwork();
      return file;
    }
    auto model = file->build(hostRate, block);
    std::vector<double> buffer(block);
    for (int pass = 0; pass < 3; ++pass)
    {
      for (int t = 0; t < block; ++t)
        buffer[(size_t)t] = 0.3 * ((pass * block + t) % 11) - 1.5;
      model->process(buffer.data(), buffer.data(), pass == 1 ? block / 2 : block);
    }
    return file;
  }
  catch (const UserModelFile::Error& e)
  {
    const auto message = errorText(e);
    if (!message.startsWith(fileName + ": "))
      fail("a refusal does not start with the file's name", message);
    return nullptr;
  }
}
} // namespace gravelhorn::fuzz
