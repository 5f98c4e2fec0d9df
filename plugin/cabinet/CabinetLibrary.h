#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

#include "plugin/cabinet/ImpulseResponseFile.h"

// The built-in cabinets: impulse responses made by tools/cabinets/make_cabinets.py and embedded in the
// plug-in with their names and character lines (resources/cabinets/cabinets.json). The index is what
// the `cabinet` parameter and saved states hold, so new cabinets go at the end. Any thread.
class CabinetLibrary
{
public:
  struct Entry
  {
    juce::String name, character, file;
  };

  // In index order; read once.
  static const std::vector<Entry>& entries();
  static juce::StringArray names();
  static int count() { return (int)entries().size(); }
  // The index whose name is name (case-insensitive), or -1.
  static int indexOf(const juce::String& name);
  // The cabinet's response as its file holds it (48 kHz, normalised when it was made). Read once per
  // call; throws ImpulseResponseFile::Error should the embedded file be unreadable.
  static std::shared_ptr<const ImpulseResponseFile> load(int index);

  CabinetLibrary() = delete;
};
