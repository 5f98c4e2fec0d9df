/*
 * Loads the editor's pictures and typefaces. Each asset is looked up first in the BinaryData table
 * by its original file name, then in a fixed list of Resources folders. Any asset found in neither
 * place is left as an invalid Image or a null typeface.
 */
#include "plugin/editor/EditorAssets.h"

#include <BinaryData.h>

namespace
{
// Picture names that the editor may take from the embedded table; any other name goes straight to
// the file search.
const char* const pictureNames[] = {
    "background.png",     "background_new.png", "orangeknob101.png", "light.png",  "pedal_toggle.png",
    "lefty.png",          "lefty_hover.png",    "lefty_clicked.png", "righty.png", "righty_hover.png",
    "righty_clicked.png", "info.png",           "info_clicked.png",  "about.png"};

// Linear search of the embedded table by exact original file name. size is reset first, so a miss
// leaves it at 0 along with the null result.
const void* findEmbedded(const juce::String& fileName, int& size)
{
  size = 0;
  for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    if (fileName == BinaryData::originalFilenames[i])
      return BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
  return nullptr;
}
} // namespace

// Members are filled in declaration order, each by a separate lookup, all during construction.
EditorAssets::EditorAssets()
    : background(loadImage("background_new.png")), knobStrip(loadImage("orangeknob101.png")),
      footswitchStrip(loadImage("pedal_toggle.png")), lampStrip(loadImage("light.png")),
      leftArrow(loadImage("lefty.png")), leftArrowHover(loadImage("lefty_hover.png")),
      leftArrowPressed(loadImage("lefty_clicked.png")), rightArrow(loadImage("righty.png")),
      rightArrowHover(loadImage("righty_hover.png")), rightArrowPressed(loadImage("righty_clicked.png")),
      info(loadImage("info.png")), infoPressed(loadImage("info_clicked.png")),
      aboutCard(loadImage("about.png")), readoutFace(loadTypeface("Roboto-Regular.ttf")),
      nameFace(loadTypeface("TG-BloodHound.ttf")), labelFace(loadTypeface("Michroma-Regular.ttf"))
{
}

juce::File EditorAssets::findResourceFile(const juce::String& name)
{
  const auto executable = juce::File::getSpecialLocation(juce::File::currentExecutableFile);
  const auto cwd = juce::File::getCurrentWorkingDirectory();
  // Candidates are tried in this order: beside the executable, beside the executable's parent
  // folder, then two folders under the working directory. The first existing file wins.
  const juce::File candidates[] = {
      executable.getSiblingFile("Resources").getChildFile(name),
      executable.getParentDirectory().getSiblingFile("Resources").getChildFile(name),
      cwd.getChildFile("Resources").getChildFile(name),
      cwd.getChildFile("GRAVELHORN_JUCE").getChildFile("Resources").getChildFile(name),
  };
  for (const auto& candidate : candidates)
    if (candidate.existsAsFile())
      return candidate;
  // A default File signals that nothing was found; loadImage compares against it.
  return {};
}

juce::Image EditorAssets::loadImage(const juce::String& name)
{
  juce::Image image;
  // Only names in pictureNames may come from the embedded table. Any other name skips straight to
  // the file search.
  for (const char* picture : pictureNames)
  {
    if (name != picture)
      continue;
    int size = 0;
    if (const void* data = findEmbedded(name, size); data != nullptr && size > 0)
      image = juce::ImageCache::getFromMemory(data, size);
    // The loop stops at the first matching name, whether or not the embedded data was usable.
    break;
  }
  // An embedded entry that is missing or fails to decode still falls back to the files.
  if (!image.isValid())
  {
    const auto file = findResourceFile(name);
    if (file != juce::File())
      image = juce::ImageFileFormat::loadFrom(file);
  }
  return image;
}

juce::Typeface::Ptr EditorAssets::loadTypeface(const juce::String& name)
{
  int size = 0;
  // Unlike pictures, typefaces are looked up in the embedded table with no name filter.
  if (const void* data = findEmbedded(name, size); data != nullptr && size > 0)
    return juce::Typeface::createSystemTypefaceFor(data, (size_t)size);

  const auto file = findResourceFile(name);
  juce::MemoryBlock bytes;
  // An empty or unreadable file gives null rather than a typeface built from no bytes.
  if (file.existsAsFile() && file.loadFileAsData(bytes) && bytes.getSize() > 0)
    return juce::Typeface::createSystemTypefaceFor(bytes.getData(), bytes.getSize());
  return nullptr;
}
