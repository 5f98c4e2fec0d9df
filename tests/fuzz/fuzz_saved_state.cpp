// Feeds arbitrary bytes to the processor's state reader, as a host restoring a project does
// (SavedState::read, the function setStateInformation calls): the framework's binary XML wrapper, the
// parameter tree and its repair, the editor's size, the embedded user models and cabinet IR. What the
// processor does next is done here too: the tree goes into the real parameter layout, each embedded model
// is read and its network built as the pedal's loader would (prewarming and running it is left to
// fuzz_user_model_file, which takes the same bytes; here it would take most of the time), and the
// embedded IR is read and prepared as the cabinet's loader would. Then the state is saved again as
// getStateInformation saves it, and read back into a fresh parameter set.
//
// Findings, besides crashes, leaks and undefined behaviour: a parameter left non-finite after a restore;
// a model or IR refused with anything but the reader's own error; a state written by the processor that
// does not read back, or reads back with other parameter values, another editor size, other models or
// another IR.
//
// The whole processor is not built here: it only reads an embedded model when it is prepared to play,
// which builds four built-in profiles per input and does the reading on its loader thread. This target
// runs the same functions the processor runs, on the calling thread, at thousands of inputs a second.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "plugin/models/ProfileLibrary.h"
#include "plugin/state/SavedState.h"
#include "tests/fuzz/cabinet_load.h"
#include "tests/fuzz/parameter_host.h"
#include "tests/fuzz/pedal_load.h"

namespace
{
using gravelhorn::fuzz::fail;
using gravelhorn::fuzz::ParameterHost;

void checkFinite(ParameterHost& host)
{
  for (auto* parameter : host.getParameters())
    if (!std::isfinite(parameter->getValue()))
      fail("a restored parameter is not finite", parameter->getName(100));
}

bool sameFile(const std::optional<std::pair<juce::String, juce::MemoryBlock>>& a,
              const std::optional<std::pair<juce::String, juce::MemoryBlock>>& b)
{
  return a.has_value() == b.has_value() && (!a || (a->first == b->first && a->second == b->second));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // Parameter trees need the message manager. It is never shut down: that would run at exit, after
  // some of the framework's own statics are gone.
  static auto* framework = new juce::ScopedJuceInitialiser_GUI;
  (void)framework;
  ProfileLibrary::registerArchitectures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (size_t)std::numeric_limits<int>::max())
    return 0;
  ParameterHost host;
  EditorWindowSize window;
  const auto restored = SavedState::read(data, (int)size, host, window);
  if (!restored)
    return 0;
  host.parameters.replaceState(restored->parameters);
  checkFinite(host);

  // The loader takes each embedded model, and the state saved next carries the ones that loaded.
  std::array<std::shared_ptr<const UserModelFile>, 2> models;
  for (size_t pedal = 0; pedal < 2; ++pedal)
  {
    const auto& saved = restored->pedals[pedal];
    if (saved.model.has_value() && saved.error.isNotEmpty())
      fail("a pedal has both a model and an error");
    if (saved.model)
      models[pedal] =
          gravelhorn::fuzz::loadAsAPedalDoes(saved.model->first, saved.model->second.getData(),
                                             saved.model->second.getSize(), gravelhorn::fuzz::Load::network);
  }

  // The cabinet's loader takes the embedded IR the same way.
  const auto& cabinet = restored->cabinet;
  if (cabinet.impulse.has_value() && cabinet.error.isNotEmpty())
    fail("the cabinet has both an IR and an error");
  std::shared_ptr<const ImpulseResponseFile> impulse;
  if (cabinet.impulse)
    impulse = gravelhorn::fuzz::loadAsACabinetDoes(cabinet.impulse->first, cabinet.impulse->second.getData(),
                                                   cabinet.impulse->second.getSize());

  juce::MemoryBlock written;
  SavedState::write(host.parameters.copyState(), window, {models[0].get(), models[1].get()},
                    {restored->pedals[0].normaliseLevel, restored->pedals[1].normaliseLevel}, impulse.get(),
                    cabinet.normalise, written);
  ParameterHost again;
  EditorWindowSize windowAgain;
  const auto reread = SavedState::read(written.getData(), (int)written.getSize(), again, windowAgain);
  if (!reread)
    fail("a written state does not read back");
  again.parameters.replaceState(reread->parameters);
  for (int i = 0; i < host.getParameters().size(); ++i)
  {
    const auto* before = host.getParameters()[i];
    const auto* after = again.getParameters()[i];
    if (before->getValue() != after->getValue())
      fail("a parameter changes on a save and restore", before->getName(100) + " " +
                                                            juce::String(before->getValue(), 9) + " to " +
                                                            juce::String(after->getValue(), 9));
  }
  if (window.get() != windowAgain.get())
    fail("the editor size changes on a save and restore");
  for (size_t pedal = 0; pedal < 2; ++pedal)
  {
    const auto& before = restored->pedals[pedal];
    const auto& after = reread->pedals[pedal];
    if (after.normaliseLevel != before.normaliseLevel || after.error.isNotEmpty())
      fail("a pedal's switch or model changes on a save and restore");
    if (!sameFile(after.model, models[pedal] ? before.model : std::nullopt))
      fail("a pedal's model changes on a save and restore");
  }
  const auto& cabinetAgain = reread->cabinet;
  if (cabinetAgain.normalise != cabinet.normalise || cabinetAgain.error.isNotEmpty() ||
      !sameFile(cabinetAgain.impulse, impulse ? cabinet.impulse : std::nullopt))
    fail("the cabinet's switch or IR changes on a save and restore");
  return 0;
}
