#include "plugin/framework/StandalonePlayer.h"

#include <algorithm>
#include <cstring>
#include <thread>

StandalonePlayer::~StandalonePlayer()
{
  setProcessor(nullptr);
}

void StandalonePlayer::setProcessor(juce::AudioProcessor* processorToPlay)
{
  if (processorToPlay == processor)
    return;
  detach();
  release();
  processor = processorToPlay;
  if (processor != nullptr)
    defaultLayout = {processor->getBusesLayout().getNumChannels(true, 0),
                     processor->getBusesLayout().getNumChannels(false, 0)};
  prepareAndAttach();
}

void StandalonePlayer::audioDeviceAboutToStart(juce::AudioIODevice* newDevice)
{
  detach();
  release();
  sampleRate = newDevice->getCurrentSampleRate();
  blockSize = newDevice->getCurrentBufferSizeSamples();
  device = {newDevice->getActiveInputChannels().countNumberOfSetBits(),
            newDevice->getActiveOutputChannels().countNumberOfSetBits()};
  prepareAndAttach();
}

void StandalonePlayer::audioDeviceStopped()
{
  detach();
  release();
  sampleRate = 0.0;
  blockSize = 0;
}

void StandalonePlayer::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs,
                                                        float* const* outputs, int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
  // Raised before `playing` is read: a message thread that has cleared `playing` and then sees this
  // lowered knows that no callback holds the processor.
  inCallback.store(true);
  auto* const current = playing.load();
  int played = 0;
  if (current != nullptr && numSamples <= blockSize && !current->isSuspended())
  {
    // The processor works in place: on the device's outputs as far as both have them, on spare channels
    // beyond. A device with fewer inputs than the processor repeats them, as the
    // framework's player does; one with none gives silence.
    const int total = (int)channels.size();
    const int outs = std::min(processorLayout.outs, numOutputs);
    for (int c = 0; c < total; ++c)
    {
      float* const channel = c < outs ? outputs[c] : spare.getWritePointer(c);
      channels[(size_t)c] = channel;
      const float* const source = c < processorLayout.ins && numInputs > 0 ? inputs[c % numInputs] : nullptr;
      if (source == nullptr)
        std::fill(channel, channel + numSamples, 0.0f);
      else if (source != channel)
        std::memcpy(channel, source, sizeof(float) * (size_t)numSamples);
    }
    juce::AudioBuffer<float> buffer(channels.data(), total, numSamples);
    current->processBlock(buffer, noMidi);
    noMidi.clear();
    played = outs;
  }
  inCallback.store(false, std::memory_order_release);

  for (int c = played; c < numOutputs; ++c)
    std::fill(outputs[c], outputs[c] + numSamples, 0.0f);
}

void StandalonePlayer::detach()
{
  playing.store(nullptr);
  while (inCallback.load())
    std::this_thread::yield();
}

void StandalonePlayer::release()
{
  if (prepared)
    processor->releaseResources();
  prepared = false;
}

void StandalonePlayer::prepareAndAttach()
{
  if (processor == nullptr || sampleRate <= 0.0 || blockSize <= 0)
    return;
  processorLayout = mostSuitableLayout();
  processor->setPlayConfigDetails(processorLayout.ins, processorLayout.outs, sampleRate, blockSize);
  processor->setProcessingPrecision(juce::AudioProcessor::singlePrecision);
  processor->prepareToPlay(sampleRate, blockSize);
  prepared = true;

  const int total = std::max(processorLayout.ins, processorLayout.outs);
  channels.assign((size_t)total, nullptr);
  spare.setSize(total, blockSize);
  playing.store(processor);
}

StandalonePlayer::Channels StandalonePlayer::mostSuitableLayout() const
{
  // The device's own layout first; a device with one input or none may feed a processor whose inputs
  // are as it was made or as many as the device's outputs.
  std::vector<Channels> layouts{device};
  if (device.ins <= 1)
  {
    layouts.push_back({defaultLayout.ins, device.outs});
    layouts.push_back({device.outs, device.outs});
  }
  for (const auto& layout : layouts)
  {
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(juce::AudioChannelSet::canonicalChannelSet(layout.ins));
    buses.outputBuses.add(juce::AudioChannelSet::canonicalChannelSet(layout.outs));
    if (processor->checkBusesLayoutSupported(buses))
      return layout;
  }
  return layouts.front();
}
