#include "plugin/state/ParameterStateRepair.h"

#include <cmath>

namespace quenby_sound
{
void replaceNonFiniteParameterValues(juce::ValueTree& state, juce::AudioProcessor& processor)
{
  for (auto* parameter : processor.getParameters())
  {
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
    if (ranged == nullptr)
      continue;
    auto child = state.getChildWithProperty("id", ranged->paramID);
    if (!child.isValid() || !child.hasProperty("value"))
      continue;
    // The framework reads the text the same way: "nan" and "inf" become those values.
    if (!std::isfinite((double)child.getProperty("value")))
      child.setProperty("value", ranged->convertFrom0to1(ranged->getDefaultValue()), nullptr);
  }
}
} // namespace quenby_sound
