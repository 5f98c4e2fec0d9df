// Model loading and the input-history step every Buffer-based model runs per block.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "nam/dsp.h"
#include "nam/get_dsp.h"

namespace
{
std::string read_text(const char* relative)
{
  // Binary mode keeps the file's bytes unchanged for the JSON parser.
  std::ifstream in(std::string(GRAVELHORN_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only the history bookkeeping: each block is appended, then the offset advances.
class HistoryOnly : public nam::Buffer
{
public:
  // A single mono history at 48 kHz, with the receptive field taken from the second benchmark
  // argument.
  HistoryOnly(int receptive_field) : nam::Buffer(1, 1, receptive_field, 48000.0) {}
  void process(double** input, double** output, int num_frames) override
  {
    // Appends this block to the input history; the offset is moved only afterwards, so the read
    // below sees the block just written.
    _update_buffers_(input, num_frames);
    // Reading one sample keeps the work observable, so the compiler cannot remove the history
    // update.
    output[0][0] = input_buffers[0][input_buffer_offset];
    // Moves the read offset past the block. Without this step, every call would write the history
    // at the same place.
    _advance_input_buffer_(num_frames);
  }
};

// Times JSON parsing and model construction together; the next benchmark starts from already
// parsed JSON, so the gap between the two is the parsing cost.
void BM_ParseAndLoadBuiltInShapeProfile(benchmark::State& state)
{
  const std::string text = read_text("tests/data/wavenet_builtin_shape.nam");
  for (auto _ : state)
  {
    auto model = nam::get_dsp(nlohmann::json::parse(text), nam::DspLoadOptions{false});
    benchmark::DoNotOptimize(model.get());
  }
}
BENCHMARK(BM_ParseAndLoadBuiltInShapeProfile)->Unit(benchmark::kMicrosecond);

void BM_LoadBuiltInShapeProfileFromParsedJson(benchmark::State& state)
{
  const nlohmann::json file = nlohmann::json::parse(read_text("tests/data/wavenet_builtin_shape.nam"));
  for (auto _ : state)
  {
    auto model = nam::get_dsp(file, nam::DspLoadOptions{false});
    benchmark::DoNotOptimize(model.get());
  }
}
BENCHMARK(BM_LoadBuiltInShapeProfileFromParsedJson)->Unit(benchmark::kMicrosecond);

// Arguments: block size, receptive field. The counter is how many times faster than real time at 48 kHz.
void BM_BufferHistoryStep(benchmark::State& state)
{
  const int block = static_cast<int>(state.range(0));
  HistoryOnly model(static_cast<int>(state.range(1)));
  // Must precede process so the history is sized for `block` frames.
  model.SetMaxBufferSize(block);
  std::vector<double> in(block, 0.1), out(block);
  double* inputs[] = {in.data()};
  double* outputs[] = {out.data()};
  for (auto _ : state)
  {
    model.process(inputs, outputs, block);
    benchmark::DoNotOptimize(out[0]);
  }
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / 48000.0,
                                                    benchmark::Counter::kIsRate);
}
// The receptive field of 8192 against 16 at the same block shows how the step's cost grows with
// the length of the history.
BENCHMARK(BM_BufferHistoryStep)->Args({64, 16})->Args({512, 16})->Args({512, 8192});
} // namespace
