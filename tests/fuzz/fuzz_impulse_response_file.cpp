// Feeds arbitrary bytes to the reader of the players' cabinet IR files as the cabinet loads one: the
// format found from the bytes (WAV, AIFF, FLAC), decoded, checked, and the IR prepared for the host rate
// (resampled and normalised). Inputs of odd length play at 44.1 kHz, the others at 48 kHz. The only
// acceptable failure is the reader's own error; anything else thrown, any crash, leak or undefined
// behaviour, and any IR that reads but breaks what the reader promises, is a finding.

#include <cstddef>
#include <cstdint>

#include "tests/fuzz/cabinet_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const double hostRate = size % 2 == 0 ? 48000.0 : 44100.0;
  gravelhorn::fuzz::loadAsACabinetDoes("fuzzed.wav", data, size, hostRate);
  return 0;
}
