/*
 * Tests version handling: ParseVersion reads three dot-separated integers and reports malformed,
 * negative and oversized parts with separate exception types and messages. is_version_supported
 * maps a version string to a level, where 2 is full, 1 is partial and 0 is unsupported.
 * verify_config_version turns that level into an exception, a stderr warning or silence.
 * Registered checkers are consulted alongside the core one, and the highest level any checker
 * returns is used.
 */
#include "nam/version.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace
{
// A std::exception of a different type is returned with a prefix, so a wrong exception type makes
// the comparison fail visibly.
template <typename Exception, typename F> std::string message_of(F&& f)
{
  try
  {
    f();
  }
  catch (const Exception& e)
  {
    return e.what();
  }
  catch (const std::exception& e)
  {
    return std::string("wrong exception type: ") + e.what();
  }
  return "no exception";
}
} // namespace

TEST(ParseVersion, readsThreeBaseTenParts)
{
  struct Case
  {
    const char* text;
    int major, minor, patch;
  };
  // Whitespace and a plus sign before a part are accepted, text after the patch and a fourth part
  // are ignored, and leading zeros are read as decimal, so 007 gives 7.
  for (const Case& c : {Case{"0.7.0", 0, 7, 0}, Case{"1.22.333", 1, 22, 333}, Case{" 0. +5.3", 0, 5, 3},
                        Case{"0.6.12\nignored", 0, 6, 12}, Case{"2.3.4abc", 2, 3, 4},
                        Case{"0.7.1.9", 0, 7, 1}, Case{"007.08.09", 7, 8, 9}})
  {
    const nam::Version v = nam::ParseVersion(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.patch, c.patch) << c.text;
  }
}

TEST(ParseVersion, rejectsMalformedNegativeAndHugeParts)
{
  // Each message repeats the whole input; a newline before the patch is rejected although a space
  // before a part is accepted above.
  for (const std::string s : {"", "0.7", "7", "a.b.c", "0..1", "0.7.", ".7.0", "0.7.\n1"})
    EXPECT_EQ(message_of<std::invalid_argument>([&] { nam::ParseVersion(s); }),
              "Invalid version string: " + s);
  for (const std::string s : {"-1.0.0", "0.-2.0", "0.7.-1"})
    EXPECT_EQ(message_of<std::invalid_argument>([&] { nam::ParseVersion(s); }),
              "Negative version component: " + s);
  // Values past the int range fail with out_of_range; 2147483648 and -2147483649 are just past the
  // positive and negative limits, so the negative one is not reported as a negative component.
  for (const std::string s : {"99999999999.0.0", "0.2147483648.0", "0.0.-2147483649"})
    EXPECT_EQ(message_of<std::out_of_range>([&] { nam::ParseVersion(s); }),
              "Version string out of range: " + s);
}

TEST(VersionSupport, levelsOfTheCoreChecker)
{
  struct Case
  {
    std::string version;
    int level;
  };
  // Level 2 covers any 0.5.x or 0.6.x and 0.7.0, and level 1 covers 0.7.x with a nonzero patch;
  // unlike ParseVersion, the checker gives 0 for surrounding whitespace, a plus sign, a prefix or
  // a fourth part, while many leading zeros still read as 0.6.0.
  for (const Case& c :
       {Case{"0.5.0", 2},    Case{"0.6.12", 2},  Case{"0.7.0", 2},
        Case{"0.5.99", 2},   Case{"0.7.1", 1},   Case{"0.7.3", 1},
        Case{"0.7.1000", 1}, Case{"0.4.9", 0},   Case{"0.0.0", 0},
        Case{"0.8.0", 0},    Case{"1.0.0", 0},   Case{"1.7.0", 0},
        Case{"0.7", 0},      Case{"v0.7.0", 0},  Case{"0.7.0 ", 0},
        Case{" 0.7.0", 0},   Case{"0.7.0\n", 0}, Case{"0.7.0.0", 0},
        Case{"", 0},         Case{"0.+7.0", 0},  Case{"00000000000000000000000000000000000000000.6.0", 2}})
    EXPECT_EQ(nam::is_version_supported(c.version), c.level) << '"' << c.version << '"';
}

TEST(VersionSupport, longStringsAreJudgedWithoutTrouble)
{
  // A megabyte of digits with no dots is judged unsupported without throwing.
  EXPECT_EQ(nam::is_version_supported(std::string(1 << 20, '7')), 0);
  const std::string huge = "0.6." + std::string(100000, '9');
  // A patch of 100000 nines is rejected as out of range during parsing rather than being classed
  // as an unsupported version.
  EXPECT_EQ(message_of<std::out_of_range>([&] { nam::verify_config_version(huge); }),
            "Version string out of range: " + huge);
}

TEST(VersionSupport, verifyThrowsWarnsOrAccepts)
{
  // A two-part version raises the unsupported-version runtime_error here, not ParseVersion's
  // invalid_argument.
  for (const std::string v : {"0.8.0", "1.0.0", "0.4.9", "0.7"})
    EXPECT_EQ(message_of<std::runtime_error>([&] { nam::verify_config_version(v); }),
              "Model config is an unsupported version " + v + ".");

  testing::internal::CaptureStderr();
  nam::verify_config_version("0.7.3");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Model config is a partially-supported version 0.7.3. Continuing with partial support.\n");

  testing::internal::CaptureStderr();
  nam::verify_config_version("0.6.0");
  // A fully supported version prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(VersionSupport, registeredCheckersCanRaiseButNotLowerTheLevel)
{
  EXPECT_EQ(message_of<std::invalid_argument>([] { nam::register_version_support_checker(nullptr); }),
            "version support checker cannot be null");

  struct Generous : nam::IVersionSupportChecker
  {
    int support(const std::string& version) const override { return version == "9.9.9" ? 2 : 0; }
  };
  nam::register_version_support_checker(std::make_shared<const Generous>());
  EXPECT_EQ(nam::is_version_supported("9.9.9"), 2);
  // Generous returns 0 for 0.7.5 while the core checker returns 1, and 1 is the result.
  EXPECT_EQ(nam::is_version_supported("0.7.5"), 1); // the highest answer wins
  EXPECT_EQ(nam::is_version_supported("0.6.0"), 2);
  EXPECT_EQ(nam::is_version_supported("0.8.0"), 0);
  EXPECT_NO_THROW(nam::verify_config_version("9.9.9"));
}
