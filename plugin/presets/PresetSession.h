#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

#include "plugin/presets/PresetLibrary.h"

// The preset bar's memory: which preset the sound came from (and whether it has been changed since),
// and the two A/B slots the player flips between. The slot in use is the live sound; the other keeps
// its sound until flipped back. All of it travels in the plug-in's state. Sounds are taken from and
// handed to the owner, which applies them through the ordinary paths (ramps and fades), so a flip or a
// preset change never clicks. Message thread.
class PresetSession
{
public:
  class Owner
  {
  public:
    virtual ~Owner() = default;
    virtual SoundSnapshot captureSound() const = 0;
    // what names the change for the undo history ("Load preset Edge of Break-up", "Switch to B").
    virtual void applySound(const SoundSnapshot& sound, const juce::String& what) = 0;
    virtual const juce::AudioProcessor& getProcessor() const = 0;
  };

  static constexpr const char* stateType = "PRESETS";

  PresetSession(Owner& owner, PresetLibrary library = PresetLibrary());

  PresetLibrary& getLibrary() { return library; }
  const PresetLibrary& getLibrary() const { return library; }

  // The preset the live sound came from: its name ("" before any) and entry key ("" when not in the
  // library, e.g. after it was deleted).
  juce::String getName() const { return live().name; }
  juce::String getKey() const { return live().key; }
  // The entry the live sound came from, if it is still in the library.
  std::optional<PresetLibrary::Entry> getEntry() const;
  // True when the live sound is not the one the preset was loaded or saved with.
  bool isModified() const;

  // Loads a preset and makes it the live sound. Throws PresetFile::Error, with nothing changed.
  void load(const PresetLibrary::Entry& entry);
  void loadFile(const juce::File& file);
  // Loads the preset delta steps away in the library's order (wrapping), skipping those refused.
  // Returns the refusals met on the way ("" when the first one tried loaded).
  juce::String step(int delta);

  // Saves the live sound under its preset's name, where it came from (a player's preset). False when
  // there is no such preset to save over (a factory preset or none): the caller asks for a name.
  bool save();
  // Saves the live sound as a player's preset and makes that the live sound's preset. Throws
  // PresetFile::Error.
  void saveAs(const juce::String& name, const juce::String& group = {});
  // Renames or deletes the live sound's preset (a player's). Throws PresetFile::Error. After a delete
  // the sound stays, with no preset behind it.
  void rename(const juce::String& newName);
  void remove();

  // A/B: 0 or 1. Selecting the other slot keeps the live sound in this one and plays the other's (a
  // copy of this one the first time).
  int getActiveSlot() const { return active; }
  void selectSlot(int slot);
  // The other slot becomes a copy of the live sound, with its preset's name.
  void copyActiveToOther();
  juce::String getSlotName(int slot) const { return slots[(size_t)juce::jlimit(0, 1, slot)].name; }

  // Counts every change of name, slot or modification base, for pollers.
  int getChangeCount() const { return changeCount.load(); }

  // What the session remembers (both slots: names, keys, bases, the kept sound; which one plays), as a
  // value: the undo history puts it back with the sound of a preset load or a flip it undoes.
  struct Memory;
  Memory getMemory() const;
  void setMemory(const Memory& memory);

  // The session as a child of the saved state; invalid (nothing to add) before any preset or flip.
  juce::ValueTree toState() const;
  // Takes a restored state's child; liveSound is the restored sound (the base for "changed since
  // loaded"). A missing or damaged child leaves a session with no preset behind the sound; a damaged
  // inactive slot is dropped.
  void restore(const juce::ValueTree& state, const SoundSnapshot& liveSound);

private:
  struct Slot
  {
    juce::String name, key;
    // The sound as loaded or saved; none when unknown (then the slot counts as changed).
    std::optional<SoundSnapshot> base;
    // The inactive slot's sound; unused for the live one.
    std::optional<SoundSnapshot> sound;
  };

public:
  struct Memory
  {
    std::array<Slot, 2> slots;
    int active = 0;
  };

private:
  const Slot& live() const { return slots[(size_t)active]; }
  Slot& live() { return slots[(size_t)active]; }
  void becomeLive(const PresetFile::Preset& preset, const juce::String& key);
  void changed() { ++changeCount; }

  Owner& owner;
  PresetLibrary library;
  std::array<Slot, 2> slots;
  int active = 0;
  std::atomic<int> changeCount{0};
};
