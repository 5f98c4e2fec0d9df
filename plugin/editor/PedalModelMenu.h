#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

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
  // Where a player's file known only by its name and size (one a saved state brought) lies on disk:
  // the most recent of the files with that name and size (the name alone could pick a refused file of
  // that name from another folder); failing that, the most recent of that name that is gone from a
  // folder still there. A default File when there is none (a project from another machine).
  juce::File find(const juce::String& fileName, juce::int64 size) const;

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

// The menu under a pedal's name: the twenty profiles, "Load model file…", the recent files, while a
// model file plays the model files of its folder, the "Normalise level" switch and the current user
// model's details. What the pedal's arrows do. Message thread.
class PedalModelMenu
{
public:
  enum ItemId
  {
    firstProfileId = 1, // profile i is firstProfileId + i
    loadFileId = 100,
    normaliseId = 101,
    firstRecentId = 200, // recent file i is firstRecentId + i
    firstFolderId = 1000 // file i of the playing file's folder is firstFolderId + i
  };
  // A folder's files beyond this many are left out of the menu (the arrows still reach them).
  static constexpr int maxFolderFiles = 500;
  // Files the chooser, drag-and-drop and the folder stepping take.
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

  // Where the model file the pedal plays lies on disk: where it was loaded from, or for a model a saved
  // state brought, the recent file that stands for it (RecentFiles::find). A default File on a built-in
  // profile, when the file's folder is gone, or when no recent file matches (a project from another
  // machine).
  static juce::File playingFile(const MorrowgateAudioProcessor& processor, int pedal, const RecentFiles& recent);
  // The model files of the playing file's folder in name order, as the menu lists them (none on a
  // built-in profile or a file whose place is not known).
  static juce::Array<juce::File> folderFiles(const juce::File& playing);
  // One step of the arrows through the playing file's folder, direction -1 or +1: the next file that
  // reads and builds, loaded at once and put first among the recent files; the reasons of the files
  // passed over are returned (all of them refused: the pedal keeps its file). Nothing when there is no
  // folder to step through: the arrows then step the built-in profiles.
  static std::optional<juce::StringArray> stepFolder(MorrowgateAudioProcessor& processor, int pedal,
                                                     RecentFiles& recent, int direction);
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

// A refusal a name display shows for a few seconds: the loader's, or the reasons of the files the
// arrows passed over, one a line. Message thread.
class ShownRefusal
{
public:
  static constexpr double showMs = 5000.0;

  void show(const juce::String& text, double nowMs);
  // Nothing for no reasons: what is shown stays.
  void show(const juce::StringArray& reasons, double nowMs);
  bool isShown(double nowMs) const { return nowMs < until; }
  const juce::String& getText() const { return text; }

private:
  juce::String text;
  double until = 0.0;
};

// What a pedal's name display shows: the profile name, a user model's name (file name without its
// extension), or for a few seconds after a refusal the error. Message thread; update from a timer.
class PedalNameDisplay
{
public:
  static constexpr double errorShowMs = ShownRefusal::showMs;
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
  // Shows reasons found by the editor itself (the arrows' refusals), one a line, from now on.
  void showRefusals(int pedal, const juce::StringArray& reasons, double nowMs);
  Shown shown(int pedal, int profileIndex, double nowMs) const;

private:
  const MorrowgateAudioProcessor& processor;
  std::array<int, 2> seenErrors{};
  std::array<ShownRefusal, 2> refusals;
  std::array<bool, 2> wasShowingError{};
  std::array<const void*, 2> lastModel{};
};
