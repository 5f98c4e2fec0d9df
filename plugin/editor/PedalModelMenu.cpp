/*
 * Drives each pedal's model menu and the pieces around it. RecentFiles keeps a list of model file
 * paths, most recent first, and the last folder used, in one shared settings file. PedalModelMenu
 * builds the popup from the built-in profiles, the recent list and the files in the playing
 * model's folder, and maps a chosen item ID back to an action. PlayerFileSelector shows that menu
 * and a file chooser asynchronously, and PedalModelSelector ties both to one pedal.
 * PedalNameDisplay polls the processor's error counts and chooses what to show: a refusal message,
 * the user model's name or the profile name.
 */
#include "plugin/editor/PedalModelMenu.h"

#include "plugin/PluginProcessor.h"
#include "plugin/files/FolderStepper.h"
#include "plugin/files/PlayerFile.h"

namespace
{
// Every RecentFiles built from these options uses the same settings file. A negative save delay
// means nothing is written until saveIfNeeded is called.
juce::PropertiesFile::Options settingsOptions()
{
  juce::PropertiesFile::Options options;
  options.applicationName = "GRAVELHORN";
#if JUCE_LINUX || JUCE_BSD
  options.folderName = ".config/Quenby Sound"; // the framework puts folderName in the home folder here
#else
  options.folderName = "Quenby Sound";
#endif
  options.filenameSuffix = ".settings";
  options.osxLibrarySubFolder = "Application Support";
  options.storageFormat = juce::PropertiesFile::storeAsXML;
  options.millisecondsBeforeSaving = -1;
  return options;
}

} // namespace

RecentFiles::RecentFiles(const char* list, const char* folder, const juce::File& settingsFile)
    : listKey(list), folderKey(folder), properties(settingsFile, settingsOptions())
{
}

juce::File RecentFiles::defaultSettingsFile()
{
  return settingsOptions().getDefaultFile();
}

void RecentFiles::add(const juce::File& file)
{
  // Another list or instance may have saved since this one read: its keys must survive the save.
  properties.reload();
  // Example: list [b, a, c] plus a gives [a, b, c]. Removing the old entry first keeps each path
  // once, and entries beyond maxFiles are dropped from the end.
  juce::StringArray paths = juce::StringArray::fromLines(properties.getValue(listKey));
  paths.removeEmptyStrings();
  paths.removeString(file.getFullPathName());
  paths.insert(0, file.getFullPathName());
  while (paths.size() > maxFiles)
    paths.remove(paths.size() - 1);
  properties.setValue(listKey, paths.joinIntoString("\n"));
  // The folder of the latest file is where the next chooser opens.
  properties.setValue(folderKey, file.getParentDirectory().getFullPathName());
  properties.saveIfNeeded();
}

juce::Array<juce::File> RecentFiles::getFiles() const
{
  // Rereads first, so entries saved by other instances show up.
  properties.reload();
  juce::Array<juce::File> files;
  for (const auto& path : juce::StringArray::fromLines(properties.getValue(listKey)))
    if (juce::File::isAbsolutePath(path) && files.size() < maxFiles)
      files.add(juce::File(path));
  return files;
}

juce::File RecentFiles::getLastFolder() const
{
  properties.reload();
  const auto path = properties.getValue(folderKey);
  if (juce::File::isAbsolutePath(path) && juce::File(path).isDirectory())
    return juce::File(path);
  // Not the documents folder: it need not exist here, and a chooser given a missing folder takes its
  // name for a file name to type.
  return juce::File::getSpecialLocation(juce::File::userHomeDirectory);
}

juce::File RecentFiles::find(const juce::String& fileName, juce::int64 size) const
{
  // The first pass needs both the name and the byte size to match an existing file, so a different
  // file with the same name is not taken for the model.
  const auto files = getFiles();
  for (const auto& file : files)
    if (file.getFileName() == fileName && file.existsAsFile() && file.getSize() == size)
      return file;
  // Gone from its folder (moved, renamed): its name still places it among the folder's files.
  for (const auto& file : files)
    if (file.getFileName() == fileName && !file.exists() && file.getParentDirectory().isDirectory())
      return file;
  // Returns an empty File when no recent entry fits; callers compare the result with juce::File().
  return {};
}

bool PedalModelMenu::isModelFileName(const juce::String& path)
{
  return PlayerFile::matches(path, filePatterns);
}

juce::PopupMenu PedalModelMenu::build(const MorrowgateAudioProcessor& processor, int pedal,
                                      const RecentFiles& recent)
{
  const auto model = processor.getPedalUserModel(pedal);
  const auto* raw = processor.parameters.getRawParameterValue(pedal == 0 ? "pedalAProfile" : "pedalBProfile");
  // The profile parameter holds an index as a float, so adding 0.5 and truncating rounds it (1.9
  // gives 2). -1 when the parameter is missing, which ticks no profile.
  const int current = raw != nullptr ? (int)(raw->load() + 0.5f) : -1;

  juce::PopupMenu menu;
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  for (int i = 0; i < names.size(); ++i)
    menu.addItem(firstProfileId + i, names[i], true, model == nullptr && i == current);
  menu.addSeparator();
  menu.addItem(loadFileId, juce::String::fromUTF8("Load model file\xe2\x80\xa6"));
  const auto files = recent.getFiles();
  if (!files.isEmpty())
  {
    menu.addSectionHeader("Recent model files");
    for (int i = 0; i < files.size(); ++i)
      menu.addItem(firstRecentId + i, files[i].getFileName(), files[i].existsAsFile(),
                   model != nullptr && files[i].getFileName() == model->getFileName());
  }
  const auto playing = playingFile(processor, pedal, recent);
  const auto inFolder = folderFiles(playing);
  if (!inFolder.isEmpty())
  {
    menu.addSectionHeader("Model files in " + playing.getParentDirectory().getFileName());
    // Capped at maxFolderFiles so the IDs stay inside their block.
    for (int i = 0; i < juce::jmin(inFolder.size(), (int)maxFolderFiles); ++i)
      menu.addItem(firstFolderId + i, inFolder[i].getFileName(), true, inFolder[i] == playing);
  }
  if (model != nullptr)
  {
    menu.addSeparator();
    // Enabled only when the model carries a loudness value; the tick shows the current setting.
    menu.addItem(normaliseId, "Normalise level", model->getLoudnessDb().has_value(),
                 processor.getNormaliseLevel(pedal));
    menu.addSectionHeader("Current model");
    for (const auto& line : model->describe())
      menu.addItem(juce::PopupMenu::Item(line).setEnabled(false));
  }
  return menu;
}

void PedalModelMenu::perform(int itemId, MorrowgateAudioProcessor& processor, int pedal,
                             RecentFiles& recent, const std::function<void()>& chooseFile)
{
  const int profiles = MorrowgateAudioProcessor::getProfileNames().size();
  // Each block of IDs maps back by offset. For example, firstProfileId + 2 selects profile 2.
  if (itemId >= firstProfileId && itemId < firstProfileId + profiles)
    processor.selectBuiltInProfile(pedal, itemId - firstProfileId);
  else if (itemId == loadFileId && chooseFile)
    chooseFile();
  else if (itemId == normaliseId)
    processor.setNormaliseLevel(pedal, !processor.getNormaliseLevel(pedal));
  else if (itemId >= firstRecentId && itemId < firstRecentId + RecentFiles::maxFiles)
  {
    const auto files = recent.getFiles();
    // The list is reread and may have shrunk since the menu was built; an index past its end does
    // nothing.
    if (juce::isPositiveAndBelow(itemId - firstRecentId, files.size()))
      loadFile(processor, pedal, recent, files[itemId - firstRecentId]);
  }
  else if (itemId >= firstFolderId && itemId < firstFolderId + maxFolderFiles)
  {
    // The folder is listed again at choice time, and an index past the current list does nothing.
    const auto files = folderFiles(playingFile(processor, pedal, recent));
    if (juce::isPositiveAndBelow(itemId - firstFolderId, files.size()))
      loadFile(processor, pedal, recent, files[itemId - firstFolderId]);
  }
}

void PedalModelMenu::loadFile(MorrowgateAudioProcessor& processor, int pedal, RecentFiles& recent,
                              const juce::File& file)
{
  processor.loadUserModel(pedal, file);
  // Each file loaded through the menu moves to the top of the recent list and sets the folder the
  // chooser opens in.
  recent.add(file);
}

juce::File PedalModelMenu::playingFile(const MorrowgateAudioProcessor& processor, int pedal,
                                       const RecentFiles& recent)
{
  auto file = processor.getPedalUserModelFile(pedal);
  // When the processor reports no file, the requested model's name and original size are looked up
  // in the recent list.
  if (file == juce::File())
  {
    const auto model = processor.getRequestedPedalUserModel(pedal);
    if (model == nullptr)
      return {};
    file = recent.find(model->getFileName(), (juce::int64)model->getOriginalSize());
  }
  // A file whose folder is missing gives an empty File, which means no folder section and no
  // stepping.
  return file.getParentDirectory().isDirectory() ? file : juce::File();
}

juce::Array<juce::File> PedalModelMenu::folderFiles(const juce::File& playing)
{
  if (playing == juce::File())
    return {};
  // Lists the playing file's folder, keeping only the extensions taken from filePatterns.
  return FolderStepper(PlayerFile::extensionsOf(filePatterns), nullptr).list(playing.getParentDirectory());
}

std::optional<juce::StringArray> PedalModelMenu::stepFolder(MorrowgateAudioProcessor& processor, int pedal,
                                                            RecentFiles& recent, int direction)
{
  const auto current = playingFile(processor, pedal, recent);
  // Without a playing file there is nowhere to step from, so no refusals are returned.
  if (current == juce::File())
    return std::nullopt;
  // Built as well as read: a file whose network does not build would be refused by the loader after
  // the step, and the next step from the file still playing would land on it again.
  const auto next = FolderStepper::stepReading<UserModelFile>(
      PlayerFile::extensionsOf(filePatterns), current, direction,
      [](const juce::File& file)
      {
        auto model = UserModelFile::fromFile(file);
        model->buildPedalNetwork();
        return model;
      });
  // When nothing was read, nothing is loaded; the stepper's refusals are returned either way.
  if (next.read != nullptr)
  {
    // Loads the model already read and built during the step, together with its file.
    processor.loadUserModel(pedal, next.read, next.file);
    recent.add(next.file);
  }
  return next.refusals;
}

PlayerFileSelector::PlayerFileSelector(RecentFiles& files, juce::String title, juce::String patterns)
    : recent(files), chooserTitle(std::move(title)), filePatterns(std::move(patterns))
{
}

PlayerFileSelector::~PlayerFileSelector() = default;

void PlayerFileSelector::showPopup()
{
  // The menu's callback can run after this selector is deleted. The SafePointer is null then, and
  // the callback returns.
  juce::Component::SafePointer<PlayerFileSelector> self(this);
  buildMenu().showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                            [self](int result)
                            {
                              if (self == nullptr)
                                return;
                              // The framework's own popup clears its "menu showing" mark this way; until
                              // it is cleared, every later click on the name is taken as one on an open
                              // menu.
                              self->hidePopup();
                              self->perform(result);
                            });
}

void PlayerFileSelector::openFileChooser()
{
  // Kept as a member because launchAsync returns at once and the chooser must stay alive until its
  // callback runs.
  chooser = std::make_unique<juce::FileChooser>(chooserTitle, recent.getLastFolder(), filePatterns);
  juce::Component::SafePointer<PlayerFileSelector> self(this);
  chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [self](const juce::FileChooser& chosen)
                       {
                         const auto file = chosen.getResult();
                         // Cancelling gives an empty File, which loads nothing.
                         if (self != nullptr && file != juce::File())
                           self->loadFile(file);
                       });
}

PedalModelSelector::PedalModelSelector(MorrowgateAudioProcessor& p, int pedalIndex, RecentModelFiles& files)
    : PlayerFileSelector(files, juce::String("Load a model file into pedal ") + (pedalIndex == 0 ? "A" : "B"),
                         PedalModelMenu::filePatterns),
      processor(p), pedal(pedalIndex)
{
}

juce::PopupMenu PedalModelSelector::buildMenu() const
{
  return PedalModelMenu::build(processor, pedal, recent);
}

void PedalModelSelector::perform(int result)
{
  PedalModelMenu::perform(result, processor, pedal, recent,
                          [this] { openFileChooser(); });
}

void PedalModelSelector::loadFile(const juce::File& file)
{
  PedalModelMenu::loadFile(processor, pedal, recent, file);
}

void ShownRefusal::show(const juce::String& newText, double nowMs)
{
  text = newText;
  // Shown until nowMs + showMs; showing again restarts the time.
  until = nowMs + showMs;
}

void ShownRefusal::show(const juce::StringArray& reasons, double nowMs)
{
  // An empty list leaves the current text and its time unchanged.
  if (!reasons.isEmpty())
    show(reasons.joinIntoString("\n"), nowMs);
}

PedalNameDisplay::PedalNameDisplay(const MorrowgateAudioProcessor& p) : processor(p)
{
  // Starting from the current counts means errors raised before this display existed are not
  // shown.
  for (int pedal = 0; pedal < 2; ++pedal)
    seenErrors[(size_t)pedal] = processor.getPedalModelErrorCount(pedal);
}

bool PedalNameDisplay::update(double nowMs)
{
  bool changed = false;
  for (size_t pedal = 0; pedal < 2; ++pedal)
  {
    const int count = processor.getPedalModelErrorCount((int)pedal);
    // A change in the count, not in the message, triggers showing, so the same error raised twice
    // shows again.
    if (count != seenErrors[pedal])
    {
      seenErrors[pedal] = count;
      refusals[pedal].show(processor.getPedalModelError((int)pedal), nowMs);
    }
    const bool showing = refusals[pedal].isShown(nowMs);
    const void* model = processor.getPedalUserModel((int)pedal).get();
    // True when a message appears or expires, or when the loaded model object changes, so the
    // caller can repaint only then. Models are compared by pointer.
    changed = changed || showing != wasShowingError[pedal] || model != lastModel[pedal];
    wasShowingError[pedal] = showing;
    lastModel[pedal] = model;
  }
  return changed;
}

void PedalNameDisplay::showRefusals(int pedal, const juce::StringArray& reasons, double nowMs)
{
  // Pedal indices outside 0 .. 1 are clamped to the nearest pedal.
  refusals[(size_t)juce::jlimit(0, 1, pedal)].show(reasons, nowMs);
}

PedalNameDisplay::Shown PedalNameDisplay::shown(int pedal, int profileIndex, double nowMs) const
{
  const auto p = (size_t)juce::jlimit(0, 1, pedal);
  // Order of precedence: a shown refusal, then the user model's name, then the built-in profile's
  // name.
  if (refusals[p].isShown(nowMs))
    return {refusals[p].getText(), Kind::error};
  if (const auto model = processor.getPedalUserModel(pedal))
    return {model->getDisplayName(), Kind::userModel};
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  // A profile index outside the list gives an empty name.
  return {juce::isPositiveAndBelow(profileIndex, names.size()) ? names[profileIndex] : juce::String(),
          Kind::profile};
}
