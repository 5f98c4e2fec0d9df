#pragma once

#include <juce_core/juce_core.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "plugin/files/ErrorText.h"

// Steps from a player's file to the next or previous one of its kind in a folder, as a pedal steps
// through its profiles: the folder's files with one of the accepted extensions, in name order (as a
// file browser lists them: case aside, digits as numbers), wrapping at either end. A file the check
// refuses is passed over and its reason kept, so that a broken file in a folder of good ones neither
// stops the stepping nor goes unexplained. Knows nothing of what the files hold: the check decides.
// Any thread; the check runs on the caller's thread, once per file tried.
class FolderStepper
{
public:
  // The reason a file cannot be used (one line, starting with its name), or empty when it can.
  using Check = std::function<juce::String(const juce::File&)>;

  struct Step
  {
    // The file stepped to; nothing when every other file was refused (or there is none): the
    // current file stays.
    std::optional<juce::File> file;
    // The reasons of the files passed over, in the order they were tried.
    juce::StringArray refusals;
  };

  // extensions: with or without the dot, in any case (".wav", "flac").
  FolderStepper(juce::StringArray extensions, Check check);

  // The folder's files with an accepted extension, in name order (neither hidden files nor folders).
  juce::Array<juce::File> list(const juce::File& folder) const;
  // The next (direction > 0) or previous (direction < 0) usable file after current in folder. The
  // current file need not exist any more, nor have an accepted extension: its name places it among the
  // others. The current file itself is never checked nor stepped to.
  Step step(const juce::File& folder, const juce::File& current, int direction) const;

  static int compareNames(const juce::File& a, const juce::File& b);

  // A step whose check is a reader: read takes a file and returns it read, or throws an exception whose
  // text is the reason (the readers' errors start with the file's name). The file it took comes back
  // read, so that what was checked is what plays, and it is read once.
  template <typename Read>
  struct ReadStep
  {
    std::shared_ptr<const Read> read;
    juce::File file; // default while nothing was taken
    juce::StringArray refusals;
  };
  template <typename Read>
  static ReadStep<Read> stepReading(const juce::StringArray& extensions, const juce::File& current,
                                    int direction,
                                    const std::function<std::shared_ptr<const Read>(const juce::File&)>& read)
  {
    ReadStep<Read> result;
    const FolderStepper stepper(extensions,
                                [&](const juce::File& file)
                                {
                                  try
                                  {
                                    result.read = read(file);
                                    return juce::String();
                                  }
                                  catch (const std::exception& e)
                                  {
                                    // Running out of memory says nothing of which file it was.
                                    const auto reason = errorText(e);
                                    return reason.startsWith(file.getFileName())
                                               ? reason
                                               : file.getFileName() + ": " + reason;
                                  }
                                });
    auto step = stepper.step(current.getParentDirectory(), current, direction);
    result.refusals = std::move(step.refusals);
    if (step.file)
      result.file = *step.file;
    return result;
  }

private:
  bool accepts(const juce::File& file) const;

  juce::StringArray extensions;
  Check check;
};
