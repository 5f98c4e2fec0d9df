#include "output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "command_line.h"

namespace fs = std::filesystem;

namespace quenby_sound::cli
{
namespace
{
// The temporary files not yet committed, where a signal handler can reach them without allocating.
// Slots are claimed and released by the main thread only; the handler only reads.
constexpr int kSlots = 8;
constexpr size_t kPathBytes = 4096;
char pendingPaths[kSlots][kPathBytes];
std::atomic<bool> pendingUsed[kSlots];

extern "C" void removePendingFilesAndStop(int signal)
{
  for (int i = 0; i < kSlots; ++i)
    if (pendingUsed[i].load())
      ::unlink(pendingPaths[i]);
  // The handler was reset to the default on entry, so this ends the tool as the signal would have.
  ::raise(signal);
}

// Signals someone already chose to ignore or handle (nohup's SIGHUP) are left to them.
void installSignalHandlersOnce()
{
  static const bool installed = []
  {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
    {
      struct sigaction previous = {};
      if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL)
        continue;
      struct sigaction action = {};
      action.sa_handler = removePendingFilesAndStop;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESETHAND;
      ::sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// -1 when every slot is taken or the path is too long: the file is then only removed on failures.
int claimSlot(const std::string& path)
{
  if (path.size() >= kPathBytes)
    return -1;
  for (int i = 0; i < kSlots; ++i)
    if (!pendingUsed[i].load())
    {
      std::memcpy(pendingPaths[i], path.c_str(), path.size() + 1);
      pendingUsed[i].store(true);
      return i;
    }
  return -1;
}

void releaseSlot(int slot)
{
  if (slot >= 0)
    pendingUsed[slot].store(false);
}

// The file a path stands for once every symbolic link in it is followed; a path whose end does not
// exist yet resolves as far as it does.
fs::path resolved(const std::string& path)
{
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  const fs::path real = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : real;
}

bool sameFile(const std::string& a, const std::string& b)
{
  std::error_code error;
  if (fs::exists(a, error) && fs::exists(b, error))
    return fs::equivalent(a, b, error) && !error;
  return resolved(a) == resolved(b);
}
} // namespace

juce::File fileFor(const std::string& path)
{
  return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

void refuseOutputsOverInputs(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs)
{
  for (size_t i = 0; i < outputs.size(); ++i)
  {
    for (const auto& input : inputs)
      if (sameFile(outputs[i], input))
        throw CommandError(outputs[i] + ": is the same file as the input " + input +
                           "; writing it would destroy that input, so nothing was written");
    for (size_t j = 0; j < i; ++j)
      if (sameFile(outputs[i], outputs[j]))
        throw CommandError(outputs[i] + ": given as two outputs; nothing was written");
  }
}

PendingOutput::PendingOutput(const std::string& path) : given(path), target(resolved(path).string())
{
  if (target.isDirectory())
    throw std::runtime_error(path + ": is a folder, not a file");
  temporary = target.getSiblingFile("." + target.getFileName() + ".partial-" +
                                    juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()));
  installSignalHandlersOnce();
  slot = claimSlot(temporary.getFullPathName().toStdString());
  // Created here, not by the writer, so that a missing folder is an error rather than made.
  const int descriptor = ::open(temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (descriptor < 0)
  {
    const int cause = errno;
    releaseSlot(slot);
    throw std::runtime_error(path + ": cannot be written (" + std::strerror(cause) + ")");
  }
  ::close(descriptor);
}

PendingOutput::~PendingOutput()
{
  if (!committed)
    temporary.deleteFile();
  releaseSlot(slot);
}

void PendingOutput::commit()
{
  std::error_code error;
  fs::rename(temporary.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);
  if (error)
    throw std::runtime_error(given + ": cannot be written (" + error.message() + ")");
  committed = true;
  releaseSlot(slot);
  slot = -1;
}
} // namespace quenby_sound::cli
