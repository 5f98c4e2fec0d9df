/*
 * Connects the host to the plugin's processing. The processor owns the parameter tree, a stage
 * chain, a model loader for two pedals, a cabinet loader, presets and an undo history. Parameter
 * listeners forward selector moves to the loaders. Editor actions go through history.recordChange
 * so each becomes one undo step, and saved state passes through SavedState. prepareToPlay prepares
 * the chain, the bypass handling, the cabinet and both pedals before loader.finishPrepare.
 * processBlock splits host blocks to the scratch capacity and runs the chain with the loader's
 * current models, and the reported latency is the sum of both pedals' latencies.
 */
#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "nam/activations.h"
#include "plugin/cabinet/CabinetLibrary.h"
#include "plugin/files/ErrorText.h"
#include "plugin/state/SavedState.h"

#if GRAVELHORN_HAS_EDITOR
#include "plugin/editor/PluginEditor.h"
#endif

MorrowgateAudioProcessor::MorrowgateAudioProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMS", createParameterLayout()), raw(parameters),
      chain({{&inputPeakDbL, &inputPeakDbR},
             {&inputRmsDbL, &inputRmsDbR},
             {&outputPeakDbL, &outputPeakDbR},
             {&outputRmsDbL, &outputRmsDbR}}),
      loader(*this), cabinetLoader(chain.getCabinet(), *parameters.getRawParameterValue("cabinet"))
{
  // Done before the listeners are added and the loaders started.
  ProfileLibrary::registerArchitectures();
  // A global switch that affects every activation in the process, not only this instance.
  nam::activations::Activation::enable_fast_tanh();

  // All three selectors are handled by parameterChanged, which dispatches on the parameter ID.
  parameters.addParameterListener("pedalAProfile", this);
  parameters.addParameterListener("pedalBProfile", this);
  parameters.addParameterListener("cabinet", this);

  loader.start();
  cabinetLoader.start();
}

MorrowgateAudioProcessor::~MorrowgateAudioProcessor()
{
  // Listeners are removed before the loaders stop, so no selector move reaches a stopping loader.
  // The loaders stop in the reverse order of their start.
  parameters.removeParameterListener("pedalAProfile", this);
  parameters.removeParameterListener("pedalBProfile", this);
  parameters.removeParameterListener("cabinet", this);
  cabinetLoader.stop();
  loader.stop();
}

//==============================================================================
// What the host asks

const juce::String MorrowgateAudioProcessor::getName() const
{
  return "GRAVELHORN";
}

double MorrowgateAudioProcessor::getTailLengthSeconds() const
{
  // A host rendering a project keeps going this long after the last note.
  return raw.cabActive.load() > 0.5f ? cabinetLoader.getPlayingSeconds() : 0.0;
}

bool MorrowgateAudioProcessor::acceptsMidi() const
{
  return false;
}

bool MorrowgateAudioProcessor::producesMidi() const
{
  return false;
}

bool MorrowgateAudioProcessor::isMidiEffect() const
{
  return false;
}

juce::AudioProcessorEditor* MorrowgateAudioProcessor::createEditor()
{
#if GRAVELHORN_HAS_EDITOR
  return new MorrowgateAudioProcessorEditor(*this);
#else
  return new juce::GenericAudioProcessorEditor(*this);
#endif
}

bool MorrowgateAudioProcessor::hasEditor() const
{
  return true;
}

int MorrowgateAudioProcessor::getNumPrograms()
{
  // There is a single fixed program, so setting, renaming and selecting programs do nothing.
  return 1;
}

int MorrowgateAudioProcessor::getCurrentProgram()
{
  return 0;
}

void MorrowgateAudioProcessor::setCurrentProgram(int) {}

// VST3 hosts list the single program by name and reject an unnamed one.
const juce::String MorrowgateAudioProcessor::getProgramName(int index)
{
  return index == 0 ? juce::String("Default") : juce::String();
}

void MorrowgateAudioProcessor::changeProgramName(int, const juce::String&) {}

bool MorrowgateAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
  const auto in = layouts.getMainInputChannelSet();
  const auto out = layouts.getMainOutputChannelSet();
  // Only matching layouts are accepted, so every processed input channel has an output of its own.
  if (in != out)
    return false;
  // Only mono and stereo are offered, for input and output alike.
  return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

//==============================================================================
// Parameters and saved state

juce::AudioProcessorValueTreeState::ParameterLayout MorrowgateAudioProcessor::createParameterLayout()
{
  return ParameterLayout::create(getProfileNames(), getCabinetNames());
}

void MorrowgateAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
  // The requested models are saved rather than the installed ones, so a model still loading is
  // kept in the state.
  const auto modelA = loader.getRequestedUserModel(0), modelB = loader.getRequestedUserModel(1);
  auto tree = parameters.copyState();
  // The preset session is stored as a child of the parameter tree only when it holds something
  // valid.
  if (const auto session = presets.toState(); session.isValid())
    tree.appendChild(session, nullptr);
  SavedState::write(tree, editorWindowSize, {modelA.get(), modelB.get()},
                    {loader.getSource(0).normaliseLevel.load(), loader.getSource(1).normaliseLevel.load()},
                    cabinetLoader.getFile().get(), cabinetLoader.getNormalise(), destData);
}

void MorrowgateAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
  const auto restored = SavedState::read(data, sizeInBytes, *this, editorWindowSize);
  // Unreadable state leaves the current sound untouched.
  if (!restored)
    return;
  parameters.replaceState(restored->parameters);

  // Built-in profiles from the restored selectors are requested first. A saved user model then
  // replaces one per pedal.
  loader.requestSelectorProfiles();
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    const auto& saved = restored->pedals[(size_t)pedal];
    auto& source = loader.getSource(pedal);
    source.normaliseLevel = saved.normaliseLevel;
    // An error saved in the state is reported again, and a model that fails to parse replaces it
    // with its own text.
    juce::String error = saved.error;
    // Read here rather than on the loader thread, so that a state saved before the loader gets to it
    // (or before the host prepares) still holds the model.
    if (saved.model)
    {
      try
      {
        // A model that cannot be used leaves the pedal on the state's profile.
        loader.requestSavedModel(pedal, UserModelFile::fromBytes(saved.model->first, saved.model->second.getData(),
                                                                 saved.model->second.getSize()));
      }
      catch (const UserModelFile::Error& e)
      {
        error = errorText(e);
      }
    }
    if (error.isNotEmpty())
      source.reportError(error);
  }
  requestProfileLoad(3);

  // An IR that cannot be used leaves the cabinet on the state's built-in.
  const auto& cabinet = restored->cabinet;
  // The normalise flag is set before the impulse or built-in is chosen.
  cabinetLoader.setNormalise(cabinet.normalise);
  std::shared_ptr<const ImpulseResponseFile> impulse;
  juce::String cabinetError = cabinet.error;
  if (cabinet.impulse)
  {
    try
    {
      impulse = ImpulseResponseFile::fromBytes(cabinet.impulse->first, cabinet.impulse->second.getData(),
                                               cabinet.impulse->second.getSize());
    }
    catch (const ImpulseResponseFile::Error& e)
    {
      cabinetError = errorText(e);
    }
  }
  if (cabinetError.isNotEmpty())
    cabinetLoader.reportError(cabinetError);
  if (impulse != nullptr)
    cabinetLoader.chooseImpulse(std::move(impulse));
  else
    cabinetLoader.chooseBuiltIn();

  // The preset session is restored together with a snapshot of the sound just restored.
  presets.restore(restored->presetSession, captureSound());
  // Another project or preset of the host's: the steps before it undo nothing of this one.
  history.clear();
}

SoundSnapshot MorrowgateAudioProcessor::captureSound() const
{
  SoundSnapshot sound;
  for (auto* parameter : getParameters())
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
    {
      // The host's normalised value comes back a hair off its step (output 1.8999996 for 1.9); the step
      // worked out in double gives the value the player set, and the one a preset file should say.
      // Range ends and steps are decimals stored as floats (0.35, 0.01): taken as the decimals they are.
      const auto& range = ranged->getNormalisableRange();
      const auto decimal = [](float x)
      { return juce::String::toDecimalStringWithSignificantFigures(x, 7).getDoubleValue(); };
      // Converts the normalised value back to the parameter's own units before snapping.
      double value = ranged->convertFrom0to1(ranged->getValue());
      if (range.interval > 0.0f)
      {
        const double start = decimal(range.start), step = decimal(range.interval);
        // Example: start 0, step 0.1, value 1.8999996 gives round(18.999996) = 19, which in double
        // is 1.9.
        value = start + step * std::round((value - start) / step);
      }
      // Clamped to the range, because rounding can land one step past an end.
      sound.parameters[ranged->getParameterID()] = (float)juce::jlimit((double)range.start, (double)range.end, value);
    }
  for (size_t pedal = 0; pedal < 2; ++pedal)
  {
    sound.models[pedal] = loader.getRequestedUserModel((int)pedal);
    sound.normaliseLevel[pedal] = loader.getSource((int)pedal).normaliseLevel.load();
  }
  sound.cabinetIr = cabinetLoader.getFile();
  sound.cabinetNormalise = cabinetLoader.getNormalise();
  return sound;
}

void MorrowgateAudioProcessor::applySound(const SoundSnapshot& sound, const juce::String& what)
{
  history.applySound(sound, what);
}

void MorrowgateAudioProcessor::restoreSound(const SoundSnapshot& sound)
{
  for (auto* parameter : getParameters())
  {
    auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
    if (ranged == nullptr)
      continue;
    const auto found = sound.parameters.find(ranged->getParameterID());
    // A parameter missing from the snapshot returns to its default.
    const float target = found != sound.parameters.end() ? ranged->convertTo0to1(found->second)
                                                         : ranged->getDefaultValue();
    // Values already equal to within 1e-7 in normalised units are skipped, so no needless change
    // reaches the host.
    if (std::abs(ranged->getValue() - target) < 1.0e-7f)
      continue;
    // One gesture per parameter, so that hosts record it as the player's change.
    ranged->beginChangeGesture();
    ranged->setValueNotifyingHost(target);
    ranged->endChangeGesture();
  }
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    loader.getSource(pedal).normaliseLevel = sound.normaliseLevel[(size_t)pedal];
    const auto& wanted = sound.models[(size_t)pedal];
    const auto playing = loader.getRequestedUserModel(pedal);
    // A moved profile selector has put the pedal on a built-in: the model is asked for again then.
    if (wanted != nullptr && !SoundSnapshot::sameModel(playing.get(), wanted.get()))
      loader.requestModel(pedal, wanted);
    else if (wanted == nullptr && playing != nullptr)
      selectBuiltInProfile(pedal, profileSelectorIndex(pedal));
  }
  // Same rule as the pedals: choose the snapshot's IR if it differs, or fall back to the built-in
  // when the snapshot has none.
  cabinetLoader.setNormalise(sound.cabinetNormalise);
  const auto playingIr = cabinetLoader.getFile();
  if (sound.cabinetIr != nullptr && !SoundSnapshot::sameImpulse(playingIr.get(), sound.cabinetIr.get()))
    cabinetLoader.chooseImpulse(sound.cabinetIr);
  else if (sound.cabinetIr == nullptr && playingIr != nullptr)
    cabinetLoader.chooseBuiltIn();
}

StageChain::Settings MorrowgateAudioProcessor::readStageSettings() const
{
  // Read once per block from the atomic parameter values. Switch parameters count as on above 0.5.
  StageChain::Settings settings;
  settings.input = raw.input.load();
  settings.gateActive = raw.gateActive.load() > 0.5f;
  settings.tight = raw.tight.load();
  settings.pedals[0] = {raw.pedalABypass.load() > 0.5f, raw.pedalAMix.load(), getNormaliseLevel(0)};
  settings.pedals[1] = {raw.pedalBBypass.load() > 0.5f, raw.pedalBMix.load(), getNormaliseLevel(1)};
  settings.highCut = raw.highCut.load();
  settings.tone = raw.tone.load();
  settings.mid = raw.mid.load();
  settings.shape = raw.shape.load();
  settings.output = raw.output.load();
  settings.cabinet = {raw.cabActive.load() > 0.5f, raw.cabLevel.load()};
  return settings;
}

int MorrowgateAudioProcessor::profileSelectorIndex(int pedal) const
{
  // Rounds the selector's float to the nearest index: 2.6 gives 3.
  return (int)((pedal == 0 ? raw.pedalAProfile : raw.pedalBProfile).load() + 0.5f);
}

void MorrowgateAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
  if (parameterID == "cabinet")
  {
    cabinetLoader.selectorMoved();
    return;
  }
  // A host may send NaN; the chain reads that as the default, and so does the selector.
  const auto& selector = parameterID == "pedalAProfile" ? raw.pedalAProfile : raw.pedalBProfile;
  // NaN or infinity falls back to the selector's fallback before rounding, so the index stays
  // defined.
  const int index = (int)((std::isfinite(newValue) ? newValue : selector.fallback) + 0.5f);
  if (parameterID == "pedalAProfile")
    loader.selectorMoved(0, index);
  else if (parameterID == "pedalBProfile")
    loader.selectorMoved(1, index);
}

//==============================================================================
// Profiles and user models

juce::StringArray MorrowgateAudioProcessor::getProfileNames()
{
  return ProfileLibrary::getNames();
}

juce::StringArray MorrowgateAudioProcessor::getCabinetNames()
{
  return CabinetLibrary::names();
}

void MorrowgateAudioProcessor::loadCabinetFile(const juce::File& file)
{
  // The lambda captures by reference, so it is valid only while this call runs.
  history.recordChange("Cabinet IR " + file.getFileName(), [&] { cabinetLoader.chooseFile(file); }, true);
}

void MorrowgateAudioProcessor::loadCabinetImpulse(std::shared_ptr<const ImpulseResponseFile> impulse)
{
  const auto what = "Cabinet IR " + (impulse != nullptr ? impulse->getFileName() : juce::String());
  history.recordChange(what, [&] { cabinetLoader.chooseImpulse(std::move(impulse)); }, true);
}

void MorrowgateAudioProcessor::selectBuiltInCabinet(int index)
{
  // Moving the selector also triggers parameterChanged, which tells the cabinet loader.
  // chooseBuiltIn then selects the built-in outright.
  history.recordChange("Cabinet " + getCabinetNames()[index], [&]
  {
    if (auto* selector = parameters.getParameter("cabinet"))
      selector->setValueNotifyingHost(selector->convertTo0to1((float)index));
    cabinetLoader.chooseBuiltIn();
  }, false);
}

void MorrowgateAudioProcessor::setCabinetNormalise(bool on)
{
  history.recordChange("Normalise IR level", [&] { cabinetLoader.setNormalise(on); }, false);
}

std::unique_ptr<ResamplingNAM> MorrowgateAudioProcessor::loadProfileByIndex(int index, double sampleRate,
                                                                            int blockSize) const
{
  return ProfileLibrary::load(index, sampleRate, blockSize);
}

std::array<std::unique_ptr<ResamplingNAM>, 2>
MorrowgateAudioProcessor::loadProfileForChannels(int index, double sampleRate, int blockSize) const
{
  return ProfileLibrary::loadForChannels(index, sampleRate, blockSize);
}

void MorrowgateAudioProcessor::loadPedalAProfile(int index, double sampleRate, int blockSize)
{
  loadPedalProfile(0, index, sampleRate, blockSize);
}

void MorrowgateAudioProcessor::loadPedalBProfile(int index, double sampleRate, int blockSize)
{
  loadPedalProfile(1, index, sampleRate, blockSize);
}

void MorrowgateAudioProcessor::loadPedalProfile(int pedal, int index, double sampleRate, int blockSize)
{
  // Latency is recomputed after each synchronous load, because the pedal's model may have changed.
  loader.loadNow(pedal, index, sampleRate, blockSize);
  updateLatency();
}

bool MorrowgateAudioProcessor::arePedalAModelsLoaded() const
{
  return loader.areModelsLoaded(0);
}

bool MorrowgateAudioProcessor::arePedalBModelsLoaded() const
{
  return loader.areModelsLoaded(1);
}

const ResamplingNAM* MorrowgateAudioProcessor::getActivePedalModel(int pedal, int channel) const
{
  return loader.getActiveModel(pedal == 0 ? 0 : 1, channel);
}

void MorrowgateAudioProcessor::requestProfileLoad(int bits)
{
  loader.request(bits);
}

bool MorrowgateAudioProcessor::waitForPendingModelLoads(int timeoutMs)
{
  return loader.waitForPendingLoads(timeoutMs);
}

void MorrowgateAudioProcessor::loadUserModel(int pedal, const juce::File& file)
{
  // Out-of-range pedals go to the nearest one: -1 selects A, and 5 selects B.
  pedal = juce::jlimit(0, 1, pedal);
  history.recordChange(juce::String(pedal == 0 ? "Pedal A model " : "Pedal B model ") + file.getFileName(),
                       [&] { loader.requestUserModel(pedal, file); }, true);
}

void MorrowgateAudioProcessor::loadUserModel(int pedal, std::shared_ptr<const UserModelFile> model,
                                             const juce::File& file)
{
  pedal = juce::jlimit(0, 1, pedal);
  // The arrows' step through a folder: one step of the history like a file chosen from the menu.
  history.recordChange(juce::String(pedal == 0 ? "Pedal A model " : "Pedal B model ") + file.getFileName(),
                       [&] { loader.requestUserModel(pedal, std::move(model), file); }, true);
}

void MorrowgateAudioProcessor::selectBuiltInProfile(int pedal, int index)
{
  pedal = juce::jlimit(0, 1, pedal);
  // Clamped to the profile list, so getProfileNames()[index] is always in range.
  index = juce::jlimit(0, numProfiles - 1, index);
  auto* parameter = parameters.getParameter(pedal == 0 ? "pedalAProfile" : "pedalBProfile");
  history.recordChange(parameter->getName(64) + " " + getProfileNames()[index], [&]
  {
    // A different index goes through the parameter, as one host gesture, and the listener then
    // asks the loader for it.
    if (profileSelectorIndex(pedal) != index)
    {
      parameter->beginChangeGesture();
      parameter->setValueNotifyingHost(parameter->convertTo0to1((float)index));
      parameter->endChangeGesture();
      return;
    }
    // The parameter already holds the index, so no listener call: ask for the profile directly.
    loader.requestProfile(pedal, index);
  }, false);
}

std::shared_ptr<const UserModelFile> MorrowgateAudioProcessor::getPedalUserModel(int pedal) const
{
  return loader.getSource(juce::jlimit(0, 1, pedal)).getInstalledModel();
}

juce::File MorrowgateAudioProcessor::getPedalUserModelFile(int pedal) const
{
  return loader.getRequestedUserFile(juce::jlimit(0, 1, pedal));
}

std::shared_ptr<const UserModelFile> MorrowgateAudioProcessor::getRequestedPedalUserModel(int pedal) const
{
  return loader.getRequestedUserModel(juce::jlimit(0, 1, pedal));
}

juce::String MorrowgateAudioProcessor::getPedalModelError(int pedal) const
{
  return loader.getSource(juce::jlimit(0, 1, pedal)).getLastError();
}

int MorrowgateAudioProcessor::getPedalModelErrorCount(int pedal) const
{
  return loader.getSource(juce::jlimit(0, 1, pedal)).getErrorCount();
}

void MorrowgateAudioProcessor::setNormaliseLevel(int pedal, bool on)
{
  pedal = juce::jlimit(0, 1, pedal);
  history.recordChange(pedal == 0 ? "Pedal A normalise level" : "Pedal B normalise level",
                       [&] { loader.getSource(pedal).normaliseLevel = on; }, false);
}

int MorrowgateAudioProcessor::countRefusals() const
{
  // Sum of both pedals' error counts and the cabinet's.
  return getPedalModelErrorCount(0) + getPedalModelErrorCount(1) + getCabinetErrorCount();
}

bool MorrowgateAudioProcessor::finishFileLoads(int timeoutMs)
{
  // While unprepared nothing is read before the next preparation.
  if (!loader.isPrepared())
    return true;
  // Each wait gets the full timeout, so this can take up to twice timeoutMs. If the model wait
  // fails, the cabinet is not waited for.
  return waitForPendingModelLoads(timeoutMs) && waitForCabinet(timeoutMs);
}

bool MorrowgateAudioProcessor::getNormaliseLevel(int pedal) const
{
  return loader.getSource(juce::jlimit(0, 1, pedal)).normaliseLevel.load();
}

//==============================================================================
// Latency

const ResamplingNAM* MorrowgateAudioProcessor::timingModel(int pedal) const
{
  // Latency is taken from channel 0's model, or from channel 1 when channel 0 has none.
  const ResamplingNAM* model = loader.getActiveModel(pedal, 0);
  return model != nullptr ? model : loader.getActiveModel(pedal, 1);
}

void MorrowgateAudioProcessor::reportLatencyLocked()
{
  // Kept in reportedLatency so the audio thread can read the same figure the host was given.
  reportedLatency = chain.pedalLatency(timingModel(0)) + chain.pedalLatency(timingModel(1));
  setLatencySamples(reportedLatency.load());
}

void MorrowgateAudioProcessor::modelsInstalledLocked()
{
  reportLatencyLocked();
}

void MorrowgateAudioProcessor::updateLatency()
{
  // Under the installers' lock: reports from prepareToPlay and the loader never interleave.
  const juce::ScopedLock lock(loader.getInstallLock());
  // While unprepared, the dry delays are restarted at the current rate before latency is reported.
  if (!loader.isPrepared())
    chain.restartDryDelays(getCurrentSampleRate());
  reportLatencyLocked();
}

//==============================================================================
// Preparation and the audio thread

void MorrowgateAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
  // The loader always gets a block size of at least 1, while the chain receives the host's value
  // as given.
  const int blockSize = std::max(1, samplesPerBlock);
  loader.beginPrepare(sampleRate, blockSize);
  // The layout's processed channels; the chain sizes its gate for them.
  chain.prepare(sampleRate, samplesPerBlock,
                std::min(getTotalNumInputChannels(), getTotalNumOutputChannels()), readStageSettings());
  hostBypass.prepare(chain.getSwitchFade(), chain.getScratchCapacity());
  // Built at the new rate and taken by the stage at once, without a fade.
  cabinetLoader.prepare(sampleRate);
  chain.getCabinet().settleNow();

  // Selectors are followed first, so the two synchronous loads use the indices they request.
  // finishPrepare comes only after both loads.
  loader.followSelectors();
  loadPedalAProfile(loader.getRequestedIndex(0), sampleRate, blockSize);
  loadPedalBProfile(loader.getRequestedIndex(1), sampleRate, blockSize);
  loader.finishPrepare();
}

void MorrowgateAudioProcessor::releaseResources()
{
  loader.release();
  cabinetLoader.release();
}

void MorrowgateAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
  processOrBypass(buffer, midi, false);
}

void MorrowgateAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
  processOrBypass(buffer, midi, true);
}

void MorrowgateAudioProcessor::processOrBypass(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                                               bool bypassed)
{
  const int n = buffer.getNumSamples();
  const int ins = getTotalNumInputChannels();
  const int outs = getTotalNumOutputChannels();

  // Outputs with no matching input are cleared, so they do not carry stale data.
  for (int channel = ins; channel < outs; ++channel)
    buffer.clear(channel, 0, n);
  if (n <= 0 || outs <= 0)
    return;

  const int capacity = getScratchCapacity();
  // Blocks larger than the scratch buffers are processed in pieces. Example: n=1000 with capacity
  // 256 gives 256, 256, 256 and 232. Each piece fits, so the recursion goes one level deep.
  if (n > capacity)
  {
    for (int offset = 0; offset < n; offset += capacity)
    {
      // Refers to the host's channels; holds up to 32 channel pointers without allocating.
      juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                     std::min(capacity, n - offset));
      processOrBypass(piece, midi, bypassed);
    }
    return;
  }

  const int channels = std::min(ins, outs);
  // Bypass handling receives the same latency figure the host was told.
  hostBypass.takeInput(buffer, channels, reportedLatency.load());
  if (hostBypass.needsProcessing(bypassed))
  {
    const auto settings = readStageSettings();
    PedalModelLoader::AudioBlock block(loader);
    const int rebuild =
        chain.process(buffer, ins, outs, settings, block.fadingModels(0), block.fadingModels(1));
    // Each pedal whose change has finished is marked settled with the loader for this block.
    for (int pedal = 0; pedal < 2; ++pedal)
      if (chain.hasPedalSettled(pedal))
        block.settle(pedal);
    // A pedal whose model went non-finite gets a fresh one from the loader.
    if (rebuild != 0)
      requestProfileLoad(rebuild);
  }
  hostBypass.finish(buffer, channels, bypassed);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
  // Entry point the host calls to create a processor instance.
  return new MorrowgateAudioProcessor();
}
