// Feeds arbitrary bytes to the reader of the players' model files as a pedal loads one: read, checked,
// built for the host rate, prewarmed and run for a few blocks. Inputs of odd length play at 44.1 kHz so
// that the resampling wrapper is built and run too. The only acceptable failure is the reader's own
// error; anything else thrown, any crash, leak or undefined behaviour is a finding.

#include <cstddef>
#include <cstdint>

#include "plugin/models/ProfileLibrary.h"
#include "tests/fuzz/pedal_load.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  ProfileLibrary::registerArchitectures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const double hostRate = size % 2 == 0 ? 48000.0 : 44100.0;
  const auto file =
      gravelhorn::fuzz::loadAsAPedalDoes("fuzzed.nam", data, size, gravelhorn::fuzz::Load::andRun, hostRate);
  if (file != nullptr && file->getOriginalSize() != size)
    gravelhorn::fuzz::fail("a loaded file does not keep its size");
  return 0;
}
