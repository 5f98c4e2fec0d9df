#pragma once

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include <juce_core/juce_core.h>

namespace gravelhorn::testing
{
// Model files for the tests, written into a temporary folder (removed with the object) from the small
// fixtures kept in the repository, with a rate, a loudness or any other change of the test's choosing.
class ModelFiles
{
public:
  ModelFiles() : folder(juce::File::createTempFile("gravelhorn_models")) { folder.createDirectory(); }
  ~ModelFiles() { folder.deleteRecursively(); }

  static nlohmann::json fixture(const std::string& relativePath)
  {
    std::ifstream in(std::string(GRAVELHORN_SOURCE_DIR) + "/tests/" + relativePath);
    return nlohmann::json::parse(in);
  }
  // The three architectures the tests play: the built-in shape of WaveNet, a one-layer LSTM and an FIR.
  static nlohmann::json wavenet() { return fixture("data/wavenet_builtin_shape.nam"); }
  static nlohmann::json lstm() { return fixture("architectures/data/lstm_one_layer.nam"); }
  static nlohmann::json linear() { return fixture("data/linear_fir.nam"); }
  // A one-tap FIR with the given gain and no bias: the pedal becomes a plain gain at the model's rate.
  static nlohmann::json gain(double value, double rate)
  {
    return {{"version", "0.7.0"},
            {"architecture", "Linear"},
            {"config", {{"receptive_field", 1}, {"bias", false}}},
            {"weights", {value}},
            {"sample_rate", rate}};
  }

  static nlohmann::json atRate(nlohmann::json model, double rate)
  {
    model["sample_rate"] = rate;
    return model;
  }

  juce::File write(const juce::String& name, const nlohmann::json& model) const
  {
    return writeText(name, model.dump());
  }
  juce::File writeText(const juce::String& name, const std::string& text) const
  {
    const auto file = folder.getChildFile(name);
    file.replaceWithData(text.data(), text.size());
    return file;
  }
  juce::File getFolder() const { return folder; }

private:
  juce::File folder;
};
} // namespace gravelhorn::testing
