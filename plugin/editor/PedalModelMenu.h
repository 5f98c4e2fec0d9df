#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class MorrowgateAudioProcessor;

// The player's files of one kind (model files, IR files) loaded last, most recent first, and the folder
// the file chooser opens in, kept across sessions under the kind's own keys in the player's settings
// file. Several lists (and several plug-in instances) share that file, so each reads it afresh before
// it looks or changes anything, and writes back only its own keys. Message thread.
class RecentFiles
{
public:
  static constexpr int maxFiles = 8;

  // listKey, folderKey: the kind's keys in the settings file.
  RecentFiles(const char* listKey, const char* folderKey, const juce::File& settingsFile);
  // Puts a file first (once), drops the oldest beyond maxFiles, remembers its folder, and saves.
  void add(const juce::File& file);
  juce::Array<juce::File> getFiles() const;
  // The folder of the file loaded last while it still exists, else the home folder.
  juce::File getLastFolder() const;

  // The settings file in the platform's place for user settings ("Quenby Sound/GRAVELHORN.settings").
  static juce::File defaultSettingsFile();

private:
  const char *listKey, *folderKey;
  mutable juce::PropertiesFile properties;
};

// The pedals' model files.
class RecentModelFiles : public RecentFiles
{
public:
  explicit RecentModelFiles(const juce::File& settingsFile = defaultSettingsFile())
      : RecentFiles("recentModelFiles", "lastModelFolder", settingsFile)
  {
  }
};

// The cabinet's IR files: a list apart from the model files.
class RecentImpulseFiles : public RecentFiles
{
public:
  explicit RecentImpulseFiles(const juce::File& settingsFile = defaultSettingsFile())
      : RecentFiles("recentImpulseFiles", "lastImpulseFolder", settingsFile)
  {
  }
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
                               const RecentFiles& recent);
  // Carries out a chosen item. loadFileId calls chooseFile; 0 (dismissed) and unknown ids do nothing.
  static void perform(int itemId, MorrowgateAudioProcessor& processor, int pedal, RecentFiles& recent,
                      const std::function<void()>& chooseFile);
  // Loads a file into a pedal and puts it first among the recent files.
  static void loadFile(MorrowgateAudioProcessor& processor, int pedal, RecentFiles& recent,
                       const juce::File& file);
};

// A selector whose popup is a menu of its own instead of the plain list of choices, one item of which
// opens a file chooser in the last folder its recent files used. The subclass builds the menu, carries
// out its items and loads the chosen file.
class PlayerFileSelector : public juce::ComboBox
{
public:
  PlayerFileSelector(RecentFiles& recent, juce::String chooserTitle, juce::String filePatterns);
  ~PlayerFileSelector() override;
  void showPopup() override;
  void openFileChooser();

protected:
  virtual juce::PopupMenu buildMenu() const = 0;
  // result is 0 when the menu was dismissed.
  virtual void perform(int result) = 0;
  virtual void loadFile(const juce::File& file) = 0;

  RecentFiles& recent;

private:
  const juce::String chooserTitle, filePatterns;
  std::unique_ptr<juce::FileChooser> chooser;
};

// A pedal's profile selector: its popup is the PedalModelMenu, and "Load model file…" opens a file
// chooser in the last folder used.
class PedalModelSelector : public PlayerFileSelector
{
public:
  PedalModelSelector(MorrowgateAudioProcessor& processor, int pedal, RecentModelFiles& recent);

private:
  juce::PopupMenu buildMenu() const override;
  void perform(int result) override;
  void loadFile(const juce::File& file) override;

  MorrowgateAudioProcessor& processor;
  const int pedal;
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
