/*
 * Tests the LSTM model. Its output must match PyTorch fixtures and a double-precision
 * reimplementation of the equations on every instruction set the machine can run. The fast-tanh
 * switch must take effect on a running model, and the prewarm must scale with the sample rate. The
 * tests also cover degenerate weights and a model with no layers, processing without allocation
 * after Reset, and refusal of inconsistent files. FastTanhSwitch scopes the process-wide tanh
 * setting, and InstructionSetLimit scopes the instruction set for each comparison.
 */
#include "nam/lstm.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "nam/activations.h"
#include "nam/get_dsp.h"
#include "nam/instruction_sets.h"
#include "tests/architectures/model_files.h"
#include "tests/support/allocation_counter.h"

namespace
{
using gravelhorn::testing::AllocationCounter;
using gravelhorn::testing::BadFileCase;
using gravelhorn::testing::config_with;
using gravelhorn::testing::expect_refused;
using gravelhorn::testing::model_file;
using gravelhorn::testing::read_json;
using gravelhorn::testing::run_model;
using nam::activations::Activation;
using nam::detail::InstructionSet;
using nam::detail::InstructionSetLimit;

// Leaves the process-wide switch as the test found it.
class FastTanhSwitch
{
public:
  // Records the switch before changing it, so the destructor can put it back even when an
  // assertion leaves the test early.
  explicit FastTanhSwitch(bool on) : was_on(Activation::using_fast_tanh) { set(on); }
  ~FastTanhSwitch() { set(was_on); }
  static void set(bool on) { on ? Activation::enable_fast_tanh() : Activation::disable_fast_tanh(); }

private:
  bool was_on;
};

// Loads through get_dsp with the option given as false, then Resets for blocks of up to max_block
// at 48 kHz.
std::unique_ptr<nam::DSP> load_without_prewarm(const nlohmann::json& file, int max_block)
{
  auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
  model->Reset(48000.0, max_block);
  return model;
}

// Models exported from torch.nn.LSTM + torch.nn.Linear by tools/reference/lstm_reference.py, with the
// output PyTorch computed for the stored input.
TEST(LSTM, matchesPyTorchSampleBySample)
{
  FastTanhSwitch exact(false);
  // One pass per instruction set that this machine can run, for each fixture.
  for (InstructionSet set : nam::detail::runnable_instruction_sets())
  for (const std::string name : {"lstm_one_layer", "lstm_two_layers"})
  {
    // Scoped inside the loop, so each limit ends before the next instruction set is tried.
    InstructionSetLimit limit(set);
    const auto file = read_json("tests/architectures/data/" + name + ".nam");
    const auto reference = read_json("tests/architectures/data/" + name + ".expected.json");
    const auto input = reference.at("input").get<std::vector<std::vector<double>>>();
    const auto expected = reference.at("output").get<std::vector<std::vector<double>>>();
    for (int block : {1, 64})
    {
      auto model = load_without_prewarm(file, block);
      ASSERT_NE(dynamic_cast<nam::lstm::LSTM*>(model.get()), nullptr);
      const auto output = run_model(*model, input, block);
      ASSERT_EQ(output.size(), expected.size());
      for (size_t c = 0; c < expected.size(); ++c)
        for (size_t t = 0; t < expected[c].size(); ++t)
          ASSERT_NEAR(output[c][t], expected[c][t], 1e-5)
              << name << " " << nam::detail::instruction_set_name(set) << " block " << block << " channel "
              << c << " t " << t;
    }
  }
}

TEST(LSTM, fastTanhSwitchIsReadAtEveryStep)
{
  const auto file = read_json("tests/architectures/data/lstm_one_layer.nam");
  const auto reference = read_json("tests/architectures/data/lstm_one_layer.expected.json");
  const auto input = reference.at("input").get<std::vector<std::vector<double>>>();
  // Only the first output channel is used, and the model is fed only the first input channel.
  const auto expected = reference.at("output")[0].get<std::vector<double>>();

  FastTanhSwitch fast(true);
  auto model = load_without_prewarm(file, 32);
  // 150 samples run with fast tanh and the rest without, using the same model, so the recurrent
  // state carries over between the halves.
  const std::vector<std::vector<double>> first_half = {{input[0].begin(), input[0].begin() + 150}};
  const std::vector<std::vector<double>> second_half = {{input[0].begin() + 150, input[0].end()}};
  const auto approximate = run_model(*model, first_half, 32)[0];
  double largest = 0.0;
  for (size_t t = 0; t < approximate.size(); ++t)
    largest = std::max(largest, std::abs(approximate[t] - expected[t]));
  // Only the approximation error separates the two, and it is visible.
  EXPECT_GT(largest, 1e-6);
  // The bounds require the approximation to show in the output while staying small.
  EXPECT_LT(largest, 2e-2);

  // Switching off while the model exists: the next samples use the library functions again, so the
  // remaining error is what the approximation left in the state, decaying instead of growing.
  FastTanhSwitch::set(false);
  const auto exact = run_model(*model, second_half, 32)[0];
  double last_error = 0.0;
  // Starting 100 samples into the second half gives the error carried in the state time to decay.
  // expected[150 + t] lines up with the full-length reference.
  for (size_t t = 100; t < exact.size(); ++t)
    last_error = std::max(last_error, std::abs(exact[t] - expected[150 + t]));
  EXPECT_LT(last_error, largest);
}

// The LSTM equations in double precision, straight from the weight layout, as the reference for widths the
// PyTorch fixtures do not cover.
std::vector<std::vector<double>> reference_lstm(int layers, int I, int H, int O, const std::vector<float>& w,
                                                const std::vector<std::vector<double>>& input)
{
  struct Cell
  {
    std::vector<double> W, b, h, c;
  };
  size_t at = 0;
  // Reads the next n weights in file order. Each layer holds gate weights (4H rows by in + H
  // columns), 4H biases, then the initial h and c. The head's O x H weights and O biases come
  // last.
  const auto take = [&](size_t n) { std::vector<double> v(w.begin() + at, w.begin() + at + n); at += n; return v; };
  std::vector<Cell> cells;
  for (int l = 0; l < layers; l++)
  {
    const int in = l == 0 ? I : H;
    Cell cell;
    cell.W = take(4 * H * (in + H));
    cell.b = take(4 * H);
    cell.h = take(H);
    cell.c = take(H);
    cells.push_back(cell);
  }
  const std::vector<double> head = take(O * H), head_bias = take(O);
  const auto sigmoid = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
  std::vector<std::vector<double>> output(O, std::vector<double>(input[0].size()));
  for (size_t t = 0; t < input[0].size(); t++)
  {
    std::vector<double> x(I);
    for (int j = 0; j < I; j++)
      x[j] = (float)input[j][t];
    for (int l = 0; l < layers; l++)
    {
      Cell& cell = cells[l];
      std::vector<double> xh = x;
      // Each gate row multiplies the concatenation of this layer's input and its previous hidden
      // state.
      xh.insert(xh.end(), cell.h.begin(), cell.h.end());
      std::vector<double> gates = cell.b;
      for (int r = 0; r < 4 * H; r++)
        for (size_t j = 0; j < xh.size(); j++)
          gates[r] += cell.W[r * xh.size() + j] * xh[j];
      for (int u = 0; u < H; u++)
      {
        // Gate rows are ordered input, forget, cell, output: blocks [0,H), [H,2H), [2H,3H),
        // [3H,4H).
        cell.c[u] = sigmoid(gates[H + u]) * cell.c[u] + sigmoid(gates[u]) * std::tanh(gates[2 * H + u]);
        cell.h[u] = sigmoid(gates[3 * H + u]) * std::tanh(cell.c[u]);
      }
      // The new hidden state becomes the next layer's input. After the last layer it feeds the
      // head.
      x = cell.h;
    }
    for (int k = 0; k < O; k++)
    {
      output[k][t] = head_bias[k];
      for (int u = 0; u < H; u++)
        output[k][t] += head[k * H + u] * x[u];
    }
  }
  return output;
}

TEST(LSTM, everyWidthMatchesTheEquationsOnEveryInstructionSet)
{
  // Widths below, at and between whole vectors of every instruction set, with several inputs, layers
  // and outputs, so that the padded gate rows, the partial last vectors and the stacking are all used.
  struct Shape
  {
    int layers, I, H, O;
  };
  // H = 1, 5, 7, 12, 16, 20, 24 and 33 fall on and between vector widths. Several shapes stack 2
  // or 3 layers or have more than one input or output.
  const Shape shapes[] = {{1, 1, 1, 1}, {1, 1, 5, 1}, {2, 3, 12, 2}, {1, 1, 16, 1}, {1, 2, 20, 3},
                          {2, 1, 24, 1}, {1, 1, 33, 2}, {3, 4, 7, 1}};
  FastTanhSwitch exact(false);
  std::mt19937 random(13);
  std::uniform_real_distribution<float> weight(-0.5f, 0.5f);
  for (const Shape& s : shapes)
  {
    std::vector<float> w(nam::lstm::LSTM::expected_weight_count(s.layers, s.I, s.H, s.O));
    for (float& v : w)
      v = weight(random);
    std::vector<std::vector<double>> input(s.I, std::vector<double>(90));
    for (auto& channel : input)
      for (double& v : channel)
        v = 2.0 * weight(random);
    const auto expected = reference_lstm(s.layers, s.I, s.H, s.O, w, input);
    for (InstructionSet set : nam::detail::runnable_instruction_sets())
    {
      InstructionSetLimit limit(set);
      nam::lstm::LSTM model(s.I, s.O, s.layers, s.I, s.H, w, 48000.0);
      // Block 37 does not divide the 90 samples, so the last block is 16 frames.
      model.SetMaxBufferSize(37); // no prewarming: the reference starts from the stored states
      const auto output = run_model(model, input, 37);
      for (int k = 0; k < s.O; k++)
        for (size_t t = 0; t < expected[k].size(); t++)
          ASSERT_NEAR(output[k][t], expected[k][t], 2e-5)
              << nam::detail::instruction_set_name(set) << " layers " << s.layers << " I " << s.I << " H "
              << s.H << " O " << s.O << " output " << k << " t " << t;
    }
  }
}

TEST(LSTM, prewarmsHalfASecondAtTheNativeRate)
{
  const std::pair<double, int> cases[] = {
      {48000.0, 24000}, {44100.0, 22050}, {-1.0, 1}, {1.0, 1}, {1e12, INT_MAX}};
  for (const auto& [rate, samples] : cases)
  {
    // Hidden 2 with one layer and one input needs 39 weights, which are all zero here.
    nam::lstm::LSTM model(1, 1, 1, 1, 2, std::vector<float>(39, 0.0f), rate);
    EXPECT_EQ(model.GetPrewarmSamples(), samples) << rate;
  }
}

TEST(LSTM, zeroWeightsGiveTheHeadBias)
{
  // One layer, input 1, hidden 2: 4*2*3 + 8 + 2 + 2 = 36 cell weights, then 2 + 1 for the head.
  std::vector<float> weights(39, 0.0f);
  // The last weight is the head bias. With every other weight zero, each gate is 0, so c = 0.5 * 0
  // + 0.5 * tanh(0) = 0 and h = 0.5 * tanh(0) = 0. The head then outputs only its bias.
  weights[38] = 0.375f;
  nam::lstm::LSTM model(1, 1, 1, 1, 2, weights, 48000.0);
  model.Reset(48000.0, 16);
  const auto y = run_model(model, {std::vector<double>(40, 0.9)}, 16)[0];
  for (double v : y)
    EXPECT_EQ(v, 0.375);
}

TEST(LSTM, withoutLayersPassesTheInputThrough)
{
  // Two outputs, hidden 3: the head still takes 2 * (3 + 1) weights, but there is no stack to feed it.
  nam::lstm::LSTM model(1, 2, 0, 1, 3, std::vector<float>(8, 1.0f), 48000.0);
  model.Reset(48000.0, 4);
  // With no layers, the first output equals the input and the second is zero, even though the head
  // weights are all 1.
  const auto y = run_model(model, {{0.5, -0.25, 1.0, 0.0}}, 4);
  EXPECT_EQ(y[0], (std::vector<double>{0.5, -0.25, 1.0, 0.0}));
  EXPECT_EQ(y[1], (std::vector<double>(4, 0.0)));
}

TEST(LSTM, processDoesNotAllocateAfterReset)
{
  auto model = load_without_prewarm(read_json("tests/architectures/data/lstm_two_layers.nam"), 128);
  std::vector<double> a(128, 0.25), b(128, -0.5), out0(128), out1(128);
  double* in[] = {a.data(), b.data()};
  double* out[] = {out0.data(), out1.data()};
  // The counter is rebuilt for each tanh mode, so a failure names the mode that allocated.
  for (bool fast : {false, true})
  {
    FastTanhSwitch mode(fast);
    AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
      model->process(in, out, 128);
    EXPECT_EQ(counter.count(), 0u) << "fast tanh " << fast;
  }
}

TEST(LSTM, refusesInconsistentFiles)
{
  const nlohmann::json good = {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 2}};
  const std::vector<float> weights(39, 0.1f);
  // One layer, input 1, hidden 2 needs 39 weights and must load. Each case changes one thing from
  // this file.
  ASSERT_NO_THROW(nam::get_dsp(model_file("LSTM", good, weights)));

  const auto with = [&](const char* key, const nlohmann::json& value)
  { return config_with(good, key, value); };
  const BadFileCase cases[] = {
      {"one weight short", good, 38, "LSTM: the configuration needs 39 weights, the model has 38"},
      {"one weight too many", good, 40, "LSTM: the configuration needs 39 weights, the model has 40"},
      {"no weights", good, 0, "LSTM: the configuration needs 39 weights"},
      {"two layers' sizes, one layer's weights", with("num_layers", 2), 39,
       "LSTM: the configuration needs 83 weights"},
      {"in_channels differs from input_size", with("in_channels", 2), 39,
       "LSTM: in_channels (2) must equal input_size (1)"},
      {"missing num_layers", with("num_layers", nullptr), 39, "LSTM: \"num_layers\" is missing"},
      {"missing input_size", with("input_size", nullptr), 39, "LSTM: \"input_size\" is missing"},
      {"missing hidden_size", with("hidden_size", nullptr), 39, "LSTM: \"hidden_size\" is missing"},
      {"hidden_size as text", with("hidden_size", "2"), 39, "LSTM: \"hidden_size\" must be an integer"},
      {"hidden_size fractional", with("hidden_size", 2.5), 39, "LSTM: \"hidden_size\" must be an integer"},
      {"hidden_size zero", with("hidden_size", 0), 3,
       "LSTM: input_size and hidden_size must be between 1 and"},
      {"hidden_size huge", with("hidden_size", 1 << 30), 39,
       "LSTM: input_size and hidden_size must be between 1 and"},
      {"negative layer count", with("num_layers", -1), 3, "LSTM: num_layers must be between 0 and"},
      {"layer count beyond int", with("num_layers", 1ll << 40), 39, "LSTM: \"num_layers\" must be between"},
  };
  for (const auto& c : cases)
    expect_refused("LSTM", c);
}
} // namespace
