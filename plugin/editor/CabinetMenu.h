#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "plugin/editor/PedalModelMenu.h"
#include "plugin/files/FolderStepper.h"

class MorrowgateAudioProcessor;

// The menu under the cabinet's name and what the cabinet's arrows do. The menu holds the built-in
// cabinets, "Load IR file…", the recent IR files, the "Normalise IR level" switch and, while a player's
// file plays, its details. The arrows step through the built-ins; while a player's file plays whose
// place on disk is known, through the audio files of its folder instead. Message thread.
class CabinetMenu
{
public:
  enum ItemId
  {
    firstCabinetId = 1, // built-in i is firstCabinetId + i
    loadFileId = 100,
    normaliseId = 101,
    firstRecentId = 200 // recent file i is firstRecentId + i
  };
  // The files the chooser, drag-and-drop and the folder stepping take.
  static constexpr const char* filePatterns = "*.wav;*.wave;*.aif;*.aiff;*.aifc;*.flac";
  static juce::StringArray fileExtensions();
  static bool isImpulseFileName(const juce::String& path);
  // The built-in the `cabinet` parameter holds.
  static int selectedCabinet(const MorrowgateAudioProcessor& processor);

  static juce::PopupMenu build(const MorrowgateAudioProcessor& processor, const RecentFiles& recent);
  // Carries out a chosen item. loadFileId calls chooseFile; 0 (dismissed) and unknown ids do nothing.
  static void perform(int itemId, MorrowgateAudioProcessor& processor, RecentFiles& recent,
                      const std::function<void()>& chooseFile);
  // Loads a file into the cabinet (read on the loader thread) and puts it first among the recent files.
  static void loadFile(MorrowgateAudioProcessor& processor, RecentFiles& recent, const juce::File& file);

  // Where the player's file that plays lies on disk: the recent file of its name and size (RecentFiles::
  // find). A default File on a built-in, or when no such file is there (a project from another machine).
  static juce::File playingFile(const MorrowgateAudioProcessor& processor, const RecentFiles& recent);
  // One step of the arrows, direction -1 or +1. On a player's file whose place is known: the next file
  // of its folder the IR reader takes, loaded at once; the reasons of the files passed over are
  // returned (all of them refused: the cabinet keeps its file). Otherwise the next built-in, wrapping.
  static juce::StringArray step(MorrowgateAudioProcessor& processor, RecentFiles& recent, int direction);
};

// The cabinet's selector: its popup is the CabinetMenu.
class CabinetSelector : public PlayerFileSelector
{
public:
  CabinetSelector(MorrowgateAudioProcessor& processor, RecentImpulseFiles& recent);

private:
  juce::PopupMenu buildMenu() const override;
  void perform(int result) override;
  void loadFile(const juce::File& file) override;

  MorrowgateAudioProcessor& processor;
};

// What the cabinet's name display shows: the built-in's name, a player's file's name (without its
// extension), or for a few seconds after a refusal (the loader's, or the arrows' passing over files)
// the reasons. Message thread; update from a timer.
class CabinetNameDisplay
{
public:
  static constexpr double errorShowMs = PedalNameDisplay::errorShowMs;

  // Refusals reported before the display exists are not shown.
  explicit CabinetNameDisplay(const MorrowgateAudioProcessor& processor);
  // Takes a new refusal of the loader's; true when what is shown may have changed.
  bool update(double nowMs);
  // Shows reasons found by the editor itself, one a line, from now on.
  void showRefusals(const juce::StringArray& reasons, double nowMs);
  PedalNameDisplay::Shown shown(double nowMs) const;

private:
  const MorrowgateAudioProcessor& processor;
  int seenErrors = 0;
  ShownRefusal refusal;
  bool wasShowingError = false;
  const void* lastFile = nullptr;
};
