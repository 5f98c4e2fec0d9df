#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

// Plays the processor from the audio device's callback in the Standalone app, where the framework's
// holder would use its AudioProcessorPlayer (juce_standalone_client.patch makes the swap). That player
// takes its own lock, its MIDI collector's and the processor's callback lock in every callback, and
// prepares or releases the processor while holding its own: the device's audio thread then waits for as
// long as prepareToPlay takes, when the app starts playing and on "Reset to default state".
//
// Here the audio thread takes no lock and never waits. To change what plays, the message thread
// detaches the processor (an atomic pointer), waits for a callback that may still use it to end, then
// releases, prepares and attaches; callbacks in between play silence. The plug-in neither takes nor
// makes MIDI, so none is collected or sent.
//
// Threads: setProcessor, setMidiOutput and the device's start and stop notifications
// (audioDeviceAboutToStart, audioDeviceStopped, never concurrent with its callbacks) on the message
// thread; audioDeviceIOCallbackWithContext on the device's audio thread.
class StandalonePlayer : public juce::AudioIODeviceCallback, public juce::MidiInputCallback
{
public:
  StandalonePlayer() = default;
  ~StandalonePlayer() override;
  StandalonePlayer(const StandalonePlayer&) = delete;
  StandalonePlayer& operator=(const StandalonePlayer&) = delete;

  // Message thread. Plays `processorToPlay` (null: nothing) from a coming callback on, prepared for the
  // running device if there is one; the processor played before is released first. May wait for one
  // callback to end.
  void setProcessor(juce::AudioProcessor* processorToPlay);
  // The plug-in makes no MIDI, so there is nothing to send.
  void setMidiOutput(juce::MidiOutput*) {}

  // Audio thread; lock-free, allocation-free.
  void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                        int numOutputs, int numSamples,
                                        const juce::AudioIODeviceCallbackContext& context) override;
  void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
  void audioDeviceStopped() override;
  // The plug-in takes no MIDI.
  void handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage&) override {}

private:
  struct Channels
  {
    int ins = 0, outs = 0;
  };

  // Message thread. Stops the audio thread from using the processor; returns once no callback does.
  void detach();
  // Message thread, detached. Prepares the processor for the device and hands it to the audio thread,
  // when there are both.
  void prepareAndAttach();
  void release();
  Channels mostSuitableLayout() const;

  // Written by the message thread while detached; read by the audio thread once `playing` is set.
  juce::AudioProcessor* processor = nullptr;
  bool prepared = false;
  double sampleRate = 0.0;
  int blockSize = 0;
  Channels device, processorLayout, defaultLayout;
  // The audio thread's: a pointer per processor channel, and room for the channels the device lacks.
  std::vector<float*> channels;
  juce::AudioBuffer<float> spare;
  juce::MidiBuffer noMidi;

  // The processor the audio thread plays: stored by the message thread, read by the audio thread.
  std::atomic<juce::AudioProcessor*> playing{nullptr};
  // Raised by the audio thread for the length of a callback, around its reading of `playing`.
  std::atomic<bool> inCallback{false};
};
