/*
 * Binds each field to the atomic raw value that the value tree state keeps for its ID, and records
 * that parameter's default in plain units as the fallback for a non-finite read.
 */
#include "plugin/state/RawParameters.h"

RawParameters::RawParameters(juce::AudioProcessorValueTreeState& parameters)
{
  const auto rawParameter = [&parameters](const char* id)
  {
    auto* parameter = parameters.getParameter(id);
    // getDefaultValue is normalised to 0–1 and the raw value is plain, so the default is converted
    // first; shape's default comes back as 1.0 (Q 1.0), not as its position on the skewed range.
    return RawParameter{parameters.getRawParameterValue(id),
                        parameter->convertFrom0to1(parameter->getDefaultValue())};
  };
  // These IDs are the ones ParameterLayout::create declares.
  input = rawParameter("input");
  pedalAProfile = rawParameter("pedalAProfile");
  pedalAMix = rawParameter("pedalAMix");
  pedalABypass = rawParameter("pedalABypass");
  pedalBProfile = rawParameter("pedalBProfile");
  pedalBMix = rawParameter("pedalBMix");
  pedalBBypass = rawParameter("pedalBBypass");
  highCut = rawParameter("highCut");
  gateActive = rawParameter("gateActive");
  tight = rawParameter("tight");
  tone = rawParameter("tone");
  mid = rawParameter("mid");
  shape = rawParameter("shape");
  output = rawParameter("output");
  cabActive = rawParameter("cabActive");
  cabinet = rawParameter("cabinet");
  cabLevel = rawParameter("cabLevel");
}
