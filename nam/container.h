#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/registry.h"

namespace nam
{
namespace container
{
struct Submodel
{
  double max_value = 1.0;
  std::unique_ptr<DSP> model;
};

// Several complete models of increasing size, exactly one of which runs: a size selects the first submodel
// whose max_value lies above it. Built with the largest active.
//
// Threads: process runs on the audio thread; it loads the active index and marks the submodel it runs.
// SetSlimmableSize and Reset may run on another thread; they serialise on a mutex the audio path never takes,
// and a switch publishes the new index only after resetting that submodel. prewarm, SetPrewarmOnReset and
// GetPrewarmSamples follow the base rules (not concurrently with process).
class ContainerModel : public DSP, public SlimmableModel
{
public:
  // Throws std::runtime_error for an empty, unsorted or too small list of bounds, or a submodel whose sample
  // rate differs from a known container rate.
  ContainerModel(std::vector<Submodel> submodels, double expected_sample_rate);

  void prewarm() override;
  void process(double** input, double** output, int num_frames) override;
  int GetPrewarmSamples() override;
  void Reset(double sample_rate, int max_buffer_size) override;
  void SetPrewarmOnReset(bool prewarm) override;

  void SetSlimmableSize(double size) override;
  std::vector<double> GetSlimmableSizeBreakpoints() const override;

  size_t _get_index_for_slimmable_size(double size) const;
  size_t GetActiveIndex() const { return _active_index.load(std::memory_order_acquire); }
  DSP& GetSubmodel(size_t index) { return *_submodels.at(index).model; }

private:
  std::vector<Submodel> _submodels;
  // Written under _mutex after the submodel is reset; read by the audio thread.
  std::atomic<size_t> _active_index{0};
  // Audio thread writes: 1 + the submodel it is running, 0 between blocks. A switch reads it so that it never
  // resets a submodel the audio thread is still inside.
  std::atomic<size_t> _in_process{0};
  std::mutex _mutex;
};

// Holds the "config" JSON; the submodels are loaded by create().
class ContainerConfig : public ModelConfig
{
public:
  ContainerConfig(nlohmann::json config, double expected_sample_rate);
  // weights is ignored: every submodel carries its own.
  std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;

  // The rate the file declared, as given to the parser.
  double get_expected_sample_rate() const { return _expected_sample_rate; }

private:
  nlohmann::json _config;
  double _expected_sample_rate;
};

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate);
} // namespace container
} // namespace nam
