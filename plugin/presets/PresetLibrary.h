#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

#include "plugin/presets/PresetFile.h"

// Where presets live: the factory presets built into the plug-in (resources/presets, read-only, in the
// order of their table) and the player's own, one file each in a folder of the user's data folder, whose
// sub-folders show as groups. The player's folder is read anew on every listing, so files added or
// removed outside the plug-in show at once. Message thread.
class PresetLibrary
{
public:
  struct Entry
  {
    juce::String name;
    // The factory table's group, or the sub-folder a player's preset sits in ("" at the top).
    juce::String group;
    bool factory = false;
    // A player's preset's file; empty for a factory one.
    juce::File file;
    // A factory preset's line for the menu and the docs.
    juce::String description;

    // A key that finds the entry again in a later listing (the state keeps it).
    juce::String key() const;
    bool operator==(const Entry& other) const { return key() == other.key(); }
  };

  // $XDG_DATA_HOME (or ~/.local/share)/Quenby Sound/GRAVELHORN/Presets.
  static juce::File defaultUserFolder();

  explicit PresetLibrary(juce::File userFolder = defaultUserFolder());

  const juce::File& getUserFolder() const { return userFolder; }

  static const std::vector<Entry>& factoryEntries();
  // The player's presets by group (the top folder's first), then name, in natural order.
  std::vector<Entry> userEntries() const;
  // Factory, then the player's: the order the preset bar's arrows step through.
  std::vector<Entry> allEntries() const;
  // The entry key() names, if it is still there.
  std::optional<Entry> find(const juce::String& key) const;
  // A factory preset by name (any case), or a player's preset by name or "group/name".
  std::optional<Entry> findByName(const juce::String& name) const;

  // Reads a preset. Throws PresetFile::Error.
  PresetFile::Preset load(const Entry& entry, const juce::AudioProcessor& processor) const;

  // Why name cannot name a preset file ("" when it can): empty, too long, a path separator, a
  // leading dot, or characters no file name should hold.
  static juce::String whyNotAName(const juce::String& name);
  // The file a player's preset named name in group would be. Throws PresetFile::Error for a bad name.
  juce::File fileFor(const juce::String& name, const juce::String& group = {}) const;

  // Writes a player's preset, replacing one of the same name in the group. Throws PresetFile::Error.
  Entry save(const juce::String& name, const juce::String& group, const SoundSnapshot& sound) const;
  // Renames a player's preset (its file and the name inside). Refuses a name taken in its group and a
  // factory preset. Throws PresetFile::Error.
  Entry rename(const Entry& entry, const juce::String& newName, const juce::AudioProcessor& processor) const;
  // Moves a player's preset to the desktop's trash (deleted where there is none). Throws
  // PresetFile::Error.
  void remove(const Entry& entry) const;

private:
  juce::File userFolder;
};
