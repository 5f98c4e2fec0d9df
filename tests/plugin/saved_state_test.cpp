#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugin/processor_harness.h"

using namespace gravelhorn::testing;

namespace
{
// A state as the framework's binary wrapper holds it, with the parameter children given as text.
juce::MemoryBlock stateWithChildren(const std::vector<std::pair<const char*, const char*>>& children)
{
  juce::XmlElement root("PARAMS");
  for (const auto& [id, value] : children)
  {
    auto* child = root.createNewChildElement("PARAM");
    child->setAttribute("id", id);
    child->setAttribute("value", value);
  }
  const auto text = root.toString(juce::XmlElement::TextFormat().singleLine());
  juce::MemoryOutputStream out;
  out.writeInt(0x21324356);
  out.writeInt((int)text.getNumBytesAsUTF8() + 1);
  out.writeString(text);
  return out.getMemoryBlock();
}

// A hand-edited or damaged project can state a parameter more than once. The framework applies every
// copy in turn, so the last one decides, and a non-finite copy anywhere must not reach the parameter.
TEST(SavedState, EveryCopyOfAParameterIsRepaired)
{
  struct Case
  {
    std::vector<std::pair<const char*, const char*>> children;
    const char* id;
    float expected;
  };
  const Case cases[] = {
      {{{"mid", "2.5"}, {"mid", "nan"}}, "mid", 0.0f},
      {{{"mid", "nan"}, {"mid", "2.5"}}, "mid", 2.5f},
      {{{"tone", "40"}, {"mid", "1"}, {"tone", "-inf"}}, "tone", 0.0f},
      {{{"pedalAMix", "inf"}, {"pedalAMix", "nan"}, {"pedalAMix", "0.25"}}, "pedalAMix", 0.25f},
      {{{"output", "-3"}, {"output", "nan"}, {"output", "inf"}}, "output", 0.0f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(juce::String(c.id) + ", copy count " + juce::String((int)c.children.size()));
    auto processor = makeProcessor();
    const auto state = stateWithChildren(c.children);
    processor->setStateInformation(state.getData(), (int)state.getSize());
    const float value = rawParameter(*processor, c.id);
    ASSERT_TRUE(std::isfinite(value));
    EXPECT_NEAR(value, c.expected, 1e-5);
    for (auto* parameter : processor->getParameters())
      EXPECT_TRUE(std::isfinite(parameter->getValue())) << parameter->getName(100);
  }
}
} // namespace
