/*
 * Tests of MorrowgateAudioProcessor, each building fresh processors through the harness, for the
 * host-facing shell (identity, programs, layouts, parameter table), saved state, embedded profile
 * loading, latency, the signal chain, meters, tone filters and heap use on the audio thread. Most
 * tests set parameters, call prepareToPlay, render a signal with runSignal or runChannels and
 * compare the result with a second processor or with a level in dB taken from the RMS of the
 * settled second half. Parameters go in before prepareToPlay except where a test checks that
 * changes between blocks take effect. No processor is shared between tests; only the framework
 * initialiser is.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/plugin/processor_harness.h"
#include "tests/support/allocation_counter.h"

using namespace gravelhorn::testing;

namespace
{
double gainDb(double out, double in)
{
  return 20.0 * std::log10(out / in);
}

// Steady-state gain of the whole stage for a sine, in dB.
double measureGainDb(MorrowgateAudioProcessor& processor, double frequency, double sampleRate)
{
  // Half a second of samples, e.g. 24000 at 48 kHz; the caller must already have prepared the
  // processor at this rate.
  const int length = (int)(0.5 * sampleRate);
  // A quarter of full scale, the same level for every frequency, so the two processors in a
  // comparison see identical input.
  const auto input = sine(frequency, sampleRate, length, 0.25f);
  // Fixed 512-sample blocks; only channel 0 of the result is used below.
  const auto output = runSignal(processor, input, 512);
  // Only the second half is measured, so the filters' onset transient has settled out of the span.
  const size_t from = (size_t)length / 2;
  // Both RMS values cover the same span, so for a sine their ratio is the stage's steady-state
  // amplitude gain at this frequency.
  return gainDb(rmsOf(output[0], from, (size_t)length), rmsOf(input, from, (size_t)length));
}

// The processor as a host sees it after construction: identity, programs, buses.
TEST(ProcessorShell, AnswersTheHostsIdentityQuestions)
{
  // Never prepared: every answer here must be available straight after construction.
  auto processor = makeProcessor();
  EXPECT_EQ(processor->getName(), "GRAVELHORN");
  EXPECT_FALSE(processor->acceptsMidi());
  EXPECT_FALSE(processor->producesMidi());
  EXPECT_FALSE(processor->isMidiEffect());
  EXPECT_EQ(processor->getTailLengthSeconds(), 0.0);
  EXPECT_TRUE(processor->hasEditor());
  // Before prepareToPlay the latency is 0; after it, it depends on the sample rate (see
  // ProcessorLatency).
  EXPECT_EQ(processor->getLatencySamples(), 0);
  EXPECT_EQ(processor->getBus(true, 0)->getName(), "Input");
  EXPECT_EQ(processor->getBus(false, 0)->getName(), "Output");
}

TEST(ProcessorShell, HasOneNamedProgramThatCannotBeChanged)
{
  auto processor = makeProcessor();
  EXPECT_EQ(processor->getNumPrograms(), 1);
  EXPECT_EQ(processor->getProgramName(0), "Default");
  // A non-default value set first, so the check at the end shows the program calls did not reset
  // the parameters.
  setParameter(*processor, "input", 6.0f);
  // Program 3 does not exist in a one-program processor; both this call and the rename must be
  // ignored.
  processor->setCurrentProgram(3);
  processor->changeProgramName(0, "Renamed");
  EXPECT_EQ(processor->getCurrentProgram(), 0);
  EXPECT_EQ(processor->getProgramName(0), "Default");
  EXPECT_FLOAT_EQ(rawParameter(*processor, "input"), 6.0f);
}

TEST(ProcessorShell, AcceptsOnlyEqualMonoOrStereoLayouts)
{
  using Set = juce::AudioChannelSet;
  struct Case
  {
    Set in, out;
    bool supported;
  };
  // Only matching mono/mono and stereo/stereo pass; mismatched, multichannel and disabled sets are
  // all rejected.
  const Case cases[] = {
      {Set::mono(), Set::mono(), true},
      {Set::stereo(), Set::stereo(), true},
      {Set::mono(), Set::stereo(), false},
      {Set::stereo(), Set::mono(), false},
      {Set::create5point1(), Set::create5point1(), false},
      {Set::disabled(), Set::disabled(), false},
      {Set::quadraphonic(), Set::quadraphonic(), false},
  };
  // One processor serves every case, since checkBusesLayoutSupported only answers and does not
  // change the layout.
  auto processor = makeProcessor();
  for (const auto& c : cases)
  {
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(c.in);
    layout.outputBuses.add(c.out);
    EXPECT_EQ(processor->checkBusesLayoutSupported(layout), c.supported)
        << c.in.getDescription() << " -> " << c.out.getDescription();
  }
}

TEST(ProcessorShell, ProfileNamesAreTheTwentyInIndexOrder)
{
  // The order matters: a profile selector stores an index into this list, so reordering the names
  // would change which profile a saved index selects.
  const juce::StringArray expected{"AXLE", "BRISK", "BURR", "DRUB", "DUNE", "ELK",  "FLUX",
                                   "GRUB", "HOWL",  "HUSK", "KNAR", "MOSS", "QUAD", "RUNE",
                                   "SNAG", "VOLT",  "WOMP", "WREN", "YAWP", "ZING"};
  EXPECT_EQ(MorrowgateAudioProcessor::getProfileNames(), expected);
}

// The parameter table is part of the saved-state and automation format.
TEST(ProcessorParameters, TableMatchesTheHostFacingFormat)
{
  struct Row
  {
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
  };
  // Rows must follow the order of getParameters, since the loop compares by index; values are in
  // real units, so pedalAProfile's default 2 is the third name, BURR.
  const Row rows[] = {
      {"input", "Input", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f, ""},
      {"pedalAProfile", "Pedal A", 0.0f, 19.0f, 1.0f, 1.0f, 2.0f, ""},
      {"pedalAMix", "A Mix", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f, ""},
      {"pedalABypass", "A Bypass", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, ""},
      {"pedalBProfile", "Pedal B", 0.0f, 19.0f, 1.0f, 1.0f, 0.0f, ""},
      {"pedalBMix", "B Mix", 0.0f, 1.0f, 0.0001f, 1.0f, 0.5f, ""},
      {"pedalBBypass", "B Bypass", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, ""},
      {"highCut", "Tame", 0.0f, 1.0f, 0.01f, 1.0f, 0.0f, ""},
      {"gateActive", "Gate On", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, ""},
      {"tight", "Tight", 0.0f, 0.6f, 0.0001f, 1.0f, 0.0f, ""},
      {"tone", "Tone", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "%"},
      {"mid", "Mid", -8.0f, 8.0f, 0.01f, 1.0f, 0.0f, "dB"},
      {"shape", "Shape", 0.35f, 4.0f, 0.001f, 0.40170565f, 1.0f, "Q"},
      {"output", "Output", -12.0f, 12.0f, 0.01f, 1.0f, 0.0f, ""},
      {"cabActive", "Cab On", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, ""},
      {"cabinet", "Cabinet", 0.0f, 7.0f, 1.0f, 1.0f, 0.0f, ""},
      {"cabLevel", "Cab Level", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB"},
  };
  constexpr int count = (int)(sizeof(rows) / sizeof(rows[0]));

  auto processor = makeProcessor();
  const auto& all = processor->getParameters();
  // An added or removed parameter fails here, before any row is compared.
  ASSERT_EQ(all.size(), count);
  for (int i = 0; i < count; ++i)
  {
    const auto& row = rows[i];
    SCOPED_TRACE(row.id);
    // Every parameter must be a ranged one, or the range and default checks below cannot run.
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(all[i]);
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->getParameterID(), row.id);
    EXPECT_EQ(parameter->getVersionHint(), 1);
    EXPECT_EQ(parameter->getName(100), row.name);
    EXPECT_EQ(parameter->getLabel(), row.label);
    const auto& range = parameter->getNormalisableRange();
    EXPECT_FLOAT_EQ(range.start, row.start);
    EXPECT_FLOAT_EQ(range.end, row.end);
    EXPECT_FLOAT_EQ(range.interval, row.interval);
    EXPECT_FLOAT_EQ(range.skew, row.skew);
    // The default is checked twice, as reported through the range and as stored in the tree, so
    // the two cannot drift apart.
    EXPECT_NEAR(parameter->convertFrom0to1(parameter->getDefaultValue()), row.defaultValue, 1e-6);
    EXPECT_NEAR(rawParameter(*processor, row.id), row.defaultValue, 1e-6);
  }
  // The shape skew puts Q 1.0 at mid-travel.
  EXPECT_NEAR(processor->parameters.getParameter("shape")->convertFrom0to1(0.5f), 1.0f, 1e-3);
  for (const char* id : {"pedalAProfile", "pedalBProfile"})
  {
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(processor->parameters.getParameter(id));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->choices, MorrowgateAudioProcessor::getProfileNames());
  }
  auto* cabinets = dynamic_cast<juce::AudioParameterChoice*>(processor->parameters.getParameter("cabinet"));
  ASSERT_NE(cabinets, nullptr);
  EXPECT_EQ(cabinets->choices, MorrowgateAudioProcessor::getCabinetNames());
  for (const char* id : {"pedalABypass", "pedalBBypass", "gateActive", "cabActive"})
    EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(processor->parameters.getParameter(id)), nullptr) << id;
}

TEST(ProcessorState, RoundTripsAllFourteenValues)
{
  // Fourteen of the seventeen parameters, all but the three cabinet ones, each set to a
  // non-default value on its interval grid (tone -42.5 on a 0.1 step).
  const std::pair<const char*, float> values[] = {
      {"input", -7.5f},         {"pedalAProfile", 13.0f}, {"pedalAMix", 0.25f},   {"pedalABypass", 1.0f},
      {"pedalBProfile", 19.0f}, {"pedalBMix", 0.8f},      {"pedalBBypass", 0.0f}, {"highCut", 0.37f},
      {"gateActive", 0.0f},     {"tight", 0.3f},          {"tone", -42.5f},       {"mid", 3.25f},
      {"shape", 2.5f},          {"output", -11.0f}};
  auto source = makeProcessor();
  for (const auto& [id, value] : values)
    setParameter(*source, id, value);
  juce::MemoryBlock state;
  // Serialised from the source and restored into a separate fresh processor, so nothing can pass
  // between them except the blob.
  source->getStateInformation(state);

  auto restored = makeProcessor();
  restored->setStateInformation(state.getData(), (int)state.getSize());
  for (const auto& [id, value] : values)
    EXPECT_NEAR(rawParameter(*restored, id), value, 1e-4) << id;
  // Not prepared: the selectors are only recorded, nothing is loaded.
  EXPECT_EQ(restored->getRequestedProfileA(), 13);
  // Requested indices come straight from the restored selectors, 13 and 19.
  EXPECT_EQ(restored->getRequestedProfileB(), 19);
  // Without prepareToPlay nothing is loaded, so the loaded index stays -1 and the models are
  // absent.
  EXPECT_EQ(restored->getLoadedProfileA(), -1);
  EXPECT_FALSE(restored->arePedalAModelsLoaded());

  // The state tree's XML root tag is part of the saved format.
  auto xml = source->parameters.copyState().createXml();
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->getTagName(), "PARAMS");
}

TEST(ProcessorState, GarbageKeepsEveryValueAndRequestsNothing)
{
  // A valid state with input at 9 dB, made in its own scope so the source processor is gone before
  // the blobs are used.
  juce::MemoryBlock valid;
  {
    auto source = makeProcessor();
    setParameter(*source, "input", 9.0f);
    source->getStateInformation(valid);
  }
  const char text[] = "not a state at all";
  // Empty, plain text, the first half of a valid state and its first 8 bytes.
  std::vector<std::vector<char>> blobs = {
      {},
      std::vector<char>(text, text + sizeof(text)),
      std::vector<char>((const char*)valid.getData(), (const char*)valid.getData() + valid.getSize() / 2),
      std::vector<char>((const char*)valid.getData(), (const char*)valid.getData() + 8),
  };
  // Fixed seed, so the 4096 noise bytes are the same on every run.
  juce::Random random(7);
  std::vector<char> noise(4096);
  for (auto& byte : noise)
    byte = (char)random.nextInt(256);
  blobs.push_back(noise);
  // A valid header claiming far more data than follows.
  std::vector<char> lying((const char*)valid.getData(), (const char*)valid.getData() + 8);
  // Overwrites bytes 4 to 7 of the copied header, written in the machine's byte order by memcpy.
  const juce::uint32 hugeSize = 0x7fffffff;
  std::memcpy(lying.data() + 4, &hugeSize, 4);
  blobs.push_back(lying);

  // Each blob gets a fresh processor, so the values checked are those from construction and not
  // left over from an earlier blob.
  for (size_t i = 0; i < blobs.size(); ++i)
  {
    SCOPED_TRACE(i);
    auto processor = makeProcessor();
    processor->setStateInformation(blobs[i].data(), (int)blobs[i].size());
    // These match the table's defaults (input 0, pedalAProfile 2, pedalBBypass 1); the half-blob's
    // 9 dB must not come through.
    EXPECT_FLOAT_EQ(rawParameter(*processor, "input"), 0.0f);
    EXPECT_FLOAT_EQ(rawParameter(*processor, "pedalAProfile"), 2.0f);
    EXPECT_FLOAT_EQ(rawParameter(*processor, "pedalBBypass"), 1.0f);
    // Rejected data also requests no profile: both requests stay -1.
    EXPECT_EQ(processor->getRequestedProfileA(), -1);
    EXPECT_EQ(processor->getRequestedProfileB(), -1);
  }
}

TEST(ProfileLoading, OutOfRangeIndicesGiveNoModelAndSynchronousLoadsClamp)
{
  auto processor = makeProcessor();
  // 20 is one past the last of the twenty profiles (indices 0 to 19); loadProfileByIndex returns
  // no model rather than clamping.
  EXPECT_EQ(processor->loadProfileByIndex(20, 48000.0, 512), nullptr);
  EXPECT_EQ(processor->loadProfileByIndex(-1, 48000.0, 512), nullptr);

  // Rate 0 still yields a model, encapsulated at 48 kHz.
  auto model = processor->loadProfileByIndex(0, 0.0, 512);
  ASSERT_NE(model, nullptr) << "the embedded AXLE profile did not load";
  EXPECT_EQ(model->getLatency(), 0); // a rate of 0 runs at 48 kHz
  EXPECT_EQ(model->getEncapsulatedSampleRate(), 48000.0);

  // loadPedalAProfile clamps instead: 25 loads index 19 and -3 below loads index 0.
  processor->loadPedalAProfile(25, 48000.0, 512);
  EXPECT_EQ(processor->getLoadedProfileA(), 19);
  EXPECT_TRUE(processor->arePedalAModelsLoaded());
  processor->loadPedalAProfile(-3, 48000.0, 512);
  EXPECT_EQ(processor->getLoadedProfileA(), 0);
  // Each channel has its own instance.
  EXPECT_NE(processor->getActivePedalModel(0, 0), processor->getActivePedalModel(0, 1));
}

TEST(ProfileLoading, EveryEmbeddedProfileBuildsAndRuns)
{
  auto processor = makeProcessor();
  // Doubles, as the model's process takes double buffers.
  std::vector<double> input(256), output(256);
  for (size_t i = 0; i < input.size(); ++i)
    input[i] = 0.2 * std::sin(0.05 * (double)i);
  for (int index = 0; index < MorrowgateAudioProcessor::numProfiles; ++index)
  {
    auto model = processor->loadProfileByIndex(index, 44100.0, 256);
    ASSERT_NE(model, nullptr) << MorrowgateAudioProcessor::getProfileNames()[index];
    // At 44.1 kHz every profile reports 19 samples, compared with 0 at 48 kHz in the test above.
    EXPECT_EQ(model->getLatency(), 19);
    model->process(input.data(), output.data(), 256);
    for (double y : output)
      ASSERT_TRUE(std::isfinite(y));
  }
}

TEST(ProcessorLatency, FollowsTheSampleRateWithAlignedDryPaths)
{
  struct Case
  {
    double rate;
    int latency;
  };
  // 48000.4 Hz reports the same 0 as 48 kHz; 38 at 44.1 kHz is twice the 19 a single model reports
  // at that rate.
  for (const auto& c : {Case{48000.0, 0}, Case{44100.0, 38}, Case{96000.0, 82}, Case{48000.4, 0}})
  {
    SCOPED_TRACE(c.rate);
    auto processor = makeProcessor();
    makeTransparentStage(*processor);
    processor->prepareToPlay(c.rate, 256);
    EXPECT_EQ(processor->getLatencySamples(), c.latency);

    // Both pedals bypassed: each still delays its dry path, so an impulse comes out after the full
    // reported latency.
    std::vector<float> impulse(1024, 0.0f);
    // The impulse sits at 10, so its peak must land at 10 + latency; 1024 samples leave room for
    // the largest case, 82.
    impulse[10] = 1.0f;
    const auto out = runSignal(*processor, impulse, 256);
    const auto peak = std::max_element(out[0].begin(), out[0].end(),
                                       [](float a, float b) { return std::abs(a) < std::abs(b); });
    // The peak is found by absolute value, so an inverted impulse would still be located.
    EXPECT_EQ(peak - out[0].begin(), 10 + c.latency);
    // The dry path must carry the impulse at nearly unity gain, not just at the right time.
    EXPECT_GT(*peak, 0.99f);
  }
}

TEST(ProcessorChain, LongBlocksAreSplitWithIdenticalResults)
{
  auto whole = makeProcessor();
  auto pieces = makeProcessor();
  for (auto* processor : {whole.get(), pieces.get()})
  {
    // Pedal B and the high cut engaged so more of the chain takes part in the comparison.
    setParameter(*processor, "pedalBBypass", 0.0f);
    setParameter(*processor, "highCut", 0.4f);
    processor->prepareToPlay(44100.0, 512);
    // Prepared for 512, the scratch holds 4096 samples, so the 10000-sample block below is longer
    // than it.
    ASSERT_EQ(processor->getScratchCapacity(), 4096);
  }
  const auto signal = testSignal(10000, 44100.0);

  juce::AudioBuffer<float> big(2, 10000);
  for (int c = 0; c < 2; ++c)
    std::copy(signal.begin(), signal.end(), big.getWritePointer(c));
  juce::MidiBuffer midi;
  whole->processBlock(big, midi);

  std::vector<float> joined;
  int offset = 0;
  // 4096 + 4096 + 1808 = 10000: the pieces are cut at the scratch capacity, and the outputs must
  // match sample for sample.
  for (int length : {4096, 4096, 1808})
  {
    juce::AudioBuffer<float> piece(2, length);
    for (int c = 0; c < 2; ++c)
      std::copy(signal.begin() + offset, signal.begin() + offset + length, piece.getWritePointer(c));
    pieces->processBlock(piece, midi);
    // Only channel 1 is collected and compared.
    joined.insert(joined.end(), piece.getReadPointer(1), piece.getReadPointer(1) + length);
    offset += length;
  }
  for (int i = 0; i < 10000; ++i)
    ASSERT_EQ(big.getSample(1, i), joined[(size_t)i]) << "sample " << i;
  // Two silent outputs would also match, so the joined output must carry signal after its onset.
  EXPECT_GT(rmsOf(joined, 2000, 10000), 1e-3);
}

// Everything after the pedals is linear, so the output for mix m must be the blend of the outputs
// for mix 0 and mix 1; mix 0 must equal the bypassed (delayed dry) path exactly.
TEST(ProcessorChain, MixBlendsTheDelayedDryAndTheModelOutput)
{
  for (double rate : {48000.0, 44100.0})
  {
    SCOPED_TRACE(rate);
    const auto signal = testSignal(8192, rate);
    // A fresh processor per render, so no filter or model state carries over; the gate is off so
    // it cannot make the blend nonlinear.
    const auto render = [&](float mix, bool bypass)
    {
      auto processor = makeProcessor();
      setParameter(*processor, "gateActive", 0.0f);
      setParameter(*processor, "pedalAMix", mix);
      setParameter(*processor, "pedalABypass", bypass ? 1.0f : 0.0f);
      processor->prepareToPlay(rate, 512);
      return runSignal(*processor, signal, 512)[0];
    };
    const auto dry = render(0.0f, false);
    const auto wet = render(1.0f, false);
    const auto quarter = render(0.25f, false);
    // Bypassed with mix 0.7 must equal mix 0 exactly: bypass ignores mix and keeps the same dry
    // delay.
    const auto bypassed = render(0.7f, true);
    ASSERT_EQ(dry, bypassed);
    // The float filters after the pedals (the 20 Hz high-pass above all) add rounding noise around
    // 1e-4 of the signal's level, which grows with how hard the profile drives.
    double difference = 0.0, blendError = 0.0;
    for (size_t i = 0; i < signal.size(); ++i)
    {
      // A quarter mix must equal 0.75 of the dry render plus 0.25 of the wet one.
      blendError = std::max(blendError, (double)std::abs(quarter[i] - (0.75f * dry[i] + 0.25f * wet[i])));
      difference = std::max(difference, (double)std::abs(wet[i] - dry[i]));
    }
    // Without a real difference between wet and dry, the blend check would pass for any mix law.
    EXPECT_GT(difference, 1e-2) << "the model did not change the signal";
    // Relative to what the model changes: a wrong blend is off by about a quarter of it.
    EXPECT_LT(blendError, 0.01 * difference) << "difference " << difference;
  }
}

TEST(ProcessorChain, BypassIgnoresMixAndLeavesTheModelUntouched)
{
  const auto signal = testSignal(4096, 48000.0);
  std::vector<float> reference;
  // Three mixes with both pedals bypassed; each output must equal the first one (mix 0) exactly.
  for (float mix : {0.0f, 0.3f, 1.0f})
  {
    auto processor = makeProcessor();
    makeTransparentStage(*processor);
    setParameter(*processor, "pedalAMix", mix);
    processor->prepareToPlay(48000.0, 512);
    const auto out = runSignal(*processor, signal, 512)[0];
    if (reference.empty())
      reference = out;
    EXPECT_EQ(out, reference) << "mix " << mix;
  }

  // A model that sat bypassed was never run: it still answers like a freshly loaded one.
  auto processor = makeProcessor();
  makeTransparentStage(*processor);
  processor->prepareToPlay(48000.0, 512);
  runSignal(*processor, signal, 512);
  // const_cast because the accessor returns a const model and process needs a mutable one; it is
  // compared with a fresh load of index 2, pedal A's default profile.
  auto* active = const_cast<ResamplingNAM*>(processor->getActivePedalModel(0, 0));
  auto fresh = processor->loadProfileByIndex(2, 48000.0, 512);
  ASSERT_NE(active, nullptr);
  ASSERT_NE(fresh, nullptr);
  std::vector<double> input(signal.begin(), signal.begin() + 512), a(512), b(512);
  active->process(input.data(), a.data(), 512);
  fresh->process(input.data(), b.data(), 512);
  // Equal output from identical input shows the bypassed model had no state changed by the render.
  EXPECT_EQ(a, b);
}

TEST(ProcessorChain, GainsScaleByTheirDecibels)
{
  // 4800 samples is 100 ms at 48 kHz, rendered in 480-sample (10 ms) blocks.
  const auto signal = sine(1000.0, 48000.0, 4800, 0.5f);
  const auto render = [&](float input, float output)
  {
    auto processor = makeProcessor();
    makeTransparentStage(*processor);
    setParameter(*processor, "input", input);
    setParameter(*processor, "output", output);
    processor->prepareToPlay(48000.0, 480);
    return runSignal(*processor, signal, 480)[0];
  };
  const auto unity = render(0.0f, 0.0f);
  const auto quiet = render(-24.0f, 0.0f);
  const auto lower = render(0.0f, -12.0f);
  // Tolerances cover the rounding noise of the float filters (relative ~1e-4).
  for (size_t i = 0; i < signal.size(); i += 37)
  {
    // -24 dB is a factor of 10^-1.2, about 0.063; -12 dB is 10^-0.6, about 0.251; every 37th
    // sample is checked.
    EXPECT_NEAR(quiet[i], unity[i] * std::pow(10.0f, -1.2f), 1e-4);
    EXPECT_NEAR(lower[i], unity[i] * std::pow(10.0f, -0.6f), 1e-4);
  }
  // The same ratios checked on RMS over the settled second half, 2400 to 4800.
  EXPECT_NEAR(rmsOf(quiet, 2400, 4800) / rmsOf(unity, 2400, 4800), std::pow(10.0, -1.2), 1e-4);
  EXPECT_NEAR(rmsOf(lower, 2400, 4800) / rmsOf(unity, 2400, 4800), std::pow(10.0, -0.6), 1e-4);
}

// A freshly prepared gate starts closed at the chain's own largest reduction (-250 dB) and opens on a
// loud note within its opening time (5 ms) plus the level detector's rise, at any host rate.
TEST(ProcessorGate, OpensWithinTenMillisecondsAfterPrepare)
{
  for (double rate : {44100.0, 48000.0, 96000.0})
  {
    SCOPED_TRACE(rate);
    // Mono, with both pedals bypassed so only the gate shapes the level.
    auto processor = makeProcessor(1);
    setParameter(*processor, "pedalABypass", 1.0f);
    setParameter(*processor, "pedalBBypass", 1.0f);
    setParameter(*processor, "gateActive", 1.0f);
    processor->prepareToPlay(rate, 256);
    // 50 ms of a 0.3 sine, so the note is still sounding after the 10 ms mark.
    const auto signal = sine(220.0, rate, (int)(rate * 0.05), 0.3f);
    const auto out = runSignal(*processor, signal, 256)[0];
    // 441 samples at 44.1 kHz, 480 at 48 kHz, 960 at 96 kHz.
    const size_t tenMs = (size_t)(rate * 0.01);
    // After 10 ms the gate must pass the note at full level.
    const auto peakAfter = *std::max_element(out.begin() + (long)tenMs, out.end(),
                                             [](float a, float b) { return std::abs(a) < std::abs(b); });
    // 0.29 against an amplitude of 0.3 leaves only a small margin below full level.
    EXPECT_GT(std::abs(peakAfter), 0.29f);
  }
}

// The gate switched on while a loud note rings finds it open: the note goes on as if the gate had been
// on all along, instead of being cut to silence and faded back in over the opening time.
TEST(ProcessorGate, SwitchedOnDuringALoudNoteLeavesTheNoteAlone)
{
  const double rate = 48000.0;
  // 0.3 s at 48 kHz, 14400 samples.
  const auto signal = sine(220.0, rate, (int)(rate * 0.3), 0.3f);
  const auto render = [&](const std::function<void(MorrowgateAudioProcessor&)>& atHalfway)
  {
    auto processor = makeProcessor(1);
    setParameter(*processor, "pedalABypass", 1.0f);
    setParameter(*processor, "pedalBBypass", 1.0f);
    setParameter(*processor, "gateActive", 0.0f);
    processor->prepareToPlay(rate, 256);
    // 7168 samples, a whole number of 256-sample blocks, so the switch falls between blocks, about
    // 149 ms in.
    const long half = 256 * 28;
    const std::vector<float> first(signal.begin(), signal.begin() + half), second(signal.begin() + half, signal.end());
    auto out = runSignal(*processor, first, 256)[0];
    // An empty function changes nothing, so that render keeps the gate off throughout and serves
    // as the reference.
    if (atHalfway)
      atHalfway(*processor);
    const auto rest = runSignal(*processor, second, 256)[0];
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  const auto gateOff = render({});
  const auto switchedOn = render([](auto& p) { setParameter(p, "gateActive", 1.0f); });
  double worstOn = 0.0;
  for (size_t i = 0; i < gateOff.size(); ++i)
    worstOn = std::max(worstOn, (double)std::abs(switchedOn[i] - gateOff[i]));
  // The largest sample difference over the whole render must stay below 1e-4.
  EXPECT_LT(worstOn, 1e-4) << "the gate cut into the note it was switched on in";
}

TEST(ProcessorChain, MonoLayoutProcessesChannelZeroOnly)
{
  // Mono with pedal B engaged as well, so both pedals run on the single channel.
  auto processor = makeProcessor(1);
  setParameter(*processor, "pedalBBypass", 0.0f);
  processor->prepareToPlay(44100.0, 256);
  const auto signal = testSignal(4096, 44100.0);
  const auto out = runSignal(*processor, signal, 256);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_GT(rmsOf(out[0], 1000, 4096), 1e-3);
  // In mono the right-hand meters must read exactly what the left-hand ones do.
  EXPECT_EQ(processor->inputPeakDbL.load(), processor->inputPeakDbR.load());
  EXPECT_EQ(processor->inputRmsDbL.load(), processor->inputRmsDbR.load());
  EXPECT_EQ(processor->outputPeakDbL.load(), processor->outputPeakDbR.load());
  EXPECT_EQ(processor->outputRmsDbL.load(), processor->outputRmsDbR.load());
}

TEST(ProcessorMeters, SilenceReadsTheFloorEverywhere)
{
  // Pedals bypassed: a model's biases may turn silence into a small offset.
  auto processor = makeProcessor();
  makeTransparentStage(*processor);
  processor->prepareToPlay(48000.0, 512);
  // 4096 zero samples, several 512-sample blocks.
  runSignal(*processor, std::vector<float>(4096, 0.0f), 512);
  for (auto* slot : {&processor->inputPeakDbL, &processor->inputPeakDbR, &processor->outputPeakDbL,
                     &processor->outputPeakDbR, &processor->inputRmsDbL, &processor->inputRmsDbR,
                     &processor->outputRmsDbL, &processor->outputRmsDbR})
    EXPECT_EQ(slot->load(), -60.0f);
}

TEST(ProcessorMeters, PeaksHoldUntilTakenAndRmsReadsSineLevel)
{
  auto processor = makeProcessor();
  makeTransparentStage(*processor);
  // With -6 dB of input gain, a 0.5 sine reads 20 * log10(0.5) - 6, about -12.04 dB.
  setParameter(*processor, "input", -6.0f);
  processor->prepareToPlay(48000.0, 480);
  // 0.4 s of a 0.5 sine fills the 0.3 s window; the +3.01 dB makes a sine's RMS read its peak level.
  runSignal(*processor, sine(1000.0, 48000.0, 19200, 0.5f), 480);
  // The output peak is read again without the onset transient of the 20 Hz high-pass; 400 whole
  // cycles have passed, so the restarted sine continues seamlessly.
  processor->outputPeakDbL.exchange(-60.0f);
  processor->outputPeakDbR.exchange(-60.0f);
  // 4800 samples at 48 kHz is exactly 100 cycles of 1 kHz.
  runSignal(*processor, sine(1000.0, 48000.0, 4800, 0.5f), 480);
  const double expected = 20.0 * std::log10(0.5) - 6.0;
  EXPECT_NEAR(processor->inputPeakDbL.load(), expected, 0.05);
  EXPECT_NEAR(processor->inputRmsDbR.load(), expected, 0.05);
  // The output tolerances are twice the input ones, leaving room for the filters after the input.
  EXPECT_NEAR(processor->outputPeakDbR.load(), expected, 0.1);
  EXPECT_NEAR(processor->outputRmsDbL.load(), expected, 0.1);

  // Quieter audio never lowers a peak; the reader takes it and leaves the floor behind.
  runSignal(*processor, sine(1000.0, 48000.0, 4800, 0.01f), 480);
  // The 0.01 sine, about -46 dB after gain, did not lower the held peak; exchange returns it and
  // puts back the floor.
  EXPECT_NEAR(processor->inputPeakDbL.exchange(-60.0f), expected, 0.05);
  runSignal(*processor, std::vector<float>(480, 0.0f), 480);
  // Silence after the peak was taken leaves the floor, so the old peak was not kept anywhere else.
  EXPECT_EQ(processor->inputPeakDbL.load(), -60.0f);
}

// Stage response relative to the default settings, in dB, for one control setting and frequency.
TEST(ProcessorToneFilters, ShapeTheResponseAsDesigned)
{
  struct Case
  {
    const char* what;
    double rate;
    std::vector<std::pair<const char*, float>> settings;
    double frequency, expectedDb, toleranceDb;
  };
  // Each case compares one setting with the transparent default at one frequency; 9922.5 Hz is
  // 0.45 of the 22050 Hz rate, just below its 11025 Hz Nyquist.
  const Case cases[] = {
      {"tight 0.1 is a 100 Hz high-pass", 48000.0, {{"tight", 0.1f}}, 100.0, -3.01, 0.1},
      {"tight 0 is practically transparent", 48000.0, {{"tight", 0.0f}}, 40.0, 0.0, 0.02},
      {"tight 0.6 cuts well below 600 Hz", 48000.0, {{"tight", 0.6f}}, 150.0, -24.0, 0.5},
      {"tame 0.5 is an 11 kHz low-pass", 48000.0, {{"highCut", 0.5f}}, 11000.0, -3.01, 0.1},
      {"tame 1 is a 2 kHz low-pass", 48000.0, {{"highCut", 1.0f}}, 2000.0, -3.01, 0.1},
      {"tame near 0 is limited below Nyquist", 22050.0, {{"highCut", 0.01f}}, 9922.5, -3.01, 0.15},
      {"tone +50 % cuts lows by 3 dB", 48000.0, {{"tone", 50.0f}}, 30.0, -3.0, 0.1},
      {"tone +50 % lifts highs by 3 dB", 48000.0, {{"tone", 50.0f}}, 18000.0, 3.0, 0.1},
      {"tone -100 % lifts lows by 6 dB", 48000.0, {{"tone", -100.0f}}, 30.0, 6.0, 0.15},
      {"mid +6 dB at 850 Hz", 48000.0, {{"mid", 6.0f}}, 850.0, 6.0, 0.05},
      {"mid -8 dB at 850 Hz", 48000.0, {{"mid", -8.0f}}, 850.0, -8.0, 0.05},
      {"a narrow mid leaves 3 kHz alone", 48000.0, {{"mid", 8.0f}, {"shape", 4.0f}}, 3000.0, 0.0, 0.3},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The reference has the same transparent stage with default filter settings.
    auto reference = makeProcessor();
    makeTransparentStage(*reference);
    reference->prepareToPlay(c.rate, 512);
    auto shaped = makeProcessor();
    makeTransparentStage(*shaped);
    for (const auto& [id, value] : c.settings)
      setParameter(*shaped, id, value);
    shaped->prepareToPlay(c.rate, 512);
    // Subtracting the reference in dB removes everything the two stages share, such as the 20 Hz
    // high-pass, leaving only the control's effect.
    const double difference =
        measureGainDb(*shaped, c.frequency, c.rate) - measureGainDb(*reference, c.frequency, c.rate);
    EXPECT_NEAR(difference, c.expectedDb, c.toleranceDb);
  }
}

TEST(ProcessorToneFilters, DefaultEqIsUnityAndControlsActWhileRunning)
{
  auto processor = makeProcessor();
  makeTransparentStage(*processor);
  processor->prepareToPlay(48000.0, 512);
  // With every EQ control at its default, the stage must be flat to 0.01 dB at both frequencies.
  EXPECT_NEAR(measureGainDb(*processor, 1000.0, 48000.0), 0.0, 0.01);
  EXPECT_NEAR(measureGainDb(*processor, 5000.0, 48000.0), 0.0, 0.01);
  // A change between blocks is picked up without a new prepareToPlay.
  setParameter(*processor, "mid", 6.0f);
  EXPECT_NEAR(measureGainDb(*processor, 850.0, 48000.0), 6.0, 0.05);
  setParameter(*processor, "mid", 0.0f);
  setParameter(*processor, "highCut", 1.0f);
  EXPECT_NEAR(measureGainDb(*processor, 2000.0, 48000.0), -3.01, 0.1);
  setParameter(*processor, "highCut", 0.0f);
  EXPECT_NEAR(measureGainDb(*processor, 2000.0, 48000.0), 0.0, 0.01);
}

TEST(ProcessorToneFilters, ShapeBelowItsRangeActsAsTheNarrowestBand)
{
  const auto signal = testSignal(4800, 48000.0);
  const auto render = [&](float shape)
  {
    auto processor = makeProcessor();
    makeTransparentStage(*processor);
    setParameter(*processor, "mid", 6.0f);
    // As a hand-edited state could leave it, outside the parameter's range.
    processor->parameters.getRawParameterValue("shape")->store(shape);
    processor->prepareToPlay(48000.0, 480);
    return runSignal(*processor, signal, 480)[0];
  };
  // Below the range behaves as the minimum, 0.35; the next line shows shape does change the
  // output, so this equality is not trivial.
  EXPECT_EQ(render(0.2f), render(0.35f));
  EXPECT_NE(render(0.35f), render(1.0f));
}

// Once prepared, the audio thread must not touch the heap: at 44.1 kHz the resampler runs, both
// pedals and the gate are engaged, and blocks vary in length up to the prepared size.
TEST(ProcessorRealtime, ProcessBlockAllocatesNothing)
{
  // Stereo first, then mono, each with a fresh processor.
  for (int channels : {2, 1})
  {
    SCOPED_TRACE(channels);
    auto processor = makeProcessor(channels);
    setParameter(*processor, "pedalBBypass", 0.0f);
    setParameter(*processor, "highCut", 0.3f);
    setParameter(*processor, "tone", 20.0f);
    processor->prepareToPlay(44100.0, 512);
    // At 44.1 kHz prepareToPlay must have loaded both pedals' models before the audio thread runs.
    ASSERT_TRUE(processor->arePedalAModelsLoaded());
    ASSERT_TRUE(processor->arePedalBModelsLoaded());

    const auto signal = testSignal(512, 44100.0);
    juce::AudioBuffer<float> buffer(channels, 512);
    juce::MidiBuffer midi;
    const auto fill = [&](int n)
    {
      buffer.setSize(channels, n, false, false, true);
      for (int c = 0; c < channels; ++c)
        std::copy(signal.begin(), signal.begin() + n, buffer.getWritePointer(c));
    };
    // One full block before counting starts, so the count covers only blocks after the first.
    fill(512);
    processor->processBlock(buffer, midi);

    size_t allocations = 0;
    // Lengths from 1 to 512, none above the prepared block size.
    for (int n : {512, 64, 1, 300, 512, 17, 512})
    {
      fill(n);
      // Controls moved between blocks make the chain redesign its filters in place.
      setParameter(*processor, "mid", (float)(n % 7) - 3.0f);
      setParameter(*processor, "tight", (float)(n % 5) * 0.1f);
      // The counter covers only the processBlock call below.
      AllocationCounter counter;
      processor->processBlock(buffer, midi);
      allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
  }
}
} // namespace
