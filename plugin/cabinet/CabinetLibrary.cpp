#include "plugin/cabinet/CabinetLibrary.h"

#include "CabinetData.h"

namespace
{
const char* findResource(const juce::String& originalName, int& size)
{
  for (int i = 0; i < CabinetData::namedResourceListSize; ++i)
    if (originalName == CabinetData::originalFilenames[i])
      return CabinetData::getNamedResource(CabinetData::namedResourceList[i], size);
  size = 0;
  return nullptr;
}

std::vector<CabinetLibrary::Entry> readEntries()
{
  int size = 0;
  const char* json = findResource("cabinets.json", size);
  std::vector<CabinetLibrary::Entry> entries;
  if (json == nullptr)
    return entries;
  const auto list = juce::JSON::parse(juce::String::fromUTF8(json, size));
  if (const auto* array = list.getArray())
    for (const auto& item : *array)
      entries.push_back({item["name"].toString(), item["character"].toString(), item["file"].toString()});
  return entries;
}
} // namespace

const std::vector<CabinetLibrary::Entry>& CabinetLibrary::entries()
{
  static const std::vector<Entry> all = readEntries();
  return all;
}

juce::StringArray CabinetLibrary::names()
{
  juce::StringArray result;
  for (const auto& entry : entries())
    result.add(entry.name);
  return result;
}

int CabinetLibrary::indexOf(const juce::String& name)
{
  const auto& all = entries();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].name.equalsIgnoreCase(name.trim()))
      return (int)i;
  return -1;
}

std::shared_ptr<const ImpulseResponseFile> CabinetLibrary::load(int index)
{
  const auto& all = entries();
  if (index < 0 || index >= (int)all.size())
    throw ImpulseResponseFile::Error("cabinet " + std::to_string(index) + ": no such built-in cabinet");
  const auto& entry = all[(size_t)index];
  int size = 0;
  const char* data = findResource(entry.file, size);
  if (data == nullptr)
    throw ImpulseResponseFile::Error(entry.file.toStdString() + ": not embedded in this build");
  return ImpulseResponseFile::fromBytes(entry.file, data, (size_t)size);
}
