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

// The framework's XML parser trusts its text: it runs past the end of text with a stray byte or a
// character cut short, recurses once per level of nesting and without end on an entity that refers to
// itself, lets an unknown entity run on past quotes, and loops for ever on a processing instruction
// followed by text inside an element. A state holding such text is refused whole and the processor
// keeps what it has; the framework never writes any of it.
TEST(SavedState, TextTheParserCouldMisreadIsRefusedWhole)
{
  const std::string children = "<PARAM id=\"tone\" value=\"40\"/><PARAM id=\"mid\" value=\"-2\"/>";
  const std::string valid = "<PARAMS>" + children + "</PARAMS>";
  std::string nested;
  for (int level = 0; level < 200000; ++level)
    nested += "<a>";
  const std::pair<const char*, std::string> cases[] = {
      {"stray lead byte in a name",
       "<PARAMS><PARAM id=\"tone\" value=\"40\"/><PARAM id=\"m\xfdid\" value=\"-2\"/></PARAMS>"},
      {"stray continuation byte", "<PARAMS>" + children + "\x80</PARAMS>"},
      {"two-byte character cut at the end", valid + "\xc3"},
      {"four-byte lead before the end", valid + "\xf0\x9f"},
      {"elements nested 200000 deep", "<PARAMS>" + children + nested},
      {"the same behind an end tag in a comment", "<PARAMS>" + children + "<!--></PARAMS>-->" + nested},
      {"a processing instruction followed by text inside an element",
       "<PARAMS>" + children + "<?x?>a</PARAMS>"},
      {"an entity that refers to itself",
       "<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY e \"x&e;\">]>"
       "<PARAMS><PARAM id=\"tone\" value=\"40&e;\"/><PARAM id=\"mid\" value=\"-2\"/></PARAMS>"},
      {"an unknown entity",
       "<PARAMS><PARAM id=\"tone\" value=\"&x40\"/><PARAM id=\"mid\" value=\";-2\"/></PARAMS>"},
      {"a character number beyond Unicode", "<PARAMS>" + children + "<PARAM id=\"a&#x110000;\"/></PARAMS>"},
      {"an attribute without quotes",
       "<PARAMS><PARAM id=tone value=\"40\"/><PARAM id=\"mid\" value=\"-2\"/></PARAMS>"},
      // An overlong form of '<', which the framework decodes as that character: a tag the check never saw.
      {"an overlong tag opening",
       "<PARAMS>" + children + "\xe0\x80\xbcPARAM id=\"tone\" value=\"12\"/></PARAMS>"},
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
  // What the framework writes restores, with a header, comments, entities and characters beyond ASCII.
  for (const std::string& text :
       {valid, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved -->\n<PARAMS>" + children +
                   "<USER name=\"Gr&#252;n &amp; &lt;b&gt; \xc3\xa9\"/></PARAMS>\n"})
  {
    auto processor = makeProcessor();
    const auto state = wrapped(text);
    processor->setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_FLOAT_EQ(rawParameter(*processor, "tone"), 40.0f);
    EXPECT_FLOAT_EQ(rawParameter(*processor, "mid"), -2.0f);
  }
}

// The framework's tree keeps both copies of an attribute stated twice and reads the first, but writes
// only the last: the project must come back as it played after it is saved again.
TEST(SavedState, AnAttributeStatedTwiceRestoresAlikeAfterASave)
{
  const auto state = wrapped("<PARAMS><PARAM id=\"tone\" value=\"12\" value=\"40\"/>"
                             "<PARAM id=\"pedalABypass\" value=\"x\" value=\"1\"/></PARAMS>");
  auto first = makeProcessor();
  first->setStateInformation(state.getData(), (int)state.getSize());
  EXPECT_FLOAT_EQ(rawParameter(*first, "tone"), 12.0f);
  EXPECT_FLOAT_EQ(rawParameter(*first, "pedalABypass"), 0.0f);

  juce::MemoryBlock saved;
  first->getStateInformation(saved);
  auto second = makeProcessor();
  second->setStateInformation(saved.getData(), (int)saved.getSize());
  EXPECT_FLOAT_EQ(rawParameter(*second, "tone"), 12.0f);
  EXPECT_FLOAT_EQ(rawParameter(*second, "pedalABypass"), 0.0f);
}
} // namespace
