#include <gtest/gtest.h>

#include "plugin/cabinet/ImpulseResponseFile.h"
#include "plugin/files/FolderStepper.h"
#include "tests/cabinet/impulse_files.h"

using namespace gravelhorn::testing;

namespace
{
// A folder removed with the object, holding what each test writes.
struct Folder
{
  juce::File dir = juce::File::createTempFile("gravelhorn_steps");
  Folder() { dir.createDirectory(); }
  ~Folder() { dir.deleteRecursively(); }
  juce::File write(const juce::String& name, const juce::MemoryBlock& bytes) const
  {
    const auto file = dir.getChildFile(name);
    file.replaceWithData(bytes.getData(), bytes.getSize());
    return file;
  }
};

// The check the cabinet steps with: the IR reader itself.
juce::String irRefusal(const juce::File& file)
{
  try
  {
    ImpulseResponseFile::fromFile(file);
    return {};
  }
  catch (const ImpulseResponseFile::Error& e)
  {
    return e.what();
  }
}

juce::MemoryBlock goodWav()
{
  juce::WavAudioFormat wav;
  return encode(wav, cabinetLike(48000.0, 1), 24);
}

juce::String name(const FolderStepper::Step& step)
{
  return step.file ? step.file->getFileName() : juce::String("(stays)");
}

TEST(FolderStepper, StepsThroughTheGoodFilesInNameOrderWrappingAndSaysWhyItPassedOverABrokenOne)
{
  Folder folder;
  juce::FlacAudioFormat flac;
  folder.write("ir 10.wav", goodWav());
  folder.write("ir 2.wav", goodWav());
  folder.write("IR 3.FLAC", encode(flac, cabinetLike(44100.0, 2), 16));
  folder.write("broken.wav", juce::MemoryBlock("RIFF\x10\0\0\0WAVEjunk", 16));
  folder.write("notes.txt", goodWav()); // audio inside, but not an extension the cabinet takes
  folder.dir.getChildFile("sub.wav").createDirectory();
  const FolderStepper stepper({".wav", "flac", ".aiff"}, irRefusal);

  // Digits as numbers, case aside; the broken file sorts first.
  juce::StringArray listed;
  for (const auto& file : stepper.list(folder.dir))
    listed.add(file.getFileName());
  EXPECT_EQ(listed.joinIntoString("|"), "broken.wav|ir 2.wav|IR 3.FLAC|ir 10.wav");

  struct Case
  {
    const char* from;
    int direction;
    const char* to;
    bool passesOverBroken;
  };
  for (const auto& c : {Case{"ir 2.wav", +1, "IR 3.FLAC", false}, Case{"IR 3.FLAC", +1, "ir 10.wav", false},
                        Case{"ir 10.wav", +1, "ir 2.wav", true}, Case{"ir 2.wav", -1, "ir 10.wav", true},
                        Case{"ir 10.wav", -1, "IR 3.FLAC", false},
                        // Gone from the folder since it was loaded: its name still places it.
                        Case{"ir 5.wav", +1, "ir 10.wav", false}, Case{"ir 5.wav", -1, "IR 3.FLAC", false}})
  {
    SCOPED_TRACE(juce::String(c.from) + (c.direction > 0 ? " next" : " previous"));
    const auto step = stepper.step(folder.dir, folder.dir.getChildFile(c.from), c.direction);
    EXPECT_EQ(name(step), c.to);
    if (c.passesOverBroken)
    {
      ASSERT_EQ(step.refusals.size(), 1);
      EXPECT_TRUE(step.refusals[0].startsWith("broken.wav: ")) << step.refusals[0];
      EXPECT_EQ(step.refusals[0], irRefusal(folder.dir.getChildFile("broken.wav")));
    }
    else
      EXPECT_TRUE(step.refusals.isEmpty()) << step.refusals.joinIntoString("; ");
  }
}

TEST(FolderStepper, AFolderWhoseOtherFilesAreAllRefusedLeavesTheCurrentOne)
{
  Folder folder;
  const auto current = folder.write("mine.wav", goodWav());
  folder.write("a.wav", juce::MemoryBlock("not audio at all", 16));
  folder.write("z.aiff", juce::MemoryBlock("FORM", 4));
  const FolderStepper stepper({".wav", ".aiff"}, irRefusal);
  for (const int direction : {+1, -1})
  {
    const auto step = stepper.step(folder.dir, current, direction);
    EXPECT_FALSE(step.file.has_value());
    // Every other file was tried once, in the direction's order; the current one never.
    ASSERT_EQ(step.refusals.size(), 2);
    EXPECT_TRUE(step.refusals[direction > 0 ? 1 : 0].startsWith("a.wav: "));
    EXPECT_TRUE(step.refusals[direction > 0 ? 0 : 1].startsWith("z.aiff: "));
  }

  // Alone in its folder, a file has nowhere to go and nothing to say.
  Folder lonely;
  const auto only = lonely.write("only.wav", goodWav());
  const auto step = stepper.step(lonely.dir, only, +1);
  EXPECT_FALSE(step.file.has_value());
  EXPECT_TRUE(step.refusals.isEmpty());
}
} // namespace
