/*
 * Writes the cabinet's normalise switch and embedded IR into a state, and take removes them again,
 * returning the IR, the switch or a read error.
 */
#include "plugin/state/ImpulseResponseStateCodec.h"

#include "plugin/files/ErrorText.h"
#include "plugin/state/EmbeddedFile.h"
#include "plugin/state/StoredNumber.h"

namespace
{
const juce::Identifier normaliseProperty("cabinetNormalise");
}

void ImpulseResponseStateCodec::write(juce::ValueTree& state, const ImpulseResponseFile* impulse, bool normalise)
{
  // Only false is written, so a state with the default true carries no property.
  if (!normalise)
    state.setProperty(normaliseProperty, false, nullptr);
  if (impulse == nullptr)
    return;
  juce::ValueTree child(childType);
  EmbeddedFile::write(child, impulse->getFileName(), impulse->getCompressedBytes(), impulse->getOriginalSize());
  state.appendChild(child, nullptr);
}

ImpulseResponseStateCodec::Cabinet ImpulseResponseStateCodec::take(juce::ValueTree& state)
{
  Cabinet cabinet;
  if (state.hasProperty(normaliseProperty))
  {
    cabinet.normalise = StoredNumber::toBool(state[normaliseProperty]);
    state.removeProperty(normaliseProperty, nullptr);
  }
  // Every child of the type goes; the last one counts, as a tree edited by hand may hold more.
  for (int i = state.getNumChildren(); --i >= 0;)
  {
    const auto child = state.getChild(i);
    if (!child.hasType(childType))
      continue;
    state.removeChild(i, nullptr);
    // After a failed read the error stands, and earlier children are not tried.
    if (cabinet.impulse || cabinet.error.isNotEmpty())
      continue;
    try
    {
      cabinet.impulse = EmbeddedFile::read(child, ImpulseResponseFile::maxFileBytes, "impulse response");
    }
    catch (const std::exception& e)
    {
      cabinet.error = errorText(e);
    }
  }
  return cabinet;
}
