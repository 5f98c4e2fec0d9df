#pragma once

#include <memory>
#include <utility>

#include "nam/dsp.h"

namespace gravelhorn::testing
{
// A model around another that counts the samples it is run on, and gives either the inner model's
// memory or none (unbounded), so that a caller that leaves out known samples never does around it.
class CountingModel : public nam::DSP
{
public:
  CountingModel(std::unique_ptr<nam::DSP> inner, bool tellsMemory)
      : nam::DSP(inner->NumInputChannels(), inner->NumOutputChannels(), inner->GetExpectedSampleRate()),
        inner(std::move(inner)), tellsMemory(tellsMemory)
  {
  }

  void process(double** input, double** output, int n) override
  {
    framesRun += n;
    inner->process(input, output, n);
  }
  long GetMemorySamples() const override
  {
    return tellsMemory ? inner->GetMemorySamples() : kUnboundedMemory;
  }
  int GetPrewarmSamples() override { return inner->GetPrewarmSamples(); }
  void prewarm() override { inner->prewarm(); }
  void Reset(double sampleRate, int maxBufferSize) override
  {
    nam::DSP::SetMaxBufferSize(maxBufferSize);
    inner->Reset(sampleRate, maxBufferSize);
  }
  void SetPrewarmOnReset(bool prewarm) override
  {
    nam::DSP::SetPrewarmOnReset(prewarm);
    inner->SetPrewarmOnReset(prewarm);
  }
  void SetMaxBufferSize(int maxBufferSize) override
  {
    nam::DSP::SetMaxBufferSize(maxBufferSize);
    inner->SetMaxBufferSize(maxBufferSize);
  }

  long framesRun = 0;

private:
  std::unique_ptr<nam::DSP> inner;
  bool tellsMemory;
};
} // namespace gravelhorn::testing
