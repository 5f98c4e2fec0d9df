#pragma once

// What the cabinet does with an IR file's bytes, whether they come from disk or out of a saved state:
// the loader reads them (ImpulseResponseFile::fromBytes) and prepares the IR for the host rate. Shared
// by the fuzz targets that reach IR files.

#include <cmath>
#include <memory>

#include "plugin/cabinet/ImpulsePreparation.h"
#include "plugin/cabinet/ImpulseResponseFile.h"
#include "plugin/files/ErrorText.h"
#include "tests/fuzz/pedal_load.h"

namespace gravelhorn::fuzz
{
// Longest IR (samples over all channels) that is also resampled: the preparation is checked on every
// input short enough for it. It is arithmetic over every sample and tap, the same for a short IR as for
// a long one; at 65536 samples the long run spent 96 % of its time there (an 8 kHz IR is resampled six
// times over), at a hundred inputs a second.
constexpr size_t maxPreparedSamples = 1 << 12;

// Returns the IR file when it reads; null when it is refused. A refusal must be the reader's own error,
// led by the file's name; anything else thrown escapes and stops the fuzzer. What reads must be what
// the reader promises: one or two channels of equal, non-zero length within ten seconds, at a rate it
// takes, finite and not silent; prepared for the host rate, normalised, it must play at 0 dB, or be left
// as it is where it prepares to silence.
inline std::shared_ptr<const ImpulseResponseFile> loadAsACabinetDoes(const juce::String& fileName, const void* data,
                                                                     size_t size, double hostRate = 48000.0)
{
  std::shared_ptr<const ImpulseResponseFile> file;
  try
  {
    file = ImpulseResponseFile::fromBytes(fileName, data, size);
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    if (!errorText(e).startsWith(fileName + ": "))
      fail("a refusal does not name the file", e.what());
    return nullptr;
  }
  const auto& impulse = file->getImpulse();
  const auto channels = impulse.channels.size();
  if (channels < 1 || channels > 2 || impulse.length() == 0 || impulse.channels.back().size() != impulse.length())
    fail("an IR that reads has no samples, or channels of unequal length");
  if (!(impulse.sampleRate >= ImpulseResponseFile::lowestSampleRate &&
        impulse.sampleRate <= ImpulseResponseFile::highestSampleRate) ||
      (double)impulse.length() > ImpulseResponseFile::maxSeconds * impulse.sampleRate)
    fail("an IR that reads has a rate or length the reader refuses");
  for (const auto& channel : impulse.channels)
    for (float sample : channel)
      if (!std::isfinite(sample))
        fail("an IR that reads holds a non-finite sample");
  if (file->getOriginalSize() != size || file->describe().size() != 6 || file->getDisplayName().isEmpty())
    fail("an IR that reads does not keep its size, or describes itself wrongly");

  if (impulse.length() * channels <= maxPreparedSamples)
  {
    const auto prepared = prepareImpulse(impulse, hostRate, true);
    if (prepared.channels.size() != channels || prepared.sampleRate != hostRate)
      fail("a prepared IR changes its channels or rate");
    for (const auto& channel : prepared.channels)
      for (float sample : channel)
        if (!std::isfinite(sample))
          fail("a prepared IR holds a non-finite sample");
    const double loudness = impulseLoudnessDb(prepared);
    if (loudness > quietestNormalisedDb && std::abs(loudness) > 0.01)
      fail("a normalised IR does not play at 0 dB", juce::String(loudness));
  }
  return file;
}
} // namespace gravelhorn::fuzz
