#pragma once

#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

// What the chunks of a RIFF/RF64 WAV or an AIFF/AIFC file say, read before the framework's audio-file
// readers see the file; they trust what it states:
// - wavChannels: the largest channel count a WAV's format chunks state (0 when there is none). The framework's
//   WAV reader builds a channel layout for whatever count an extensible header states, past the range of
//   its own channel-type enum when that is in the hundreds.
// - pastTheEnd: the first chunk that says it holds more bytes than the file has left, other than the
//   samples' own (a file cut short there is refused later with its own reason), as printable
//   characters; empty when there is none. The readers allocate some chunks (an AIFF's INST, a WAV's
//   smpl) at the size they state before reading them: a 40-byte file could ask for gigabytes.
// - metadata: where the chunks start that do not hold the audio or its format (a WAV's other than
//   "fmt ", "data" and "ds64", an AIFF's other than "FVER", "COMM" and "SSND"). The readers parse the
//   metadata they know (loop categories, cue labels, notes, XML, sampler data...) with shortcuts that
//   read past their buffers: an AIFF's "cate" reader tests tags through a raw pointer beyond the chunk's
//   end and takes a length under 4 as "the rest of the file"; text that ends inside a character is
//   decoded a byte past its end. Nothing here plays metadata, so MetadataHidingStream hides these
//   chunks, and the readers pass over them as over any chunk they do not know.
// Other files (FLAC, anything unknown) give an empty survey.
struct AudioFileChunks
{
  int wavChannels = 0;
  juce::String pastTheEnd;
  std::vector<juce::int64> metadata;

  // Walks the chunk headers from the stream's start, seeking over their contents; leaves the stream's
  // position anywhere.
  static AudioFileChunks survey(juce::InputStream& stream);
};

// Another stream as it is, but for the type of each chunk starting at one of the given positions, which
// reads as four spaces.
class MetadataHidingStream : public juce::InputStream
{
public:
  MetadataHidingStream(std::unique_ptr<juce::InputStream> source, std::vector<juce::int64> hiddenChunks);

  juce::int64 getTotalLength() override;
  bool isExhausted() override;
  int read(void* destination, int maxBytes) override;
  juce::int64 getPosition() override;
  bool setPosition(juce::int64 position) override;

private:
  std::unique_ptr<juce::InputStream> source;
  std::vector<juce::int64> hidden;
};
