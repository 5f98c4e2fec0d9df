/*
 * Builds and carries out the cabinet's popup menu, makes the cabinet's arrows step, and decides
 * what the cabinet's name display shows. The menu's ids fall in bands (built-ins from 1, the load
 * and normalise items, recent files from 200), and perform maps a chosen id back to one processor
 * call. playingFile ties the playing file to a recent file by name and size; step uses it to
 * choose between wrapping through the built-ins and walking the file's folder. CabinetNameDisplay
 * polls the processor's refusal count on each tick, so a refusal the loader reports is taken up
 * once.
 */
#include "plugin/editor/CabinetMenu.h"

#include "plugin/PluginProcessor.h"
#include "plugin/files/PlayerFile.h"

juce::StringArray CabinetMenu::fileExtensions()
{
  return PlayerFile::extensionsOf(filePatterns);
}

bool CabinetMenu::isImpulseFileName(const juce::String& path)
{
  return PlayerFile::matches(path, filePatterns);
}

int CabinetMenu::selectedCabinet(const MorrowgateAudioProcessor& processor)
{
  const int n = MorrowgateAudioProcessor::getCabinetNames().size();
  const auto* raw = processor.parameters.getRawParameterValue("cabinet");
  // Rounds and clamps the raw value. With 4 names, 2.6 gives 3 and 7.0 gives 3; a missing
  // parameter or an empty name list gives 0.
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
    // Found once, by name and size; the entry equal to it gets the tick, and entries whose file is
    // gone from disk are greyed.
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
  // The bands are tested in turn; any id outside them, 0 included, falls through and does nothing.
  if (itemId >= firstCabinetId && itemId < firstCabinetId + cabinets)
    processor.selectBuiltInCabinet(itemId - firstCabinetId);
  else if (itemId == loadFileId && chooseFile)
    chooseFile();
  else if (itemId == normaliseId)
    processor.setCabinetNormalise(!processor.getCabinetNormalise());
  else if (itemId >= firstRecentId && itemId < firstRecentId + RecentFiles::maxFiles)
  {
    const auto files = recent.getFiles();
    // The band admits maxFiles ids, but the list is read again here and may be shorter than when
    // the menu was built: id 203 with two files gives index 3 and is ignored.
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
  // The size is cast to juce::int64 for find's size argument.
  return recent.find(playing->getFileName(), (juce::int64)playing->getOriginalSize());
}

juce::StringArray CabinetMenu::step(MorrowgateAudioProcessor& processor, RecentFiles& recent, int direction)
{
  const auto current = playingFile(processor, recent);
  // A default File means the playing file's place is unknown, or a built-in plays; either way the
  // arrows step the built-ins.
  if (current == juce::File())
  {
    const int n = MorrowgateAudioProcessor::getCabinetNames().size();
    if (n > 0)
      processor.selectBuiltInCabinet(((selectedCabinet(processor) + direction) % n + n) % n);
    return {};
  }

  // The stepper reads each candidate with fromFile; a null read means every file it tried was
  // refused.
  const auto next = FolderStepper::stepReading<ImpulseResponseFile>(
      fileExtensions(), current, direction, [](const juce::File& file) { return ImpulseResponseFile::fromFile(file); });
  if (next.read != nullptr)
  {
    // The impulse already read by the stepper is handed over, not the path, and the file goes
    // first among the recent files.
    processor.loadCabinetImpulse(next.read);
    recent.add(next.file);
  }
  // The refusals are returned even after a load: they are the files passed over on the way.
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
  // Only a change of count is seen, so of several refusals between two ticks only the processor's
  // latest error is shown.
  if (count != seenErrors)
  {
    seenErrors = count;
    refusal.show(processor.getCabinetError(), nowMs);
  }
  const bool showing = refusal.isShown(nowMs);
  // Only the address of the file object is compared.
  const void* file = processor.getCabinetFile().get();
  // True when a refusal appears or runs out, or the file object changes.
  const bool changed = showing != wasShowingError || file != lastFile;
  wasShowingError = showing;
  lastFile = file;
  return changed;
}

void CabinetNameDisplay::showRefusals(const juce::StringArray& reasons, double nowMs)
{
  refusal.show(reasons, nowMs);
}

PedalNameDisplay::Shown CabinetNameDisplay::shown(double nowMs) const
{
  // A refusal on show goes before the file's name, which goes before the built-in's.
  if (refusal.isShown(nowMs))
    return {refusal.getText(), PedalNameDisplay::Kind::error};
  if (const auto file = processor.getCabinetFile())
    return {file->getDisplayName(), PedalNameDisplay::Kind::userModel};
  return {MorrowgateAudioProcessor::getCabinetNames()[CabinetMenu::selectedCabinet(processor)],
          PedalNameDisplay::Kind::profile};
}
