#pragma once

// A value that follows its target along a straight line over a fixed number of samples, so that a knob
// turned while audio runs changes the sound without steps; once there it is the target exactly.
// Lifecycle: prepare (message thread, no audio running), then one audio thread.
template <typename Value>
class ParameterRamp
{
public:
  // Takes the value at once, and later targets over rampLength samples.
  void prepare(int rampLength, Value value)
  {
    length = rampLength < 1 ? 1 : rampLength;
    current = target = value;
    remaining = 0;
  }
  // Audio thread. A new target starts a ramp from where the value is now.
  void setTarget(Value value)
  {
    if (value == target)
      return;
    target = value;
    remaining = length;
    step = (target - current) / (Value)length;
  }
  bool isRamping() const { return remaining > 0; }
  Value getCurrent() const { return current; }
  Value getTarget() const { return target; }
  // Audio thread. The value for the next sample.
  Value next()
  {
    if (remaining > 0)
      current = --remaining == 0 ? target : current + step;
    return current;
  }
  // Audio thread. The value after n samples more.
  Value skip(int n)
  {
    if (n >= remaining)
    {
      remaining = 0;
      current = target;
    }
    else if (n > 0)
    {
      remaining -= n;
      current += step * (Value)n;
    }
    return current;
  }

private:
  Value current{}, target{}, step{};
  int length = 1, remaining = 0;
};
