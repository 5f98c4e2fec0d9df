/*
 * Lists, finds, loads, saves, renames and deletes presets from two sources. Factory presets are
 * compiled in as named resources and described by a presets.json table; user presets are files
 * under a folder, grouped by sub-folder. Both kinds are Entry values keyed by key(), and
 * allEntries puts factory entries before user ones, so lookups meet a factory preset first.
 * Loading hands file bytes or resource text to PresetFile. Every refusal is a PresetFile::Error
 * whose message is the reason alone or prefixed by a name.
 */
#include "plugin/presets/PresetLibrary.h"

#include "PresetData.h"

namespace
{
// Linear scan of the resource table by each resource's original file name; on no match, size is
// set to 0 and null is returned.
const char* findResource(const juce::String& originalName, int& size)
{
  for (int i = 0; i < PresetData::namedResourceListSize; ++i)
    if (originalName == PresetData::originalFilenames[i])
      return PresetData::getNamedResource(PresetData::namedResourceList[i], size);
  size = 0;
  return nullptr;
}

// The factory table: an array of {"file", "name", "group", "description"} in menu order.
std::vector<PresetLibrary::Entry> readFactoryEntries()
{
  int size = 0;
  const char* json = findResource("presets.json", size);
  std::vector<PresetLibrary::Entry> entries;
  // Without the table there are no factory presets, and a table that is not a JSON array gives
  // none either; an item missing a field gets an empty string for it.
  if (json == nullptr)
    return entries;
  const auto list = juce::JSON::parse(juce::String::fromUTF8(json, size));
  if (const auto* array = list.getArray())
    for (const auto& item : *array)
    {
      PresetLibrary::Entry entry;
      entry.name = item["name"].toString();
      entry.group = item["group"].toString();
      entry.factory = true;
      entry.description = item["description"].toString();
      // The resource's file name rides in the file member's name; no such file exists on disk.
      entry.file = juce::File("/" + item["file"].toString());
      entries.push_back(entry);
    }
  return entries;
}

[[noreturn]] void refuse(const juce::String& reason)
{
  throw PresetFile::Error(reason.toStdString());
}
} // namespace

juce::String PresetLibrary::Entry::key() const
{
  // Factory presets are keyed by name and user ones by full path, so a user file and a factory
  // preset of the same name never share a key.
  return factory ? "factory:" + name : "user:" + file.getFullPathName();
}

juce::File PresetLibrary::defaultUserFolder()
{
  // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
  auto dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
  // For example, XDG_DATA_HOME=/data/me gives /data/me, while an unset, empty or relative value
  // falls back to ~/.local/share; fixed sub-folders below it hold the presets.
  const auto base = juce::File::isAbsolutePath(dataHome)
                        ? juce::File(dataHome)
                        : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share");
  return base.getChildFile("Quenby Sound").getChildFile("GRAVELHORN").getChildFile("Presets");
}

PresetLibrary::PresetLibrary(juce::File folder) : userFolder(std::move(folder))
{
}

const std::vector<PresetLibrary::Entry>& PresetLibrary::factoryEntries()
{
  // Read once, on the first call; C++ guarantees that the static is initialised by one thread
  // only.
  static const std::vector<Entry> all = readFactoryEntries();
  return all;
}

std::vector<PresetLibrary::Entry> PresetLibrary::userEntries() const
{
  std::vector<Entry> entries;
  // A folder not made yet just means there are no user presets.
  if (!userFolder.isDirectory())
    return entries;
  // Recursive, files only, matching the preset extension.
  for (const auto& found : juce::RangedDirectoryIterator(userFolder, true,
                                                          juce::String("*") + PresetFile::fileExtension,
                                                          juce::File::findFiles))
  {
    // Relative paths such as ".cache/a.ghpreset" or "Live/.old/b.ghpreset" are skipped below, the
    // first by its leading part and the second by a later one.
    const auto file = found.getFile();
    // Hidden files and folders are the desktop's or an editor's, not presets.
    if (file.getRelativePathFrom(userFolder).startsWithChar('.') ||
        file.getRelativePathFrom(userFolder).contains("/."))
      continue;
    Entry entry;
    entry.name = file.getFileNameWithoutExtension();
    entry.file = file;
    const auto parent = file.getParentDirectory();
    // The group is the sub-folder path below userFolder, such as "Live/Clean"; files directly in
    // the folder have none.
    entry.group = parent == userFolder ? juce::String() : parent.getRelativePathFrom(userFolder);
    entries.push_back(entry);
  }
  // Ungrouped presets come first, then groups and names in natural order, so "Song 2" comes before
  // "Song 10".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.group != b.group)
      return a.group.isEmpty() || (!b.group.isEmpty() && a.group.compareNatural(b.group) < 0);
    return a.name.compareNatural(b.name) < 0;
  });
  return entries;
}

std::vector<PresetLibrary::Entry> PresetLibrary::allEntries() const
{
  // Factory entries keep the table's menu order and go first; the sorted user entries follow.
  auto entries = factoryEntries();
  const auto user = userEntries();
  entries.insert(entries.end(), user.begin(), user.end());
  return entries;
}

std::optional<PresetLibrary::Entry> PresetLibrary::find(const juce::String& key) const
{
  // Rebuilds the list, folder scan included, on every call.
  for (const auto& entry : allEntries())
    if (entry.key() == key)
      return entry;
  return std::nullopt;
}

std::optional<PresetLibrary::Entry> PresetLibrary::findByName(const juce::String& name) const
{
  // Case-blind match on the trimmed name or on group/name, so "live/clean/lead" finds Lead in
  // group Live/Clean. The first match wins, so a factory preset beats a user one of the same name.
  const auto wanted = name.trim();
  for (const auto& entry : allEntries())
    if (entry.name.equalsIgnoreCase(wanted) ||
        (entry.group.isNotEmpty() && (entry.group + "/" + entry.name).equalsIgnoreCase(wanted)))
      return entry;
  return std::nullopt;
}

PresetFile::Preset PresetLibrary::load(const Entry& entry, const juce::AudioProcessor& processor) const
{
  // A user preset is read from disk, a factory one from its resource, found through the file name
  // stored in entry.file.
  if (!entry.factory)
    return PresetFile::read(entry.file, processor);
  int size = 0;
  const char* text = findResource(entry.file.getFileName(), size);
  if (text == nullptr)
    refuse(entry.name + ": no such factory preset");
  // The entry's name both heads errors and stands in for a missing name.
  return PresetFile::fromText(entry.name, text, (size_t)size, processor, entry.name);
}

juce::String PresetLibrary::whyNotAName(const juce::String& name)
{
  // Checks run in order and the first failure is returned; "" means the name is fine. " Lead"
  // passes the first check and fails the second.
  if (name.trim().isEmpty())
    return "a preset needs a name";
  if (name != name.trim())
    return "a preset's name cannot start or end with a space";
  if (name.length() > 100)
    return "a preset's name can have at most 100 characters";
  if (name.startsWithChar('.'))
    return "a preset's name cannot start with a dot";
  if (name.containsAnyOf("/\\:*?\"<>|"))
    return "a preset's name cannot hold any of / \\ : * ? \" < > |";
  // Each character's code point: anything below 0x20, and DEL.
  for (auto c : name)
    if (c < 0x20 || c == 0x7f)
      return "a preset's name cannot hold control characters";
  return {};
}

juce::File PresetLibrary::fileFor(const juce::String& name, const juce::String& group) const
{
  // Every part of the path is checked, so neither name nor group can hold a separator, start with
  // a dot or step outside userFolder.
  if (const auto why = whyNotAName(name); why.isNotEmpty())
    refuse(why);
  auto folder = userFolder;
  if (group.isNotEmpty())
  {
    // A group is a sub-folder, named by the same rules, one level per part.
    for (const auto& part : juce::StringArray::fromTokens(group, "/", {}))
    {
      if (const auto why = whyNotAName(part); why.isNotEmpty())
        refuse("group \"" + group + "\": " + why.fromFirstOccurrenceOf("a preset's name ", false, false));
      folder = folder.getChildFile(part);
    }
  }
  return folder.getChildFile(name + PresetFile::fileExtension);
}

PresetLibrary::Entry PresetLibrary::save(const juce::String& name, const juce::String& group,
                                         const SoundSnapshot& sound) const
{
  Entry entry;
  entry.name = name;
  entry.group = group;
  // Any file already at that path is replaced by the write.
  entry.file = fileFor(name, group);
  PresetFile::write(entry.file, name, sound);
  return entry;
}

PresetLibrary::Entry PresetLibrary::rename(const Entry& entry, const juce::String& newName,
                                           const juce::AudioProcessor& processor) const
{
  if (entry.factory)
    refuse(entry.name + ": a factory preset cannot be renamed");
  // The new name stays in the entry's group.
  const auto target = fileFor(newName, entry.group);
  // Only the same file may be there already (a change of case on a case-blind disk).
  if (target.exists() && target != entry.file)
    refuse(newName + ": a preset of that name exists already");
  // Read and written again, so the name inside the file changes too; a file that no longer reads
  // cannot be renamed.
  auto preset = PresetFile::read(entry.file, processor);
  PresetFile::write(target, newName, preset.sound);
  // The old file goes only after the new one has been written, so a failed write leaves the preset
  // as it was.
  if (target != entry.file && !entry.file.deleteFile())
    refuse(entry.file.getFileName() + ": cannot be removed after renaming");
  Entry renamed = entry;
  renamed.name = newName;
  renamed.file = target;
  return renamed;
}

void PresetLibrary::remove(const Entry& entry) const
{
  if (entry.factory)
    refuse(entry.name + ": a factory preset cannot be deleted");
  if (!entry.file.existsAsFile())
    refuse(entry.file.getFileName() + ": file not found");
  // Moved to the desktop's trash when possible, otherwise deleted outright.
  if (!entry.file.moveToTrash() && !entry.file.deleteFile())
    refuse(entry.file.getFileName() + ": cannot be deleted");
}
