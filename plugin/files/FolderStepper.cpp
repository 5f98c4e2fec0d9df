#include "plugin/files/FolderStepper.h"

#include <algorithm>

FolderStepper::FolderStepper(juce::StringArray accepted, Check checkFile) : check(std::move(checkFile))
{
  for (auto extension : accepted)
  {
    extension = extension.trim().toLowerCase();
    if (extension.isNotEmpty() && !extension.startsWithChar('.'))
      extension = "." + extension;
    if (extension.length() > 1)
      extensions.addIfNotAlreadyThere(extension);
  }
}

int FolderStepper::compareNames(const juce::File& a, const juce::File& b)
{
  // Natural order first; names that differ only in case still get a fixed order, so that the stepping
  // neither depends on the directory's order nor skips one of the two.
  const int natural = a.getFileName().compareNatural(b.getFileName());
  return natural != 0 ? natural : a.getFileName().compare(b.getFileName());
}

bool FolderStepper::accepts(const juce::File& file) const
{
  return extensions.contains(file.getFileExtension().toLowerCase());
}

juce::Array<juce::File> FolderStepper::list(const juce::File& folder) const
{
  juce::Array<juce::File> files;
  // Hidden files are left out: another system's shadow copies ("._name.wav") would only be refused.
  for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*",
                                                         juce::File::findFiles | juce::File::ignoreHiddenFiles))
    if (accepts(entry.getFile()))
      files.add(entry.getFile());
  std::sort(files.begin(), files.end(),
            [](const juce::File& a, const juce::File& b) { return compareNames(a, b) < 0; });
  return files;
}

FolderStepper::Step FolderStepper::step(const juce::File& folder, const juce::File& current,
                                        int direction) const
{
  Step result;
  if (direction == 0)
    return result;
  auto files = list(folder);
  files.removeIf([&](const juce::File& f) { return f.getFileName() == current.getFileName(); });
  const int n = files.size();
  if (n == 0)
    return result;

  // Where the current file's name falls: the first file after it, which is also the first one
  // before it from the other side.
  int after = 0;
  while (after < n && compareNames(files.getReference(after), current) < 0)
    ++after;
  const int first = direction > 0 ? after % n : (after - 1 + n) % n;
  const int stride = direction > 0 ? 1 : -1;
  for (int tried = 0; tried < n; ++tried)
  {
    const auto& candidate = files.getReference((first + stride * tried + n) % n);
    const auto reason = check ? check(candidate) : juce::String();
    if (reason.isEmpty())
    {
      result.file = candidate;
      return result;
    }
    result.refusals.add(reason);
  }
  return result;
}
