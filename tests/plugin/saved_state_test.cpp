#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugin/processor_harness.h"

using namespace gravelhorn::testing;

namespace
{
// Bytes in the framework's binary wrapper around text: its number, the text's length, the text, a zero.
juce::MemoryBlock wrapped(const std::string& text)
{
  juce::MemoryOutputStream out;
  out.writeInt(0x21324356);
  out.writeInt((int)text.size());
  out.write(text.data(), text.size());
  out.writeByte(0);
  return out.getMemoryBlock();
}

// A state with the parameter children given as text.
juce::MemoryBlock stateWithChildren(const std::vector<std::pair<const char*, const char*>>& children)
{
  juce::XmlElement root("PARAMS");
  for (const auto& [id, value] : children)
  {
    auto* child = root.createNewChildElement("PARAM");
    child->setAttribute("id", id);
    child->setAttribute("value", value);
  }
  return wrapped(root.toString(juce::XmlElement::TextFormat().singleLine()).toStdString());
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

// The framework's XML parser runs past the end of text with a stray byte or a character cut short (it
// steps over as many bytes as a character's first byte announces). The framework never writes such
// text, so a state holding it is refused whole, and the processor keeps what it has.
TEST(SavedState, TextThatIsNotValidUtf8IsRefusedWhole)
{
  const std::string valid =
      "<PARAMS><PARAM id=\"tone\" value=\"40\"/><PARAM id=\"mid\" value=\"-2\"/></PARAMS>";
  const std::pair<const char*, std::string> cases[] = {
      {"stray lead byte in a name",
       "<PARAMS><PARAM id=\"tone\" value=\"40\"/><PARAM id=\"m\xfdid\" value=\"-2\"/></PARAMS>"},
      {"stray continuation byte",
       "<PARAMS><PARAM id=\"tone\" value=\"40\"/>\x80<PARAM id=\"mid\" value=\"-2\"/></PARAMS>"},
      {"two-byte character cut at the end", valid + "\xc3"},
      {"four-byte lead before the end", valid + "\xf0\x9f"},
  };
  for (const auto& [what, text] : cases)
  {
    SCOPED_TRACE(what);
    auto processor = makeProcessor();
    setParameter(*processor, "tone", -10.0f);
    const auto state = wrapped(text);
    processor->setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_FLOAT_EQ(rawParameter(*processor, "tone"), -10.0f);
    EXPECT_FLOAT_EQ(rawParameter(*processor, "mid"), 0.0f);
    EXPECT_EQ(processor->getRequestedProfileA(), -1);
  }
  // The same text without the stray bytes restores.
  auto processor = makeProcessor();
  const auto state = wrapped(valid);
  processor->setStateInformation(state.getData(), (int)state.getSize());
  EXPECT_FLOAT_EQ(rawParameter(*processor, "tone"), 40.0f);
  EXPECT_FLOAT_EQ(rawParameter(*processor, "mid"), -2.0f);
}
} // namespace
