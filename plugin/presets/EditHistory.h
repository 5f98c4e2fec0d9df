#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <optional>

#include "plugin/presets/PresetSession.h"
#include "plugin/presets/SoundSnapshot.h"

// The player's undo and redo: each knob turn, switch, profile, model file, IR, preset and A/B change is
// one step in a framework undo manager. It lives with the processor, so the history outlasts the editor's
// window.
//
// A parameter step is a gesture: the value at its start and at its end. Host automation comes without
// gestures and is not recorded; changes the history makes itself (an undo, a redo, a whole sound applied)
// are not recorded either, so a preset load is one step, not one per parameter it moves. Gestures that
// follow each other closely on one parameter (scroll-wheel notches, held arrow keys) make one step.
//
// A sound step keeps the whole sound from before the change; the sound after it is taken when the step
// is first undone, because a file is read on a loader thread and is not known when it is asked for. A
// request the loader refuses changes nothing, and its step is dropped before the next undo reaches it.
// A preset load or an A/B flip also puts the preset session's memory back, so the preset bar shows the
// preset the sound came from.
//
// Message thread only. The audio thread never touches it: parameter values are read and set here on the
// message thread, and the listener's value callback (which the host's automation may call on the audio
// thread) does nothing.
class EditHistory : private juce::AudioProcessorParameter::Listener
{
public:
  class Owner
  {
  public:
    virtual ~Owner() = default;
    virtual SoundSnapshot captureSound() const = 0;
    // Applies a sound through the ordinary paths (ramps and fades) without recording it.
    virtual void restoreSound(const SoundSnapshot& sound) = 0;
    // The refusals of players' files so far (pedals and cabinet together), a count that moves with each.
    virtual int countRefusals() const = 0;
    // Waits up to timeoutMs until the files asked for have been read (or refused); true when they have.
    virtual bool finishFileLoads(int timeoutMs) = 0;
  };

  // Gestures on one parameter that begin within this long of the previous one's end join its step.
  static constexpr double joinGesturesMs = 500.0;

  EditHistory(juce::AudioProcessor& processor, Owner& owner, PresetSession& session);
  ~EditHistory() override;

  // A whole sound (a preset, an A/B flip) applied as one step named what.
  void applySound(const SoundSnapshot& sound, const juce::String& what);
  // Runs change (a request to the loaders: a model or IR file, a built-in chosen, a level switch) as one
  // step named what. mayBeRefused: the change asks for a file the loader may refuse, and the step goes when
  // it does. A change that leaves the sound as it was (and cannot be refused) makes no step.
  void recordChange(const juce::String& what, const std::function<void()>& change, bool mayBeRefused);

  bool canUndo();
  bool canRedo();
  bool undo();
  bool redo();
  // The names of the steps an undo and a redo would take back or do again ("" when none).
  juce::String getUndoName();
  juce::String getRedoName();
  void clear();

  // Sends a change message with every step recorded, undone or redone.
  juce::ChangeBroadcaster& getBroadcaster() { return undoManager; }

private:
  class ParameterStep;
  class SoundStep;

  struct OpenGesture
  {
    float before = 0.0f;
    SoundSnapshot sound;
    double startMs = 0.0;
  };

  void parameterValueChanged(int, float) override {}
  void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;
  void gestureEnded(int parameterIndex, const OpenGesture& gesture);

  // Adds a step as a transaction of its own; its first perform does nothing, as its change has happened.
  void add(std::unique_ptr<juce::UndoableAction> step, const juce::String& name);
  // Drops the newest step if it asked for a file that has been refused since.
  void settle();
  void setParameter(int parameterIndex, float normalisedValue);
  void restore(const SoundSnapshot& sound, const std::optional<PresetSession::Memory>& memory);

  juce::AudioProcessor& processor;
  Owner& owner;
  PresetSession& session;
  juce::UndoManager undoManager;
  std::map<int, OpenGesture> openGestures;
  // True while the history itself changes the sound: nothing it causes is recorded.
  bool applying = false;
  // The newest step while nothing has been recorded, undone or redone after it (null otherwise): a
  // parameter step the next gesture may join, or a request that may yet be refused.
  ParameterStep* joinable = nullptr;
  double joinableEndMs = 0.0;
  SoundStep* refusable = nullptr;
  int refusalsBefore = 0;

  JUCE_DECLARE_NON_COPYABLE(EditHistory)
};
