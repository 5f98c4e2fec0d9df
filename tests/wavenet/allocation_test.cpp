/*
 * Checks that WaveNet models, once Reset for a rate and a largest block, run process without a
 * single heap allocation on the calling thread. It covers four fixtures, a model of the built-in
 * shape, and a slimmable model whose size change is staged before processing starts.
 */
#include <gtest/gtest.h>

#include "nam/get_dsp.h"
#include "nam/registry.h"
#include "nam/wavenet/slimmable.h"
#include "tests/support/allocation_counter.h"
#include "tests/wavenet/wavenet_fixtures.h"

namespace
{
using namespace gravelhorn::testing;

// Runs blocks of every size up to the prepared one (and the rewinds of every history) under the counter.
size_t allocations_while_processing(nam::DSP& model, int max_block)
{
  Signal in(model.NumInputChannels(), std::vector<double>(max_block, 0.25));
  Signal out(model.NumOutputChannels(), std::vector<double>(max_block));
  std::vector<double*> in_ptrs, out_ptrs;
  for (auto& channel : in)
    in_ptrs.push_back(channel.data());
  for (auto& channel : out)
    out_ptrs.push_back(channel.data());
  AllocationCounter counter;
  // Block sizes 1 + (i x 37) mod max_block jump around the whole range from 1 to max_block; for 64
  // they begin 1, 38, 11, 48. Over 400 blocks every history wraps many times.
  for (int i = 0; i < 400; i++)
    model.process(in_ptrs.data(), out_ptrs.data(), 1 + (i * 37) % max_block);
  return counter.count();
}

TEST(WaveNetAllocation, processAllocatesNothingAfterReset)
{
  for (const char* fixture : {"film_everywhere", "condition_model", "post_stack_head", "two_arrays"})
  {
    auto model = nam::get_dsp(wavenet_fixture(fixture).at("model"));
    model->Reset(48000.0, 64);
    EXPECT_EQ(allocations_while_processing(*model, 64), 0u) << fixture;
  }
  auto builtin = nam::get_dsp(read_json("tests/data/wavenet_builtin_shape.nam"));
  builtin->Reset(48000.0, 512);
  EXPECT_EQ(allocations_while_processing(*builtin, 512), 0u);
}

TEST(WaveNetAllocation, slimmableAdoptsAStagedModelWithoutAllocating)
{
  auto& registry = nam::ConfigParserRegistry::instance();
  // The registry is one instance for the whole test program, so the parser is added only when no
  // earlier test has added it.
  if (!registry.has("SlimmableWavenet"))
    registry.registerParser("SlimmableWavenet", nam::slimmable_wavenet::create_config);
  auto model = nam::get_dsp(wavenet_fixture("slimmable").at("model"));
  model->Reset(48000.0, 64);
  dynamic_cast<nam::SlimmableModel&>(*model).SetSlimmableSize(0.0);
  EXPECT_EQ(allocations_while_processing(*model, 64), 0u);
}
} // namespace
