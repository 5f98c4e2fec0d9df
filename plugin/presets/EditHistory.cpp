#include "plugin/presets/EditHistory.h"

#include <cmath>

namespace
{
// Values closer than this (normalised) are the same: the host's values round about there.
constexpr float sameValue = 1.0e-6f;

// How long an undo waits for a file still being read before it takes the sound the step leads to.
constexpr int fileWaitMs = 2000;

bool sameFiles(const SoundSnapshot& a, const SoundSnapshot& b)
{
  return SoundSnapshot::sameModel(a.models[0].get(), b.models[0].get()) &&
         SoundSnapshot::sameModel(a.models[1].get(), b.models[1].get()) &&
         SoundSnapshot::sameImpulse(a.cabinetIr.get(), b.cabinetIr.get());
}

double nowMs()
{
  return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

// One parameter, from one value to another (normalised).
class EditHistory::ParameterStep : public juce::UndoableAction
{
public:
  ParameterStep(EditHistory& h, int i, float b, float a) : history(h), index(i), before(b), after(a) {}

  bool perform() override
  {
    // Added after the change was made.
    if (std::exchange(fresh, false))
      return true;
    history.setParameter(index, after);
    return true;
  }
  bool undo() override
  {
    history.setParameter(index, before);
    return true;
  }

  EditHistory& history;
  const int index;
  const float before;
  float after;

private:
  bool fresh = true;
};

// The whole sound, and with a preset load or flip the session's memory too.
class EditHistory::SoundStep : public juce::UndoableAction
{
public:
  // readsFiles: the change asked a loader to read a file, which the sound after it holds once read.
  SoundStep(EditHistory& h, SoundSnapshot b, std::optional<PresetSession::Memory> m, bool readsFiles = false)
      : history(h), before(std::move(b)), memoryBefore(std::move(m)), waitForFiles(readsFiles)
  {
  }

  bool perform() override
  {
    if (std::exchange(fresh, false))
      return true;
    history.restore(*after, memoryAfter);
    return true;
  }
  bool undo() override
  {
    if (dropped)
      return true;
    if (!after)
    {
      // Nothing else has been recorded since the step was (or it would have been undone first), so the
      // sound now is the one the step led to, once the files it asked for are in.
      if (waitForFiles)
        history.owner.finishFileLoads(fileWaitMs);
      after = history.owner.captureSound();
      if (memoryBefore)
        memoryAfter = history.session.getMemory();
    }
    history.restore(before, memoryBefore);
    return true;
  }
  // Files may be large, and a step may hold the last reference to one: fewer of these are kept.
  int getSizeInUnits() override { return 100; }

  // Set when its file was refused: the step is taken out without doing anything.
  bool dropped = false;

private:
  EditHistory& history;
  const SoundSnapshot before;
  const std::optional<PresetSession::Memory> memoryBefore;
  const bool waitForFiles;
  std::optional<SoundSnapshot> after;
  std::optional<PresetSession::Memory> memoryAfter;
  bool fresh = true;
};

EditHistory::EditHistory(juce::AudioProcessor& p, Owner& o, PresetSession& s) : processor(p), owner(o), session(s)
{
  for (auto* parameter : processor.getParameters())
    parameter->addListener(this);
}

EditHistory::~EditHistory()
{
  for (auto* parameter : processor.getParameters())
    parameter->removeListener(this);
}

//==============================================================================
// Recording

void EditHistory::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
  // Hosts send no gestures, but a gesture from another thread would be nobody's to record.
  if (applying || !juce::MessageManager::existsAndIsCurrentThread())
    return;
  auto* parameter = processor.getParameters()[parameterIndex];
  if (parameter == nullptr)
    return;
  if (gestureIsStarting)
  {
    openGestures[parameterIndex] = {parameter->getValue(), owner.captureSound(), nowMs()};
    return;
  }
  const auto open = openGestures.find(parameterIndex);
  if (open == openGestures.end())
    return;
  const auto gesture = std::move(open->second);
  openGestures.erase(open);
  gestureEnded(parameterIndex, gesture);
}

void EditHistory::gestureEnded(int parameterIndex, const OpenGesture& gesture)
{
  auto* parameter = processor.getParameters()[parameterIndex];
  const float after = parameter->getValue();
  if (std::abs(after - gesture.before) < sameValue)
    return;
  settle();
  const auto name = parameter->getName(64);
  // A selector moved while the player's file played puts its pedal or cabinet on the built-ins: undoing
  // it must bring the file back, not only the selector.
  if (!sameFiles(gesture.sound, owner.captureSound()))
  {
    add(std::make_unique<SoundStep>(*this, gesture.sound, std::nullopt), name);
    return;
  }
  const double now = nowMs();
  if (joinable != nullptr && joinable->index == parameterIndex && gesture.startMs - joinableEndMs < joinGesturesMs)
  {
    joinable->after = after;
    joinableEndMs = now;
    // Turned back to where the step began: nothing left to undo.
    if (std::abs(after - joinable->before) < sameValue)
    {
      const juce::ScopedValueSetter<bool> quiet(applying, true);
      undoManager.undoCurrentTransactionOnly();
      joinable = nullptr;
    }
    return;
  }
  auto step = std::make_unique<ParameterStep>(*this, parameterIndex, gesture.before, after);
  auto* added = step.get();
  add(std::move(step), name);
  joinable = added;
  joinableEndMs = now;
}

void EditHistory::applySound(const SoundSnapshot& sound, const juce::String& what)
{
  if (applying)
  {
    owner.restoreSound(sound);
    return;
  }
  settle();
  auto before = owner.captureSound();
  auto memory = session.getMemory();
  restore(sound, std::nullopt);
  add(std::make_unique<SoundStep>(*this, std::move(before), std::move(memory)), what);
}

void EditHistory::recordChange(const juce::String& what, const std::function<void()>& change, bool mayBeRefused)
{
  if (applying)
  {
    change();
    return;
  }
  settle();
  auto before = owner.captureSound();
  const int refusals = owner.countRefusals();
  {
    const juce::ScopedValueSetter<bool> quiet(applying, true);
    change();
  }
  if (!mayBeRefused && owner.captureSound().soundsLike(before, processor))
    return;
  auto step = std::make_unique<SoundStep>(*this, std::move(before), std::nullopt, mayBeRefused);
  auto* added = step.get();
  add(std::move(step), what);
  if (mayBeRefused)
  {
    refusable = added;
    refusalsBefore = refusals;
  }
}

void EditHistory::add(std::unique_ptr<juce::UndoableAction> step, const juce::String& name)
{
  joinable = nullptr;
  refusable = nullptr;
  undoManager.beginNewTransaction(name);
  undoManager.perform(step.release());
}

void EditHistory::settle()
{
  if (refusable == nullptr || owner.countRefusals() == refusalsBefore)
    return;
  // Still the newest transaction: taking it back also leaves the redo list as it was before it.
  refusable->dropped = true;
  refusable = nullptr;
  undoManager.undoCurrentTransactionOnly();
}

//==============================================================================
// Undo and redo

bool EditHistory::canUndo()
{
  settle();
  return undoManager.canUndo();
}

bool EditHistory::canRedo()
{
  settle();
  return undoManager.canRedo();
}

bool EditHistory::undo()
{
  settle();
  joinable = nullptr;
  refusable = nullptr;
  return undoManager.undo();
}

bool EditHistory::redo()
{
  settle();
  joinable = nullptr;
  refusable = nullptr;
  return undoManager.redo();
}

juce::String EditHistory::getUndoName()
{
  settle();
  return undoManager.canUndo() ? undoManager.getUndoDescription() : juce::String();
}

juce::String EditHistory::getRedoName()
{
  settle();
  return undoManager.canRedo() ? undoManager.getRedoDescription() : juce::String();
}

void EditHistory::clear()
{
  joinable = nullptr;
  refusable = nullptr;
  openGestures.clear();
  undoManager.clearUndoHistory();
}

void EditHistory::setParameter(int parameterIndex, float normalisedValue)
{
  auto* parameter = processor.getParameters()[parameterIndex];
  if (parameter == nullptr)
    return;
  const juce::ScopedValueSetter<bool> quiet(applying, true);
  // In a gesture of its own, so that hosts take it as the player's change.
  parameter->beginChangeGesture();
  parameter->setValueNotifyingHost(normalisedValue);
  parameter->endChangeGesture();
}

void EditHistory::restore(const SoundSnapshot& sound, const std::optional<PresetSession::Memory>& memory)
{
  const juce::ScopedValueSetter<bool> quiet(applying, true);
  owner.restoreSound(sound);
  if (memory)
    session.setMemory(*memory);
}
