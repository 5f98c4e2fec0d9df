#include "plugin/editor/PedalModelMenu.h"

#include "plugin/PluginProcessor.h"

namespace
{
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
  juce::StringArray paths = juce::StringArray::fromLines(properties.getValue(listKey));
  paths.removeEmptyStrings();
  paths.removeString(file.getFullPathName());
  paths.insert(0, file.getFullPathName());
  while (paths.size() > maxFiles)
    paths.remove(paths.size() - 1);
  properties.setValue(listKey, paths.joinIntoString("\n"));
  properties.setValue(folderKey, file.getParentDirectory().getFullPathName());
  properties.saveIfNeeded();
}

juce::Array<juce::File> RecentFiles::getFiles() const
{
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

bool PedalModelMenu::isModelFileName(const juce::String& path)
{
  return path.endsWithIgnoreCase(".nam") || path.endsWithIgnoreCase(".json");
}

juce::PopupMenu PedalModelMenu::build(const MorrowgateAudioProcessor& processor, int pedal,
                                      const RecentFiles& recent)
{
  const auto model = processor.getPedalUserModel(pedal);
  const auto* raw = processor.parameters.getRawParameterValue(pedal == 0 ? "pedalAProfile" : "pedalBProfile");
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
  if (model != nullptr)
  {
    menu.addSeparator();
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
  if (itemId >= firstProfileId && itemId < firstProfileId + profiles)
    processor.selectBuiltInProfile(pedal, itemId - firstProfileId);
  else if (itemId == loadFileId && chooseFile)
    chooseFile();
  else if (itemId == normaliseId)
    processor.setNormaliseLevel(pedal, !processor.getNormaliseLevel(pedal));
  else if (itemId >= firstRecentId && itemId < firstRecentId + RecentFiles::maxFiles)
  {
    const auto files = recent.getFiles();
    if (juce::isPositiveAndBelow(itemId - firstRecentId, files.size()))
      loadFile(processor, pedal, recent, files[itemId - firstRecentId]);
  }
}

void PedalModelMenu::loadFile(MorrowgateAudioProcessor& processor, int pedal, RecentFiles& recent,
                              const juce::File& file)
{
  processor.loadUserModel(pedal, file);
  recent.add(file);
}

PlayerFileSelector::PlayerFileSelector(RecentFiles& files, juce::String title, juce::String patterns)
    : recent(files), chooserTitle(std::move(title)), filePatterns(std::move(patterns))
{
}

PlayerFileSelector::~PlayerFileSelector() = default;

void PlayerFileSelector::showPopup()
{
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
  chooser = std::make_unique<juce::FileChooser>(chooserTitle, recent.getLastFolder(), filePatterns);
  juce::Component::SafePointer<PlayerFileSelector> self(this);
  chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                       [self](const juce::FileChooser& chosen)
                       {
                         const auto file = chosen.getResult();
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

PedalNameDisplay::PedalNameDisplay(const MorrowgateAudioProcessor& p) : processor(p)
{
  for (int pedal = 0; pedal < 2; ++pedal)
    seenErrors[(size_t)pedal] = processor.getPedalModelErrorCount(pedal);
}

bool PedalNameDisplay::update(double nowMs)
{
  bool changed = false;
  for (size_t pedal = 0; pedal < 2; ++pedal)
  {
    const int count = processor.getPedalModelErrorCount((int)pedal);
    if (count != seenErrors[pedal])
    {
      seenErrors[pedal] = count;
      errors[pedal] = processor.getPedalModelError((int)pedal);
      errorUntil[pedal] = nowMs + errorShowMs;
    }
    const bool showing = nowMs < errorUntil[pedal];
    const void* model = processor.getPedalUserModel((int)pedal).get();
    changed = changed || showing != wasShowingError[pedal] || model != lastModel[pedal];
    wasShowingError[pedal] = showing;
    lastModel[pedal] = model;
  }
  return changed;
}

PedalNameDisplay::Shown PedalNameDisplay::shown(int pedal, int profileIndex, double nowMs) const
{
  const auto p = (size_t)juce::jlimit(0, 1, pedal);
  if (nowMs < errorUntil[p])
    return {errors[p], Kind::error};
  if (const auto model = processor.getPedalUserModel(pedal))
    return {model->getDisplayName(), Kind::userModel};
  const auto names = MorrowgateAudioProcessor::getProfileNames();
  return {juce::isPositiveAndBelow(profileIndex, names.size()) ? names[profileIndex] : juce::String(),
          Kind::profile};
}
