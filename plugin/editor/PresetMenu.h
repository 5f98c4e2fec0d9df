#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "plugin/presets/PresetSession.h"

// The menu under the preset bar's name: the factory presets in a sub-menu per group, the player's own
// (those at the top of the folder, then a sub-menu per sub-folder), the live one ticked; then what can
// be done with the live preset and the folder. The menu is built on a listing of the library taken as
// it opens, and its preset items are positions in that listing, so a file added meanwhile cannot shift
// what an item loads. Message thread.
class PresetMenu
{
public:
  enum ItemId
  {
    saveId = 1,
    saveAsId,
    renameId,
    deleteId,
    loadFileId,
    openFolderId,
    firstPresetId = 1000 // entries[i] is firstPresetId + i
  };
  static constexpr const char* filePatterns = "*.ghpreset";

  // entries: the library's listing (factory, then the player's) in its order.
  static juce::PopupMenu build(const PresetSession& session, const std::vector<PresetLibrary::Entry>& entries);

  // What the bar calls the live sound: its preset's name; "Default" for the sound a fresh plug-in starts
  // with; "No preset" for a changed sound that no preset stands behind (an older project's).
  static juce::String liveName(const PresetSession& session, bool modified);

  PresetMenu() = delete;
};
