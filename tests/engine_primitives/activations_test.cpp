/*
 * Tests the activation functions and their registry: shared instances fetched by name or by
 * ActivationConfig, numeric checks against double-precision references, and application to raw
 * buffers, whole matrices and blocks. It also covers PReLU's per-row slopes, ActivationConfig
 * parsing from JSON, and the process-wide switches for fast tanh and lookup tables. The
 * ActivationSwitches fixture records the Tanh, Sigmoid and SiLU instances before each switch test
 * and checks on tear-down that the same instances are back and fast tanh is off.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "nam/activations.h"

namespace
{
using nam::activations::Activation;
using nam::activations::ActivationConfig;
using nam::activations::ActivationType;
using json = nlohmann::json;

// Taken during static initialisation, before or after the engine's own statics, depending on link order.
const std::shared_ptr<Activation> kTanhAtStartup = Activation::get_activation("Tanh");

TEST(Activations, RegistryIsUsableDuringStaticInitialisation)
{
  ASSERT_NE(kTanhAtStartup, nullptr);
  EXPECT_EQ(kTanhAtStartup, Activation::get_activation("Tanh"));
}

std::vector<float> sweep()
{
  // Signed zeros, a tiny value and magnitudes large enough to saturate, followed by a
  // float-accumulated grid from -8 with step 0.37, whose points are therefore not exact multiples
  // of the step.
  std::vector<float> xs = {-80.0f, -20.0f, -3.0f, -0.0f, 0.0f, 1e-4f, 3.0f, 20.0f, 80.0f};
  for (float x = -8.0f; x <= 8.0f; x += 0.37f)
    xs.push_back(x);
  return xs;
}

std::vector<float> applied(const std::shared_ptr<Activation>& activation, std::vector<float> xs)
{
  // apply works in place on a raw buffer; xs is taken by value, so the caller's vector is
  // untouched.
  activation->apply(xs.data(), (long)xs.size());
  return xs;
}

TEST(Activations, RegistryInstancesFollowTheirFormulas)
{
  // Double-precision references of the textbook definitions.
  const std::vector<std::pair<std::string, std::function<double(double)>>> cases = {
      {"Tanh", [](double x) { return std::tanh(x); }},
      {"Hardtanh", [](double x) { return std::min(1.0, std::max(-1.0, x)); }},
      {"ReLU", [](double x) { return x > 0 ? x : 0.0; }},
      {"LeakyReLU", [](double x) { return x > 0 ? x : 0.01 * x; }},
      {"PReLU", [](double x) { return x > 0 ? x : 0.01 * x; }},
      {"Sigmoid", [](double x) { return 1.0 / (1.0 + std::exp(-x)); }},
      {"SiLU", [](double x) { return x / (1.0 + std::exp(-x)); }},
      {"Hardswish", [](double x) { return x * std::min(std::max(x + 3.0, 0.0), 6.0) / 6.0; }},
      {"LeakyHardtanh",
       [](double x) { return x < -1  ? -1 + 0.01 * (x + 1)
                             : x > 1 ? 1 + 0.01 * (x - 1)
                                     : x; }},
      {"Softsign", [](double x) { return x / (1.0 + std::abs(x)); }},
  };
  const std::vector<float> xs = sweep();
  for (const auto& [name, reference] : cases)
  {
    const std::shared_ptr<Activation> activation = Activation::get_activation(name);
    ASSERT_NE(activation, nullptr) << name;
    const std::vector<float> ys = applied(activation, xs);
    for (size_t i = 0; i < xs.size(); i++)
    {
      const double expected = reference(xs[i]);
      // The tolerance grows with the result: for an expected value of 20 it is 2e-6 times 21, or
      // 4.2e-5.
      EXPECT_NEAR(ys[i], expected, 2e-6 * (1.0 + std::abs(expected))) << name << "(" << xs[i] << ")";
    }
  }
}

TEST(Activations, FastTanhStaysWithinItsDocumentedError)
{
  const auto fast = Activation::get_activation("Fasttanh");
  std::vector<float> xs;
  for (float x = -30.0f; x <= 30.0f; x += 0.001f)
    xs.push_back(x);
  const std::vector<float> ys = applied(fast, xs);
  for (size_t i = 0; i < xs.size(); i++)
  {
    const double error = std::abs(ys[i] - std::tanh((double)xs[i]));
    // The bound is 5e-4 for |x| up to 3 and 8.1e-3 beyond; odd symmetry is required bit for bit.
    EXPECT_LT(error, std::abs(xs[i]) <= 3.0f ? 5e-4 : 8.1e-3) << xs[i];
    EXPECT_EQ(nam::activations::fast_tanh(-xs[i]), -ys[i]) << "odd symmetry at " << xs[i];
  }
  // Values of the rational form worked out by hand in double precision.
  EXPECT_NEAR(nam::activations::fast_tanh(1.0f), 0.7618434500281972, 1e-6);
  EXPECT_NEAR(nam::activations::fast_tanh(-0.5f), -0.46173461940730515, 1e-6);
  EXPECT_EQ(nam::activations::fast_tanh(0.0f), 0.0f);
}

TEST(Activations, FastTanhOfHugeInputsIsFiniteAndNaNStaysNaN)
{
  const float inf = std::numeric_limits<float>::infinity();
  for (float x : {1e7f, 4.6e9f, 1e20f, 3e38f, inf})
  {
    // Fast tanh levels off near 1.00808 rather than 1 and stays finite even for infinite input.
    EXPECT_NEAR(nam::activations::fast_tanh(x), 1.00808f, 1e-5f) << x;
    EXPECT_NEAR(nam::activations::fast_tanh(-x), -1.00808f, 1e-5f) << -x;
  }
  EXPECT_TRUE(std::isnan(nam::activations::fast_tanh(std::numeric_limits<float>::quiet_NaN())));
}

TEST(Activations, SignAndNaNEdgesOfTheRectifiers)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both negative zero and NaN must come out as +0, so the ReLU may not pass either input through.
  const std::vector<float> relu = applied(Activation::get_activation("ReLU"), {-0.0f, nan, -2.0f});
  for (float y : relu)
  {
    EXPECT_EQ(y, 0.0f);
    EXPECT_FALSE(std::signbit(y)) << "ReLU must give +0";
  }
  // A zero input stays zero through the leaky rectifiers.
  EXPECT_EQ(applied(Activation::get_activation("LeakyReLU"), {0.0f})[0], 0.0f);
  EXPECT_EQ(applied(Activation::get_activation("PReLU"), {0.0f})[0], 0.0f);
}

TEST(Activations, MatrixAndBlockFormsAgreeWithTheRawForm)
{
  Eigen::MatrixXf m(3, 4);
  // The comma initializer fills row by row, although the storage is column-major.
  m << -2, -1, 0, 1, 2, 3, -3, 0.5f, -0.5f, 4, -4, 1.5f;
  const auto activation = Activation::get_activation("Softsign");
  Eigen::MatrixXf expected = m;
  // Applying the raw form to the whole buffer gives the reference for every element.
  activation->apply(expected.data(), (long)expected.size());

  Eigen::MatrixXf whole = m;
  activation->apply(whole);
  EXPECT_EQ(whole, expected);

  Eigen::MatrixXf panel = m;
  // Leading whole columns of a column-major matrix are one contiguous run.
  activation->apply(panel.leftCols(2)); // whole columns
  EXPECT_EQ(panel.leftCols(2), expected.leftCols(2));
  EXPECT_EQ(panel.rightCols(2), m.rightCols(2));

  // Rows of a column-major matrix are not one run; the rows outside the block must stay untouched.
  Eigen::MatrixXf rows = m;
  activation->apply(rows.topRows(2));
  EXPECT_EQ(rows.topRows(2), expected.topRows(2));
  EXPECT_EQ(rows.row(2), m.row(2));
  Eigen::MatrixXf inner = m;
  // An interior block is neither whole rows nor whole columns; elements just above it must stay
  // unchanged.
  activation->apply(inner.block(1, 1, 2, 2));
  EXPECT_EQ(inner.block(1, 1, 2, 2), expected.block(1, 1, 2, 2));
  EXPECT_EQ(inner(0, 1), m(0, 1));
  EXPECT_EQ(inner(0, 2), m(0, 2));
}

TEST(Activations, PReLUUsesOneSlopePerRow)
{
  // Slopes 0.5, 0.25 and 0.125 apply to rows 0, 1 and 2: -8 becomes -4, -2 and -1, and the
  // positive 2 in row 1 is kept.
  ActivationConfig config = ActivationConfig::simple(ActivationType::PReLU);
  config.negative_slopes = std::vector<float>{0.5f, 0.25f, 0.125f};
  const auto prelu = Activation::get_activation(config);
  Eigen::MatrixXf m = Eigen::MatrixXf::Constant(3, 2, -8.0f);
  m(1, 1) = 2.0f;
  prelu->apply(m);
  Eigen::MatrixXf expected(3, 2);
  expected << -4, -4, -2, 2, -1, -1;
  EXPECT_EQ(m, expected);

  // The raw form cycles the slopes over the run.
  const auto two = std::make_shared<nam::activations::ActivationPReLU>(std::vector<float>{0.5f, 0.25f});
  // Element i uses slope i modulo 2: -8 gives -4, -2, -4, the 8 is kept, and element 4 uses 0.5
  // again to give -4.
  EXPECT_EQ(applied(two, {-8, -8, -8, 8, -8}), (std::vector<float>{-4, -2, -4, 8, -4}));
  // The whole-matrix form wraps the same way when the list is shorter than the rows.
  Eigen::MatrixXf short_list = Eigen::MatrixXf::Constant(3, 1, -8.0f);
  two->apply(short_list);
  // Three rows with two slopes: row 2 wraps to the first slope, 0.5, giving -4.
  EXPECT_EQ(short_list, Eigen::Vector3f(-4, -2, -4));

  config.negative_slopes = std::vector<float>{};
  // An empty slope list is rejected rather than giving a PReLU without slopes.
  EXPECT_THROW(Activation::get_activation(config), std::invalid_argument);
}

TEST(ActivationConfig, ReadsNamesAndObjects)
{
  const std::pair<const char*, ActivationType> names[] = {
      {"Tanh", ActivationType::Tanh},
      {"Hardtanh", ActivationType::Hardtanh},
      {"Fasttanh", ActivationType::Fasttanh},
      {"ReLU", ActivationType::ReLU},
      {"LeakyReLU", ActivationType::LeakyReLU},
      {"PReLU", ActivationType::PReLU},
      {"Sigmoid", ActivationType::Sigmoid},
      {"SiLU", ActivationType::SiLU},
      {"Hardswish", ActivationType::Hardswish},
      {"LeakyHardtanh", ActivationType::LeakyHardtanh},
      {"LeakyHardTanh", ActivationType::LeakyHardtanh},
      {"Softsign", ActivationType::Softsign},
  };
  // A bare name and an object with a type key are both accepted, and the config reader accepts
  // both LeakyHardtanh spellings.
  for (const auto& [name, type] : names)
  {
    EXPECT_EQ(ActivationConfig::from_json(json(name)).type, type) << name;
    EXPECT_EQ(ActivationConfig::from_json(json{{"type", name}}).type, type) << name;
  }

  const ActivationConfig plain_leaky = ActivationConfig::from_json(json("LeakyReLU"));
  // Only the object form fills in the default slope of 0.01; the bare name leaves it unset.
  EXPECT_FALSE(plain_leaky.negative_slope.has_value());
  EXPECT_EQ(ActivationConfig::from_json(json{{"type", "LeakyReLU"}}).negative_slope, 0.01f);
  EXPECT_EQ(ActivationConfig::from_json(json{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}).negative_slope,
            0.2f);

  const ActivationConfig bare_prelu = ActivationConfig::from_json(json{{"type", "PReLU"}});
  // A PReLU object gets no default slope of either kind.
  EXPECT_FALSE(bare_prelu.negative_slope || bare_prelu.negative_slopes);
  const ActivationConfig both = ActivationConfig::from_json(
      json{{"type", "PReLU"}, {"negative_slope", 0.3}, {"negative_slopes", {1, 2}}});
  EXPECT_EQ(both.negative_slope, 0.3f);
  EXPECT_FALSE(both.negative_slopes.has_value()) << "a single slope takes precedence";
  EXPECT_EQ(
      ActivationConfig::from_json(json{{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2}}}).negative_slopes,
      (std::vector<float>{0.1f, 0.2f}));

  // Unset LeakyHardtanh fields take the defaults: max 1 and both slopes 0.01, while min_val uses
  // the given -2.
  const ActivationConfig hard = ActivationConfig::from_json(json{{"type", "LeakyHardTanh"}, {"min_val", -2}});
  EXPECT_EQ(hard.min_val, -2.0f);
  EXPECT_EQ(hard.max_val, 1.0f);
  EXPECT_EQ(hard.min_slope, 0.01f);
  EXPECT_EQ(hard.max_slope, 0.01f);

  const ActivationConfig ignored = ActivationConfig::from_json(json{{"type", "Tanh"}, {"negative_slope", 5}});
  // A slope given for an activation that has none is dropped.
  EXPECT_FALSE(ignored.negative_slope.has_value());
}

TEST(ActivationConfig, RejectsBadConfigurations)
{
  // Unknown names are matched case-sensitively, so "tanh" fails, and any JSON kind other than
  // string or object fails with one message.
  const std::pair<json, const char*> messages[] = {
      {json("Swish"), "Unknown activation type: Swish"},
      {json{{"type", "tanh"}}, "Unknown activation type: tanh"},
      {json(3), "Invalid activation config: expected string or object"},
      {json(nullptr), "Invalid activation config: expected string or object"},
      {json::array({"Tanh"}), "Invalid activation config: expected string or object"},
      {json(true), "Invalid activation config: expected string or object"},
  };
  for (const auto& [config, message] : messages)
  {
    try
    {
      ActivationConfig::from_json(config);
      ADD_FAILURE() << "no error for " << config.dump();
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  // Malformed objects are the JSON reader's to report.
  for (const json& config :
       {json::object(), json{{"type", 1}}, json{{"type", "LeakyReLU"}, {"negative_slope", "big"}},
        json{{"type", "PReLU"}, {"negative_slopes", {1, "a"}}},
        json{{"type", "LeakyHardtanh"}, {"max_slope", json::array()}}})
    EXPECT_THROW(ActivationConfig::from_json(config), json::exception) << config.dump();
}

TEST(Activations, ParameterisedKindsAreBuiltPerRequest)
{
  const ActivationConfig plain = ActivationConfig::simple(ActivationType::LeakyReLU);
  // A config without parameters maps to the same shared instance as the lookup by name.
  EXPECT_EQ(Activation::get_activation(plain), Activation::get_activation("LeakyReLU"));
  const auto from_object =
      Activation::get_activation(ActivationConfig::from_json(json{{"type", "LeakyReLU"}}));
  const auto steep = Activation::get_activation(
      ActivationConfig::from_json(json{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}));
  // A custom slope gets its own instance, so the shared LeakyReLU keeps its 0.01 slope.
  EXPECT_NE(steep, Activation::get_activation("LeakyReLU"));
  EXPECT_FLOAT_EQ(applied(steep, {-1.0f})[0], -0.2f);
  EXPECT_FLOAT_EQ(applied(from_object, {-1.0f})[0], -0.01f);

  EXPECT_FLOAT_EQ(
      applied(Activation::get_activation(ActivationConfig::simple(ActivationType::PReLU)), {-1.0f})[0],
      -0.01f);

  ActivationConfig hard = ActivationConfig::simple(ActivationType::LeakyHardtanh);
  hard.max_val = 2.0f;
  hard.max_slope = 0.5f;
  // With the min side at -1 and slope 0.01, -3 gives -1 + 0.01 × -2 = -1.02; with max 2 and slope
  // 0.5, 4 gives 2 + 0.5 × 2 = 3.
  const std::vector<float> bent = applied(Activation::get_activation(hard), {-3.0f, 1.5f, 4.0f});
  EXPECT_FLOAT_EQ(bent[0], -1.02f);
  EXPECT_FLOAT_EQ(bent[1], 1.5f);
  EXPECT_FLOAT_EQ(bent[2], 3.0f);

  // Lookup by name knows only the LeakyHardtanh spelling, and an unknown name or an out-of-range
  // type yields null instead of throwing.
  EXPECT_EQ(Activation::get_activation(std::string("LeakyHardTanh")), nullptr);
  EXPECT_NE(Activation::get_activation(std::string("LeakyHardtanh")), nullptr);
  EXPECT_EQ(Activation::get_activation(std::string("Swish")), nullptr);
  EXPECT_EQ(Activation::get_activation(ActivationConfig::simple(static_cast<ActivationType>(42))), nullptr);
  EXPECT_EQ(Activation::get_activation(ActivationConfig::simple(ActivationType::Tanh)),
            Activation::get_activation(ActivationConfig::simple(ActivationType::Tanh)));
}

// Switch tests change process-wide state; each must leave the registry as it found it.
class ActivationSwitches : public ::testing::Test
{
protected:
  // Remembers the instances the switch tests may replace, so tear-down can check by identity that
  // the same objects are back.
  void SetUp() override
  {
    for (const char* name : {"Tanh", "Sigmoid", "SiLU"})
      originals.push_back(Activation::get_activation(std::string(name)));
  }
  void TearDown() override
  {
    size_t i = 0;
    for (const char* name : {"Tanh", "Sigmoid", "SiLU"})
      EXPECT_EQ(Activation::get_activation(std::string(name)), originals[i++]) << name << " not restored";
    // Every test must also leave fast tanh disabled.
    EXPECT_FALSE(Activation::using_fast_tanh);
  }
  std::vector<std::shared_ptr<Activation>> originals;
};

TEST_F(ActivationSwitches, FastTanhReplacesTanhForLaterRequestsOnly)
{
  const auto tanh_config = ActivationConfig::simple(ActivationType::Tanh);
  const auto before = Activation::get_activation(tanh_config);
  Activation::enable_fast_tanh();
  Activation::enable_fast_tanh(); // a second call must not lose the saved instance
  EXPECT_TRUE(Activation::using_fast_tanh);
  // After enabling, a Tanh request returns the Fasttanh instance itself.
  EXPECT_EQ(Activation::get_activation(tanh_config), Activation::get_activation("Fasttanh"));
  // An instance handed out earlier keeps computing the library tanh.
  EXPECT_EQ(applied(before, {0.5f})[0], tanhf(0.5f));
  Activation::disable_fast_tanh();
  // Disabling restores the original instance, not a newly built one.
  EXPECT_EQ(Activation::get_activation(tanh_config), before);
}

TEST_F(ActivationSwitches, LookupTableInterpolatesAndClampsToItsRange)
{
  // Seven points over [-3, 3] give nodes one apart: 0.5 falls midway between the nodes at 0 and 1,
  // 2.0 hits a node, and inputs outside the range clamp to the end values.
  Activation::enable_lut("Tanh", -3.0f, 3.0f, 7);
  const auto table = Activation::get_activation("Tanh");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> ys = applied(table, {10.0f, -10.0f, 0.5f, 2.0f, nan});
  EXPECT_FLOAT_EQ(ys[0], tanhf(3.0f));
  EXPECT_FLOAT_EQ(ys[1], tanhf(-3.0f));
  EXPECT_FLOAT_EQ(ys[2], 0.5f * (tanhf(0.0f) + tanhf(1.0f)));
  EXPECT_FLOAT_EQ(ys[3], tanhf(2.0f));
  EXPECT_FLOAT_EQ(ys[4], tanhf(-3.0f)) << "NaN must not index outside the table";
  Activation::disable_lut("Tanh");

  // Nine points over [-4, 4] also give unit spacing, so inputs of 1 and -2 hit nodes and must
  // match the exact functions.
  Activation::enable_lut("Sigmoid", -4.0f, 4.0f, 9);
  Activation::enable_lut("SiLU", -4.0f, 4.0f, 9);
  EXPECT_FLOAT_EQ(applied(Activation::get_activation("Sigmoid"), {1.0f})[0], nam::activations::sigmoid(1.0f));
  EXPECT_FLOAT_EQ(applied(Activation::get_activation("SiLU"), {-2.0f})[0], nam::activations::swish(-2.0f));
  Activation::disable_lut("Sigmoid");
  Activation::disable_lut("SiLU");
}

TEST_F(ActivationSwitches, TanhTableOverFastTanhUnwindsToTheLibraryTanh)
{
  // Table on top of fast tanh: removing the table gives fast tanh back, and turning fast tanh off
  // gives the library tanh back (checked on tear-down).
  Activation::enable_fast_tanh();
  // The table replaces whatever Tanh currently is, here fast tanh, and disabling it must give back
  // that same instance.
  Activation::enable_lut("Tanh", -3.0f, 3.0f, 61);
  EXPECT_NE(Activation::get_activation("Tanh"), Activation::get_activation("Fasttanh"));
  Activation::disable_lut("Tanh");
  EXPECT_EQ(Activation::get_activation("Tanh"), Activation::get_activation("Fasttanh"));
  Activation::disable_fast_tanh();
}

TEST_F(ActivationSwitches, RejectsOtherFunctionsAndUnusableTables)
{
  try
  {
    Activation::enable_lut("ReLU", -1.0f, 1.0f, 16);
    ADD_FAILURE() << "no error";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Tried to enable LUT for a function other than Tanh, Sigmoid, or SiLU");
  }
  try
  {
    Activation::disable_lut("Fasttanh");
    ADD_FAILURE() << "no error";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Tried to disable LUT for a function other than Tanh, Sigmoid, or SiLU");
  }
  // A table needs two points and a range; the registry stays as it was (checked on tear-down).
  EXPECT_THROW(Activation::enable_lut("Tanh", -3.0f, 3.0f, 1), std::invalid_argument);
  EXPECT_THROW(Activation::enable_lut("Sigmoid", 2.0f, 2.0f, 8), std::invalid_argument);
}
} // namespace
