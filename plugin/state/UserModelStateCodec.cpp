/*
 * Embeds each pedal's user model and its "Normalise level" switch in the saved state, and takes
 * them back out. write puts a property on the root only when a pedal's switch is off, and appends
 * a child tagged "A" or "B" that holds the file through EmbeddedFile. take reads these properties
 * and children and removes them from the tree. For each pedal it returns either the model bytes or
 * an error text.
 */
#include "plugin/state/UserModelStateCodec.h"

#include "plugin/files/ErrorText.h"
#include "plugin/state/EmbeddedFile.h"
#include "plugin/state/StoredNumber.h"

namespace
{
const juce::Identifier pedalProperty("pedal");
// Indexed by pedal: 0 is A, 1 is B, matching pedalNames.
const juce::Identifier normaliseProperties[2] = {"normaliseLevelA", "normaliseLevelB"};
const char* const pedalNames[2] = {"A", "B"};
} // namespace

void UserModelStateCodec::write(juce::ValueTree& state, int pedal, const UserModelFile* model,
                                bool normaliseLevel)
{
  // Clamped so that both two-entry arrays are indexed in bounds; a pedal of 5 is written as B.
  pedal = juce::jlimit(0, 1, pedal);
  // Only the off state is stored, so a state with the switch on looks like one written without it.
  if (!normaliseLevel)
    state.setProperty(normaliseProperties[pedal], false, nullptr);
  if (model == nullptr)
    return;
  juce::ValueTree child(childType);
  child.setProperty(pedalProperty, pedalNames[pedal], nullptr);
  EmbeddedFile::write(child, model->getFileName(), model->getCompressedBytes(), model->getOriginalSize());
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
  // Walks the children backwards, so removing child i leaves the indices still to be visited
  // unchanged.
  for (int i = state.getNumChildren(); --i >= 0;)
  {
    const auto child = state.getChild(i);
    if (!child.hasType(childType))
      continue;
    // The child is removed before its pedal name is checked, so one with an unknown name is still
    // dropped.
    state.removeChild(i, nullptr);
    const auto name = child[pedalProperty].toString();
    const int pedal = name == pedalNames[0] ? 0 : name == pedalNames[1] ? 1 : -1;
    if (pedal < 0)
      continue;
    // When two children name the same pedal, the earlier one in the tree is visited last and
    // decides the slot.
    auto& slot = pedals[(size_t)pedal];
    try
    {
      slot.model = EmbeddedFile::read(child, UserModelFile::maxFileBytes, "model");
      slot.error = {};
    }
    catch (const std::exception& e)
    {
      // A failed read clears any model that a later child gave this pedal and keeps the
      // exception's text.
      slot.model.reset();
      slot.error = errorText(e);
    }
  }
  return pedals;
}
