#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class MorrowgateAudioProcessor;

// The model files loaded last, most recent first, and the folder the file chooser opens in, kept across
// sessions in the player's settings file. Message thread.
class RecentModelFiles
{
public:
  static constexpr int maxFiles = 8;

  explicit RecentModelFiles(const juce::File& settingsFile = defaultSettingsFile());
  // Puts a file first (once), drops the oldest beyond maxFiles, remembers its folder, and saves.
  void add(const juce::File& file);
  juce::Array<juce::File> getFiles() const;
  // The folder of the file loaded last while it still exists, else the home folder.
  juce::File getLastFolder() const;

  // The settings file in the platform's place for user settings ("Quenby Sound/GRAVELHORN.settings").
  static juce::File defaultSettingsFile();

private:
  juce::PropertiesFile properties;
};

// The menu under a pedal's name: the twenty profiles, "Load model file…", the recent files, the
// "Normalise level" switch and the current user model's details. Message thread.
class PedalModelMenu
{
public:
  enum ItemId
  {
    firstProfileId = 1, // profile i is firstProfileId + i
    loadFileId = 100,
    normaliseId = 101,
    firstRecentId = 200 // recent file i is firstRecentId + i
  };
  // Files the chooser and drag-and-drop take.
  static constexpr const char* filePatterns = "*.nam;*.json";
  static bool isModelFileName(const juce::String& path);

  static juce::PopupMenu build(const MorrowgateAudioProcessor& processor, int pedal,
                               const RecentModelFiles& recent);
  // Carries out a chosen item. loadFileId calls chooseFile; 0 (dismissed) and unknown ids do nothing.
  static void perform(int itemId, MorrowgateAudioProcessor& processor, int pedal, RecentModelFiles& recent,
                      const std::function<void()>& chooseFile);
  // Loads a file into a pedal and puts it first among the recent files.
  static void loadFile(MorrowgateAudioProcessor& processor, int pedal, RecentModelFiles& recent,
                       const juce::File& file);
};

// A pedal's profile selector: its popup is the PedalModelMenu instead of the plain list of choices,
// and "Load model file…" opens a file chooser in the last folder used.
class PedalModelSelector : public juce::ComboBox
{
public:
  PedalModelSelector(MorrowgateAudioProcessor& processor, int pedal, RecentModelFiles& recent);
  ~PedalModelSelector() override;
  void showPopup() override;
  void openFileChooser();

private:
  MorrowgateAudioProcessor& processor;
  const int pedal;
  RecentModelFiles& recent;
  std::unique_ptr<juce::FileChooser> chooser;
};

// What a pedal's name display shows: the profile name, a user model's name (file name without its
// extension), or for a few seconds after a refusal the error. Message thread; update from a timer.
class PedalNameDisplay
{
public:
  static constexpr double errorShowMs = 5000.0;
  enum class Kind
  {
    profile,
    userModel,
    error
  };
  struct Shown
  {
    juce::String text;
    Kind kind;
  };

  // Errors reported before the display exists are not shown.
  explicit PedalNameDisplay(const MorrowgateAudioProcessor& processor);
  // Takes new errors; true when what is shown may have changed.
  bool update(double nowMs);
  Shown shown(int pedal, int profileIndex, double nowMs) const;

private:
  const MorrowgateAudioProcessor& processor;
  std::array<int, 2> seenErrors{};
  std::array<juce::String, 2> errors;
  std::array<double, 2> errorUntil{};
  std::array<bool, 2> wasShowingError{};
  std::array<const void*, 2> lastModel{};
};
