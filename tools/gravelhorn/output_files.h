#pragma once

#include <string>
#include <vector>

#include <juce_core/juce_core.h>

namespace quenby_sound::cli
{
// A path as given on the command line, taken from the working directory.
juce::File fileFor(const std::string& path);

// Throws CommandError when an output names the same file as an input or as another output: the same
// path after resolving symbolic links, or the same device and inode (a hard link) where both exist.
// Called before anything is written, so a refused command leaves every file as it was.
void refuseOutputsOverInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs);

// An output file written under a temporary name in its target's folder and renamed over the target by
// commit(), so a failed run leaves neither a half-written file nor a damaged earlier one. The temporary
// file is also removed when the tool is stopped by SIGINT, SIGTERM or SIGHUP. A symbolic link as the
// target is followed: the file it names is replaced and the link stays.
class PendingOutput
{
public:
  // Throws std::runtime_error when the target is a folder or its folder cannot be written.
  explicit PendingOutput(const std::string& path);
  // Removes the temporary file unless it was committed.
  ~PendingOutput();
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  // Where to write the content; the file exists (empty) once the constructor returns.
  const juce::File& temporaryFile() const { return temporary; }
  // Renames the temporary file over the target. Throws std::runtime_error naming the path given.
  void commit();

private:
  std::string given;
  juce::File target;
  juce::File temporary;
  int slot = -1; // this file's place in the list the signal handler empties
  bool committed = false;
};
} // namespace quenby_sound::cli
