#include "plugin/editor/CabinetMenu.h"

#include "plugin/PluginProcessor.h"

juce::StringArray CabinetMenu::fileExtensions()
{
  return juce::StringArray::fromTokens(juce::String(filePatterns).removeCharacters("*"), ";", "");
}

bool CabinetMenu::isImpulseFileName(const juce::String& path)
{
  for (const auto& extension : fileExtensions())
    if (path.endsWithIgnoreCase(extension))
      return true;
  return false;
}

int CabinetMenu::selectedCabinet(const MorrowgateAudioProcessor& processor)
{
  const int n = MorrowgateAudioProcessor::getCabinetNames().size();
  const auto* raw = processor.parameters.getRawParameterValue("cabinet");
  return raw != nullptr && n > 0 ? juce::jlimit(0, n - 1, juce::roundToInt(raw->load())) : 0;
}

juce::PopupMenu CabinetMenu::build(const MorrowgateAudioProcessor& processor, const RecentFiles& recent)
{
  const auto file = processor.getCabinetFile();
  const int current = selectedCabinet(processor);

  juce::PopupMenu menu;
  const auto names = MorrowgateAudioProcessor::getCabinetNames();
  for (int i = 0; i < names.size(); ++i)
    menu.addItem(firstCabinetId + i, names[i], true, file == nullptr && i == current);
  menu.addSeparator();
  menu.addItem(loadFileId, juce::String::fromUTF8("Load IR file\xe2\x80\xa6"));
  const auto files = recent.getFiles();
  if (!files.isEmpty())
  {
    menu.addSectionHeader("Recent IR files");
    const auto playing = playingFile(processor, recent);
    for (int i = 0; i < files.size(); ++i)
      menu.addItem(firstRecentId + i, files[i].getFileName(), files[i].existsAsFile(), files[i] == playing);
  }
  menu.addSeparator();
  // Also before a file is chosen: it sets how the next one plays.
  menu.addItem(normaliseId, "Normalise IR level", true, processor.getCabinetNormalise());
  if (file != nullptr)
  {
    menu.addSectionHeader("Current IR");
    for (const auto& line : file->describe())
      menu.addItem(juce::PopupMenu::Item(line).setEnabled(false));
  }
  return menu;
}

void CabinetMenu::perform(int itemId, MorrowgateAudioProcessor& processor, RecentFiles& recent,
                          const std::function<void()>& chooseFile)
{
  const int cabinets = MorrowgateAudioProcessor::getCabinetNames().size();
  if (itemId >= firstCabinetId && itemId < firstCabinetId + cabinets)
    processor.selectBuiltInCabinet(itemId - firstCabinetId);
  else if (itemId == loadFileId && chooseFile)
    chooseFile();
  else if (itemId == normaliseId)
    processor.setCabinetNormalise(!processor.getCabinetNormalise());
  else if (itemId >= firstRecentId && itemId < firstRecentId + RecentFiles::maxFiles)
  {
    const auto files = recent.getFiles();
    if (juce::isPositiveAndBelow(itemId - firstRecentId, files.size()))
      loadFile(processor, recent, files[itemId - firstRecentId]);
  }
}

void CabinetMenu::loadFile(MorrowgateAudioProcessor& processor, RecentFiles& recent, const juce::File& file)
{
  processor.loadCabinetFile(file);
  recent.add(file);
}

juce::File CabinetMenu::playingFile(const MorrowgateAudioProcessor& processor, const RecentFiles& recent)
{
  const auto playing = processor.getCabinetFile();
  if (playing == nullptr)
    return {};
  // The name alone could pick a refused file of the same name from another folder.
  for (const auto& file : recent.getFiles())
    if (file.getFileName() == playing->getFileName() && file.existsAsFile() &&
        file.getSize() == (juce::int64)playing->getOriginalSize())
      return file;
  return {};
}

juce::StringArray CabinetMenu::step(MorrowgateAudioProcessor& processor, RecentFiles& recent, int direction)
{
  const auto current = playingFile(processor, recent);
  if (current == juce::File())
  {
    const int n = MorrowgateAudioProcessor::getCabinetNames().size();
    if (n > 0)
      processor.selectBuiltInCabinet(((selectedCabinet(processor) + direction) % n + n) % n);
    return {};
  }

  // The file the check accepted is the one loaded: read once, and no other copy can differ from it.
  std::shared_ptr<const ImpulseResponseFile> accepted;
  const FolderStepper stepper(fileExtensions(),
                              [&accepted](const juce::File& file)
                              {
                                try
                                {
                                  accepted = ImpulseResponseFile::fromFile(file);
                                  return juce::String();
                                }
                                catch (const ImpulseResponseFile::Error& e)
                                {
                                  return juce::String(e.what());
                                }
                              });
  const auto next = stepper.step(current.getParentDirectory(), current, direction);
  if (next.file)
  {
    processor.loadCabinetImpulse(accepted);
    recent.add(*next.file);
  }
  return next.refusals;
}

CabinetSelector::CabinetSelector(MorrowgateAudioProcessor& p, RecentImpulseFiles& files)
    : PlayerFileSelector(files, "Load an IR file into the cabinet", CabinetMenu::filePatterns), processor(p)
{
}

juce::PopupMenu CabinetSelector::buildMenu() const
{
  return CabinetMenu::build(processor, recent);
}

void CabinetSelector::perform(int result)
{
  CabinetMenu::perform(result, processor, recent, [this] { openFileChooser(); });
}

void CabinetSelector::loadFile(const juce::File& file)
{
  CabinetMenu::loadFile(processor, recent, file);
}

CabinetNameDisplay::CabinetNameDisplay(const MorrowgateAudioProcessor& p)
    : processor(p), seenErrors(p.getCabinetErrorCount())
{
}

bool CabinetNameDisplay::update(double nowMs)
{
  const int count = processor.getCabinetErrorCount();
  if (count != seenErrors)
  {
    seenErrors = count;
    error = processor.getCabinetError();
    errorUntil = nowMs + errorShowMs;
  }
  const bool showing = nowMs < errorUntil;
  const void* file = processor.getCabinetFile().get();
  const bool changed = showing != wasShowingError || file != lastFile;
  wasShowingError = showing;
  lastFile = file;
  return changed;
}

void CabinetNameDisplay::showRefusals(const juce::StringArray& reasons, double nowMs)
{
  if (reasons.isEmpty())
    return;
  error = reasons.joinIntoString("\n");
  errorUntil = nowMs + errorShowMs;
}

PedalNameDisplay::Shown CabinetNameDisplay::shown(double nowMs) const
{
  if (nowMs < errorUntil)
    return {error, PedalNameDisplay::Kind::error};
  if (const auto file = processor.getCabinetFile())
    return {file->getDisplayName(), PedalNameDisplay::Kind::userModel};
  return {MorrowgateAudioProcessor::getCabinetNames()[CabinetMenu::selectedCabinet(processor)],
          PedalNameDisplay::Kind::profile};
}
