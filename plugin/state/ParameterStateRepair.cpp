#include "plugin/state/ParameterStateRepair.h"

#include <cmath>

#include "plugin/state/StoredNumber.h"

namespace quenby_sound
{
namespace
{
// Looked up in the framework's string pool once, not once per child and parameter.
const juce::Identifier idProperty("id"), valueProperty("value");
} // namespace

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
      if (child.getProperty(idProperty).toString() != ranged->paramID || !child.hasProperty(valueProperty))
        continue;
      // Read as the framework reads it ("nan" and "inf" become those values), and handed over as a
      // number, so that the framework's own reading of the text (which can overflow) never runs.
      const auto stored = child.getProperty(valueProperty);
      const double value = StoredNumber::toDouble(stored);
      if (!std::isfinite(value))
        child.setProperty(valueProperty, ranged->convertFrom0to1(ranged->getDefaultValue()), nullptr);
      else if (stored.isString())
        child.setProperty(valueProperty, value, nullptr);
    }
  }
}
} // namespace quenby_sound
