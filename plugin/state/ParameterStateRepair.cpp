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
    // The framework applies every child that names the parameter, one after the other, so a value
    // stated twice must be repaired wherever it is stated.
    for (auto child : state)
    {
      if (child.getProperty("id").toString() != ranged->paramID || !child.hasProperty("value"))
        continue;
      // The framework reads the text the same way: "nan" and "inf" become those values.
      if (!std::isfinite((double)child.getProperty("value")))
        child.setProperty("value", ranged->convertFrom0to1(ranged->getDefaultValue()), nullptr);
    }
  }
}
} // namespace quenby_sound
