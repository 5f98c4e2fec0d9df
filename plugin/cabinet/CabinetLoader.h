#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

#include "plugin/audio/CabinetStage.h"
#include "plugin/cabinet/ImpulseResponseFile.h"
#include "plugin/models/LoaderWakeup.h"

// Chooses the cabinet's response and builds its convolution away from the audio thread: a built-in
// cabinet (the one the `cabinet` parameter holds, unless the player chose a file) or a player's IR
// file, brought to the host's rate and, for a file, to the built-ins' loudness unless the player wants
// it as it is. The loader thread ("Gravelhorn cabinet loader") reads files, builds, hands the result to
// the stage (which fades it in) and destroys what the stage has faded out. A file that is refused
// leaves the cabinet on what it played, and its reason is kept for the editor.
// Threads: requests and preparation on the message thread; selectorMoved from any thread, the audio
// thread included (lock-free); the loader thread builds. While unprepared nothing is built, and prepare
// builds what is asked for at once.
class CabinetLoader : private juce::Thread
{
public:
  // selector: the `cabinet` parameter's raw value, read whenever the cabinet follows it.
  CabinetLoader(CabinetStage& stage, std::atomic<float>& selector);
  ~CabinetLoader() override;

  void start();
  void stop();

  // Message thread, no audio running: builds the response asked for at sampleRate and hands it to the
  // stage, to be taken without a fade when the stage is prepared next. Before the stage's prepare.
  void prepare(double sampleRate);
  void release();

  // Any thread, lock-free: the selector moved; a cabinet not on a file follows it.
  void selectorMoved() { wakeup.post(); }
  // Message thread: back to the built-ins, on the cabinet the selector holds.
  void chooseBuiltIn();
  // Message thread: a player's file, read and built by the loader thread.
  void chooseFile(const juce::File& file);
  // Message thread: a file already read (a saved state's, or one the caller checked).
  void chooseImpulse(std::shared_ptr<const ImpulseResponseFile> impulse);
  // Message thread: whether a player's file plays at the built-ins' loudness.
  void setNormalise(bool on);
  bool getNormalise() const { return normalise.load(); }

  // The file the cabinet plays or is about to, or null on a built-in.
  std::shared_ptr<const ImpulseResponseFile> getFile() const;
  // How long the response that plays rings, in seconds (0 before one is built). Any thread.
  double getPlayingSeconds() const { return playingSeconds.load(); }
  // The last refusal, and a count that changes with each one.
  juce::String getError() const;
  int getErrorCount() const { return errorCount.load(); }
  // Message thread: a refusal found elsewhere (a saved state's IR), shown like the loader's own.
  void reportError(const juce::String& reason);
  // True once the loader is idle with nothing left to build (message thread).
  bool waitUntilIdle(int timeoutMs);

private:
  // What the player asked for: a file to read, a file read, or (neither) the built-in on the selector.
  struct Wanted
  {
    std::optional<juce::File> path;
    std::shared_ptr<const ImpulseResponseFile> impulse;
  };

  void run() override;
  int selectorIndex() const;
  // Builds what is wanted for the rate; sets the file actually read into wanted. Throws on refusal.
  std::unique_ptr<PartitionedConvolver> build(Wanted& wanted, int builtIn, double sampleRate, bool normalise);
  // Builds and hands over if nothing changed meanwhile; a refusal falls back to what played.
  void update();

  CabinetStage& stage;
  std::atomic<float>& selector;

  // Guards wanted, playing, serial, the error text and the hand-over to the stage; never the audio thread.
  juce::CriticalSection lock;
  Wanted wanted, playing;
  // Moves with every request and preparation; a build for an older one is dropped.
  juce::uint64 serial = 0, builtSerial = ~(juce::uint64)0;
  std::atomic<double> rate{0.0};
  std::atomic<bool> normalise{true};
  std::atomic<int> playingBuiltIn{-1};
  std::atomic<double> playingSeconds{0.0};
  juce::String error;
  std::atomic<int> errorCount{0};
  std::atomic<bool> busy{false};
  LoaderWakeup wakeup;
};
