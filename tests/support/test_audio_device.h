#pragma once

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <utility>
#include <vector>

namespace gravelhorn::testing
{
// An audio device whose callbacks the test makes: an AudioDeviceManager opens and starts it like any
// other (on Linux the manager would pick ALSA, which a build machine may lack), and the test then calls
// process() from the thread it wants to play the device's audio thread. Stereo in and out, one rate
// and one block size, given at construction of its type.
class TestAudioDevice : public juce::AudioIODevice
{
public:
  TestAudioDevice(double rate, int block) : AudioIODevice("Test", "Test"), rate(rate), block(block) {}
  ~TestAudioDevice() override { close(); }

  // One device callback of a block: `inputs` and `outputs` hold one channel of `block` samples each.
  void process(const float* const* inputs, float* const* outputs)
  {
    if (callback != nullptr)
      callback->audioDeviceIOCallbackWithContext(inputs, 2, outputs, 2, block, {});
  }

  juce::StringArray getOutputChannelNames() override { return {"Left", "Right"}; }
  juce::StringArray getInputChannelNames() override { return {"Left", "Right"}; }
  juce::Array<double> getAvailableSampleRates() override { return {rate}; }
  juce::Array<int> getAvailableBufferSizes() override { return {block}; }
  int getDefaultBufferSize() override { return block; }
  juce::String open(const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
  {
    activeInputs = inputs;
    activeOutputs = outputs;
    opened = true;
    return {};
  }
  void close() override
  {
    stop();
    opened = false;
  }
  bool isOpen() override { return opened; }
  void start(juce::AudioIODeviceCallback* newCallback) override
  {
    if (newCallback != nullptr)
      newCallback->audioDeviceAboutToStart(this);
    callback = newCallback;
  }
  void stop() override
  {
    if (auto* old = std::exchange(callback, nullptr))
      old->audioDeviceStopped();
  }
  bool isPlaying() override { return callback != nullptr; }
  juce::String getLastError() override { return {}; }
  int getCurrentBufferSizeSamples() override { return block; }
  double getCurrentSampleRate() override { return rate; }
  int getCurrentBitDepth() override { return 32; }
  juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
  juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
  int getOutputLatencyInSamples() override { return 0; }
  int getInputLatencyInSamples() override { return 0; }

private:
  const double rate;
  const int block;
  juce::BigInteger activeInputs, activeOutputs;
  bool opened = false;
  juce::AudioIODeviceCallback* callback = nullptr;
};

// The type an AudioDeviceManager knows the test device by: one device, "Test".
class TestAudioDeviceType : public juce::AudioIODeviceType
{
public:
  TestAudioDeviceType(double rate, int block) : AudioIODeviceType("Test"), rate(rate), block(block) {}

  void scanForDevices() override {}
  juce::StringArray getDeviceNames(bool) const override { return {"Test"}; }
  int getDefaultDeviceIndex(bool) const override { return 0; }
  int getIndexOfDevice(juce::AudioIODevice* device, bool) const override
  {
    return device != nullptr ? 0 : -1;
  }
  bool hasSeparateInputsAndOutputs() const override { return false; }
  juce::AudioIODevice* createDevice(const juce::String&, const juce::String&) override
  {
    return new TestAudioDevice(rate, block);
  }

private:
  const double rate;
  const int block;
};

// Opens the test device, stereo in and out, in `manager` and returns it (null, with a test failure, if
// the manager would not open it).
inline TestAudioDevice* openTestAudioDevice(juce::AudioDeviceManager& manager, double rate, int block)
{
  manager.addAudioDeviceType(std::make_unique<TestAudioDeviceType>(rate, block));
  manager.setCurrentAudioDeviceType("Test", true);
  juce::AudioDeviceManager::AudioDeviceSetup setup;
  setup.inputDeviceName = setup.outputDeviceName = "Test";
  setup.sampleRate = rate;
  setup.bufferSize = block;
  setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
  const auto error = manager.setAudioDeviceSetup(setup, true);
  auto* device = dynamic_cast<TestAudioDevice*>(manager.getCurrentAudioDevice());
  if (device == nullptr || !device->isPlaying())
    ADD_FAILURE() << "the test audio device did not open: " << error;
  return device != nullptr && device->isPlaying() ? device : nullptr;
}
} // namespace gravelhorn::testing
