#pragma once

#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "nam/dsp.h"
#include "nam/registry.h"
#include "nam/wavenet/params.h"

namespace nam
{
namespace slimmable_wavenet
{
// A WaveNet whose per-array width can be reduced at run time. The file holds the full-width weights; a size
// in 0 ... 1 picks a width per layer array, the matching leading sub-tensors are cut out of the full weight
// list and an ordinary WaveNet is built from them on the calling thread, then handed to the audio thread,
// which adopts it at the start of its next block.
//
// Threads: SetSlimmableSize, Reset, prewarm and SetPrewarmOnReset run on one non-audio thread at a time
// (Reset, prewarm and SetPrewarmOnReset not concurrently with process); process runs on the audio thread.
// The two sides share only the pending slot, reached through atomic shared-pointer operations.
class SlimmableWavenet : public DSP, public SlimmableModel
{
public:
  struct StagedSlimModel
  {
    std::shared_ptr<DSP> model;
    std::vector<int> channels;
  };

  // Builds the full-width model. Throws std::runtime_error for inconsistent allowed lists or weights.
  SlimmableWavenet(std::vector<wavenet::LayerArrayParams> layer_array_params,
                   std::vector<std::vector<int>> per_array_allowed_channels, int in_channels,
                   float head_scale, bool with_head, nlohmann::json condition_dsp, std::vector<float> weights,
                   double expected_sample_rate);

  void prewarm() override;
  // Audio thread: adopts a staged model if there is one, then runs the current model.
  void process(double** input, double** output, int num_frames) override;
  int GetPrewarmSamples() override { return 0; }
  void Reset(double sample_rate, int max_buffer_size) override;
  void SetPrewarmOnReset(bool prewarm) override;

  // Builds (and resets) the model for this size and stages it; sizes below 0 count as 0, above 1 as 1.
  // Staging the running width cancels a staged change. Throws when the reduced model cannot be built; the
  // running and staged models are left as they were.
  void SetSlimmableSize(double size) override;
  std::vector<double> GetSlimmableSizeBreakpoints() const override;

  // Widths the audio thread runs; read it only while process() is not running.
  const std::vector<int>& GetCurrentChannels() const { return _current_channels; }
  // Widths a size selects.
  std::vector<int> _get_channels_for_slimmable_size(double size) const;

private:
  std::shared_ptr<DSP> _create_wavenet_for_channels(const std::vector<int>& channels) const;
  void _rebuild_model(const std::vector<int>& channels);
  void _stage_rebuild_model(const std::vector<int>& channels);

  std::shared_ptr<StagedSlimModel> _pending_load_acquire() const;
  void _pending_store_release(std::shared_ptr<StagedSlimModel> staged);
  std::shared_ptr<StagedSlimModel> _pending_exchange_take_acq_rel();
  void _pending_clear_release();
  // Staging side: swaps the slot's content and learns whether the record it last staged was adopted.
  std::shared_ptr<StagedSlimModel> _pending_swap(std::shared_ptr<StagedSlimModel> staged);

  std::vector<wavenet::LayerArrayParams> _layer_array_params;
  std::vector<std::vector<int>> _allowed_channels;
  int _in_channels;
  float _head_scale;
  bool _with_head;
  nlohmann::json _condition_dsp;
  std::vector<float> _weights;
  // Written and read by the audio thread (and by construction, Reset and prewarm).
  std::shared_ptr<DSP> _current_model;
  // The only field both threads touch; through the _pending_* operations only.
  std::shared_ptr<StagedSlimModel> _pending;
  // Audio thread.
  std::vector<int> _current_channels;
  // Staging thread: the widths the audio thread runs once it has taken everything staged so far, and the
  // widths of the record last put in the pending slot (empty when none is outstanding).
  std::vector<int> _settled_channels;
  std::vector<int> _last_staged_channels;
  int _recorded_block_size = 0;
  double _recorded_sample_rate = 0.0;
};

// Holds the "config" JSON; the model is parsed and checked by create().
class SlimmableWavenetConfig : public ModelConfig
{
public:
  SlimmableWavenetConfig(nlohmann::json config, double expected_sample_rate);
  std::unique_ptr<DSP> create(std::vector<float> weights, double expected_sample_rate) override;

  // The rate the file declared, as given to the parser.
  double get_expected_sample_rate() const { return _expected_sample_rate; }

private:
  nlohmann::json _config;
  double _expected_sample_rate;
};

std::unique_ptr<ModelConfig> create_config(const nlohmann::json& config, double expected_sample_rate);
} // namespace slimmable_wavenet
} // namespace nam
