/*
 * Test helpers for model files: model_file wraps a config and weights into the JSON that
 * nam::get_dsp loads, and read_json loads stored files from the source tree. run_model feeds a
 * model fixed-size blocks and stitches its output back into whole channels. config_with and
 * BadFileCase describe broken configs, and expect_refused loads one and checks that get_dsp throws
 * a std::runtime_error whose message contains the expected text.
 */
#pragma once

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/get_dsp.h"

namespace gravelhorn::testing
{
// A complete model file around an architecture's config and weights.
inline nlohmann::json model_file(const std::string& architecture, const nlohmann::json& config,
                                 const std::vector<float>& weights)
{
  return {{"version", "0.7.0"},
          {"architecture", architecture},
          {"config", config},
          {"weights", weights},
          {"sample_rate", 48000}};
}

inline nlohmann::json read_json(const std::string& relative_path)
{
  // Rooted at GRAVELHORN_SOURCE_DIR, so the path does not depend on the working directory.
  const std::string path = std::string(GRAVELHORN_SOURCE_DIR) + "/" + relative_path;
  std::ifstream file(path);
  // Throws with the path in the message, rather than leaving parse to fail on an empty stream.
  if (!file)
    throw std::runtime_error("cannot open " + path);
  return nlohmann::json::parse(file);
}

// Runs a model over channels x frames of input in blocks of block_size; returns channels x frames.
inline std::vector<std::vector<double>>
run_model(nam::DSP& model, const std::vector<std::vector<double>>& input, int block_size)
{
  // The frame count comes from channel 0, so every input channel must be at least that long.
  const size_t frames = input.empty() ? 0 : input[0].size();
  // The buffers are sized once and never resized, so the pointers gathered below stay valid for
  // every block.
  std::vector<std::vector<double>> in(model.NumInputChannels(), std::vector<double>(block_size, 0.0));
  std::vector<std::vector<double>> out(model.NumOutputChannels(), std::vector<double>(block_size, 0.0));
  std::vector<double*> in_ptrs, out_ptrs;
  for (auto& channel : in)
    in_ptrs.push_back(channel.data());
  for (auto& channel : out)
    out_ptrs.push_back(channel.data());
  std::vector<std::vector<double>> result(model.NumOutputChannels(), std::vector<double>(frames, 0.0));
  for (size_t start = 0; start < frames; start += block_size)
  {
    // The last block may be short: 1000 frames at 256 runs as 256, 256, 256, 232.
    const int n = static_cast<int>(std::min<size_t>(block_size, frames - start));
    for (size_t c = 0; c < in.size(); ++c)
      std::copy(input[c].begin() + start, input[c].begin() + start + n, in[c].begin());
    model.process(in_ptrs.data(), out_ptrs.data(), n);
    for (size_t c = 0; c < out.size(); ++c)
      std::copy(out[c].begin(), out[c].begin() + n, result[c].begin() + start);
  }
  return result;
}

// config with key set to value, or removed when value is null.
inline nlohmann::json config_with(nlohmann::json config, const char* key, const nlohmann::json& value)
{
  // A null value removes the key, which lets a case test a missing field.
  if (value.is_null())
    config.erase(key);
  else
    config[key] = value;
  return config;
}

// A model file that must be refused.
struct BadFileCase
{
  const char* what;
  nlohmann::json config;
  size_t weights;
  const char* message_part; // expected somewhere in the std::runtime_error's message
};

inline void expect_refused(const std::string& architecture, const BadFileCase& c)
{
  try
  {
    nam::get_dsp(model_file(architecture, c.config, std::vector<float>(c.weights, 0.1f)));
    // Reached only when get_dsp returns; exceptions other than std::runtime_error escape the test.
    ADD_FAILURE() << c.what << ": accepted";
  }
  catch (const std::runtime_error& e)
  {
    // A substring match, so message_part can be any fragment of the message.
    EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << c.what << ": " << e.what();
  }
}
} // namespace gravelhorn::testing
