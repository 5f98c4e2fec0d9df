#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

#include "plugin/presets/SoundSnapshot.h"

// A preset as a text file a player can read, keep and give away: XML with the preset's name, every
// parameter's value in its own unit, and the player's model and IR files embedded as the saved state
// embeds them. Reading is all or nothing: a file from a newer version, a damaged or foreign one is
// refused whole with its reason, so nothing is ever half applied. Message thread (or any thread that
// owns its processor, as the command line does).
class PresetFile
{
public:
  // The format this version writes and the newest it reads.
  static constexpr int formatVersion = 1;
  static constexpr const char* fileExtension = ".ghpreset";
  static constexpr const char* rootType = "GRAVELHORNPRESET";
  // Two embedded models at their largest, in base64, with room to spare.
  static constexpr juce::int64 maxFileBytes = 160 * 1024 * 1024;

  // One line, starting with the file's (or source's) name.
  class Error : public std::runtime_error
  {
  public:
    using std::runtime_error::runtime_error;
  };

  struct Preset
  {
    juce::String name;
    SoundSnapshot sound;
  };

  // The preset as a tree (root rootType) and as the text of a file.
  static juce::ValueTree toTree(const juce::String& name, const SoundSnapshot& sound);
  static juce::String toText(const juce::String& name, const SoundSnapshot& sound);

  // Reads a preset for processor's parameters. sourceName starts every error (a file's name). A
  // preset without a name takes fallbackName. Parameters the preset does not state take their
  // defaults (presets written before a parameter existed). Throws Error.
  static Preset fromText(const juce::String& sourceName, const char* text, size_t length,
                         const juce::AudioProcessor& processor, const juce::String& fallbackName);
  static Preset fromTree(const juce::String& sourceName, const juce::ValueTree& tree,
                         const juce::AudioProcessor& processor, const juce::String& fallbackName);

  // A file on disk; its name (without extension) is the fallback name. Throws Error.
  static Preset read(const juce::File& file, const juce::AudioProcessor& processor);
  // Writes the file whole or not at all (a temporary file beside it, then moved over it). Throws Error.
  static void write(const juce::File& file, const juce::String& name, const SoundSnapshot& sound);

  PresetFile() = delete;
};
