// The processor's side of the pedals' user models: requests from the editor and tools, the synchronous
// loads of prepareToPlay, and the models' part of the saved state. The models themselves are
// PedalModelSource's business.
#include "plugin/PluginProcessor.h"

// Saves a model only when the pedal's requested index is a user index; on a built-in profile the
// codec gets a null model along with the normalise switch.
void MorrowgateAudioProcessor::writeUserModels(juce::ValueTree& state) const
{
  const std::atomic<int>* requested[2] = {&requestedProfileA, &requestedProfileB};
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    auto& source = modelSources[(size_t)pedal];
    const int index = requested[pedal]->load();
    std::shared_ptr<const UserModelFile> model;
    if (PedalModelSource::isUserIndex(index))
      model = source.getModelFor(index) != nullptr ? source.getModelFor(index) : source.getInstalledModel();
    UserModelStateCodec::write(state, pedal, model.get(), source.normaliseLevel.load());
  }
}

void MorrowgateAudioProcessor::restoreUserModels(const std::array<UserModelStateCodec::Pedal, 2>& pedals)
{
  std::atomic<int>* requested[2] = {&requestedProfileA, &requestedProfileB};
  for (int pedal = 0; pedal < 2; ++pedal)
  {
    const auto& restored = pedals[(size_t)pedal];
    auto& source = modelSources[(size_t)pedal];
    // The normalise switch is restored whether or not a model comes with it, and a saved error is
    // reported through the source again.
    source.normaliseLevel = restored.normaliseLevel;
    if (restored.error.isNotEmpty())
      source.reportError(restored.error);
    // A model that cannot be used leaves the pedal on the state's profile.
    if (restored.model)
      *requested[pedal] =
          source.requestBytes(restored.model->first, restored.model->second, requested[pedal]->load());
  }
}

std::optional<MorrowgateAudioProcessor::ModelPair>
MorrowgateAudioProcessor::buildPedalModels(int pedal, int index, double sampleRate, int blockSize)
{
  // User indices go to the pedal's source; any other index is clamped into 0..numProfiles-1 and
  // built for both channels.
  if (PedalModelSource::isUserIndex(index))
    return modelSources[(size_t)pedal].build(index, sampleRate, blockSize);
  return loadProfileForChannels(juce::jlimit(0, numProfiles - 1, index), sampleRate, blockSize);
}

int MorrowgateAudioProcessor::profileParameterIndex(int pedal) const
{
  // Adding 0.5 before truncating rounds the parameter's float to the nearest index: 2.6 gives 3,
  // 2.4 gives 2.
  return (int)((pedal == 0 ? raw.pedalAProfile : raw.pedalBProfile).load() + 0.5f);
}

int MorrowgateAudioProcessor::fallbackAfterFailure(int pedal, int index) const
{
  // The source's own fallback comes first; a negative result means it has none.
  const int fallback = modelSources[(size_t)pedal].fallbackFor(index);
  if (fallback >= 0)
    return fallback;
  const int loaded = (pedal == 0 ? loadedProfileA : loadedProfileB).load();
  // Otherwise the model loaded before, unless nothing is loaded or it is the very index that
  // failed; then the profile parameter. Example: loaded 4, user index fails, result 4.
  return loaded >= 0 && loaded != index ? loaded : profileParameterIndex(pedal);
}

void MorrowgateAudioProcessor::loadPedalProfile(int pedal, int index, double sampleRate, int blockSize)
{
  auto& requested = pedal == 0 ? requestedProfileA : requestedProfileB;
  // A refused user model leaves the pedal on what it played; should that fail too, on its profile.
  auto pair = buildPedalModels(pedal, index, sampleRate, blockSize);
  if (!pair)
  {
    index = fallbackAfterFailure(pedal, index);
    // Only a request that still names a user model is replaced, so a built-in profile chosen
    // meanwhile on another thread is not overwritten.
    int expected = requested.load();
    if (PedalModelSource::isUserIndex(expected))
      requested.compare_exchange_strong(expected, index);
    pair = buildPedalModels(pedal, index, sampleRate, blockSize);
  }
  if (!pair)
  {
    // Last resort: the profile parameter's index, written into the request unconditionally.
    index = profileParameterIndex(pedal);
    requested = index;
    pair = buildPedalModels(pedal, index, sampleRate, blockSize);
  }
  // Clamped as buildPedalModels clamps, so loadedProfile records the profile actually built.
  if (!PedalModelSource::isUserIndex(index))
    index = juce::jlimit(0, numProfiles - 1, index);
  installProfileModels(pedal == 0 ? pedalAModels : pedalBModels, pedal == 0 ? pedalAActive : pedalBActive,
                       std::move(*pair));
  pair.reset();
  (pedal == 0 ? loadedProfileA : loadedProfileB) = index;
  // The source is told which index now plays, and the host then hears of the new models' latency.
  modelSources[(size_t)pedal].setInstalled(index);
  updateLatency();
}

void MorrowgateAudioProcessor::loadUserModel(int pedal, const juce::File& file)
{
  pedal = juce::jlimit(0, 1, pedal);
  (pedal == 0 ? requestedProfileA : requestedProfileB) = modelSources[(size_t)pedal].requestFile(file);
  // Bit 1 is pedal A, bit 2 pedal B; the request index is stored first so the loader finds it when
  // it runs.
  requestProfileLoad(pedal == 0 ? 1 : 2);
}

void MorrowgateAudioProcessor::selectBuiltInProfile(int pedal, int index)
{
  // Out-of-range arguments are clamped: pedal 5 acts on pedal B, index -3 selects profile 0.
  pedal = juce::jlimit(0, 1, pedal);
  index = juce::jlimit(0, numProfiles - 1, index);
  auto* parameter = parameters.getParameter(pedal == 0 ? "pedalAProfile" : "pedalBProfile");
  if (profileParameterIndex(pedal) != index)
  {
    // A different index goes through the parameter as one host gesture; parameterChanged then asks
    // for the load, so nothing more happens here.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->convertTo0to1((float)index));
    parameter->endChangeGesture();
    return;
  }
  // The parameter already holds the index, so no listener call: ask for the profile directly.
  auto& requested = pedal == 0 ? requestedProfileA : requestedProfileB;
  // Already requested, so posting again would only repeat the load.
  if (requested.load() == index)
    return;
  requested = index;
  requestProfileLoad(pedal == 0 ? 1 : 2);
}

std::shared_ptr<const UserModelFile> MorrowgateAudioProcessor::getPedalUserModel(int pedal) const
{
  // Like each getter and setter below, pedal is clamped into 0..1 before indexing the sources.
  return modelSources[(size_t)juce::jlimit(0, 1, pedal)].getInstalledModel();
}

juce::String MorrowgateAudioProcessor::getPedalModelError(int pedal) const
{
  return modelSources[(size_t)juce::jlimit(0, 1, pedal)].getLastError();
}

int MorrowgateAudioProcessor::getPedalModelErrorCount(int pedal) const
{
  return modelSources[(size_t)juce::jlimit(0, 1, pedal)].getErrorCount();
}

void MorrowgateAudioProcessor::setNormaliseLevel(int pedal, bool on)
{
  modelSources[(size_t)juce::jlimit(0, 1, pedal)].normaliseLevel = on;
}

bool MorrowgateAudioProcessor::getNormaliseLevel(int pedal) const
{
  return modelSources[(size_t)juce::jlimit(0, 1, pedal)].normaliseLevel.load();
}
