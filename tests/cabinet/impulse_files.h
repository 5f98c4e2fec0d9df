#pragma once

// IR files made in the tests: the framework's writers for the formats they write, and a plain PCM WAV
// writer for what they do not (32-bit integers, any channel count, a header that promises too much).

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

#include "plugin/cabinet/ImpulseResponse.h"

namespace gravelhorn::testing
{
// A short decaying resonance, like a small cabinet's response; the second channel a little darker.
inline ImpulseResponse cabinetLike(double rate, int channels, double seconds = 0.05)
{
  ImpulseResponse impulse;
  impulse.sampleRate = rate;
  const auto length = (size_t)std::lround(seconds * rate);
  for (int c = 0; c < channels; ++c)
  {
    std::vector<float> samples(length);
    for (size_t n = 0; n < length; ++n)
    {
      const double t = (double)n / rate;
      samples[n] = (float)(0.7 * std::exp(-t * 300.0) * std::cos(2.0 * M_PI * (1200.0 - 300.0 * c) * t) +
                           0.2 * std::exp(-t * 80.0) * std::sin(2.0 * M_PI * 180.0 * t));
    }
    impulse.channels.push_back(std::move(samples));
  }
  return impulse;
}

// The IR written by one of the framework's writers (WAV, AIFF, FLAC) at the given bits.
inline juce::MemoryBlock encode(juce::AudioFormat& format, const ImpulseResponse& impulse, int bits)
{
  juce::MemoryBlock bytes;
  const auto channels = (int)impulse.channels.size();
  {
    std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
        new juce::MemoryOutputStream(bytes, false), impulse.sampleRate, (unsigned)channels, bits, {}, 0));
    if (writer == nullptr)
      throw std::runtime_error("the framework's writer refuses this format");
    std::vector<const float*> pointers;
    for (const auto& channel : impulse.channels)
      pointers.push_back(channel.data());
    writer->writeFromFloatArrays(pointers.data(), channels, (int)impulse.length());
  }
  return bytes;
}

// A PCM WAV by hand: integer samples of the given width, interleaved; statedFrames (if not negative)
// replaces the frame count the header gives.
inline juce::MemoryBlock plainWav(const std::vector<std::vector<float>>& channels, int rate, int bits,
                                  long statedFrames = -1)
{
  const auto frames = channels.empty() ? 0 : channels.front().size();
  const int bytesPerSample = bits / 8, blockAlign = bytesPerSample * (int)channels.size();
  const auto dataBytes = (juce::uint32)((statedFrames < 0 ? (long)frames : statedFrames) * blockAlign);
  juce::MemoryOutputStream out;
  out.write("RIFF", 4);
  out.writeInt((int)(36 + frames * (size_t)blockAlign));
  out.write("WAVEfmt ", 8);
  out.writeInt(16);
  out.writeShort(1);
  out.writeShort((short)channels.size());
  out.writeInt(rate);
  out.writeInt(rate * blockAlign);
  out.writeShort((short)blockAlign);
  out.writeShort((short)bits);
  out.write("data", 4);
  out.writeInt((int)dataBytes);
  const double scale = std::ldexp(1.0, bits - 1) - 1.0;
  for (size_t n = 0; n < frames; ++n)
    for (const auto& channel : channels)
    {
      const auto value = (juce::int64)std::lround(juce::jlimit(-1.0, 1.0, (double)channel[n]) * scale);
      for (int b = 0; b < bytesPerSample; ++b) // little-endian, two's complement (8-bit WAV is offset)
        out.writeByte((char)(bits == 8 ? (b == 0 ? value + 128 : 0) : (value >> (8 * b)) & 0xff));
    }
  return out.getMemoryBlock();
}
} // namespace gravelhorn::testing
