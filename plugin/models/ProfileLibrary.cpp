/*
 * Builds the built-in profiles from model files embedded as binary resources. load finds a
 * profile's file by name in the resource list and parses it. It narrows a slimmable container to
 * its smallest submodel, builds the network through the engine, and wraps it in a ResamplingNAM
 * that is reset and prewarmed for the host rate. registerArchitectures adds the compiled-in
 * parsers to the engine's registry once per process. Every failure while loading ends in null,
 * which the pedal plays as its dry signal.
 */
#include "plugin/models/ProfileLibrary.h"

#include <BinaryData.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "nam/dsp.h"
#include "nam/get_dsp.h"
#include "nam/registry.h"
// The build defines GRAVELHORN_HAS_<ARCHITECTURE> for each architecture compiled into the engine; one
// that is not simply stays unavailable and its profiles load as absent (dry signal).
#if GRAVELHORN_HAS_LINEAR
#include "nam/linear.h"
#endif
#if GRAVELHORN_HAS_CONVNET
#include "nam/convnet.h"
#endif
#if GRAVELHORN_HAS_LSTM
#include "nam/lstm.h"
#endif
#if GRAVELHORN_HAS_WAVENET
#include "nam/wavenet/model.h"
#endif
#if GRAVELHORN_HAS_SLIMMABLE_WAVENET
#include "nam/wavenet/slimmable.h"
#endif
#if GRAVELHORN_HAS_CONTAINER
#include "nam/container.h"
#endif

namespace
{
// Entry i belongs to profile index i and must follow the order of getNames: index 2 loads
// "BURR.nam", shown as "BURR".
const char* const profileResourceFiles[ProfileLibrary::numProfiles] = {
    "AXLE.nam", "BRISK.nam", "BURR.nam", "DRUB.nam", "DUNE.nam", "ELK.nam",  "FLUX.nam",
    "GRUB.nam", "HOWL.nam",  "HUSK.nam", "KNAR.nam", "MOSS.nam", "QUAD.nam", "RUNE.nam",
    "SNAG.nam", "VOLT.nam",  "WOMP.nam", "WREN.nam", "YAWP.nam", "ZING.nam"};

// Registers only names that static initialisation did not register already.
[[maybe_unused]] void registerNamParserIfNeeded(const std::string& name, nam::ConfigParser parser)
{
  auto& registry = nam::ConfigParserRegistry::instance();
  // Registering only absent names leaves any parser the engine registered itself in place.
  if (!registry.has(name))
    registry.registerParser(name, std::move(parser));
}

// Picks the smallest submodel of a slimmable container file so that the profile runs at its
// cheapest size; anything unexpected falls back to building the whole file.
nlohmann::json selectModelJson(const nlohmann::json& root)
{
  // Any file that is not a slimmable container is built as it stands.
  if (!root.is_object() || root.value("architecture", std::string()) != "SlimmableContainer")
    return root;

  const auto config = root.find("config");
  if (config == root.end() || !config->is_object())
    return root;
  const auto submodels = config->find("submodels");
  if (submodels == config->end() || !submodels->is_array() || submodels->empty())
    return root;

  const nlohmann::json* pick = nullptr;
  double pickValue = 0.0;
  // The lowest max_value wins, and on a tie the first element wins. With submodels at 0.5 and 1.0,
  // the 0.5 one is built. Elements without a numeric max_value or an object model are skipped.
  for (const auto& element : *submodels)
  {
    if (!element.is_object())
      continue;
    const auto maxValue = element.find("max_value");
    const auto model = element.find("model");
    if (maxValue == element.end() || !maxValue->is_number() || model == element.end() || !model->is_object())
      continue;
    const double value = maxValue->get<double>();
    if (pick == nullptr || value < pickValue)
    {
      pick = &*model;
      pickValue = value;
    }
  }
  if (pick == nullptr)
    return root;

  // The submodel is copied, so root is left untouched. It inherits the container's sample_rate and
  // metadata where it has none of its own.
  nlohmann::json selected = *pick;
  for (const char* key : {"sample_rate", "metadata"})
    if (!selected.contains(key) && root.contains(key))
      selected[key] = root[key];
  return selected;
}
} // namespace

juce::StringArray ProfileLibrary::getNames()
{
  return {"AXLE", "BRISK", "BURR", "DRUB", "DUNE", "ELK",  "FLUX", "GRUB", "HOWL", "HUSK",
          "KNAR", "MOSS",  "QUAD", "RUNE", "SNAG", "VOLT", "WOMP", "WREN", "YAWP", "ZING"};
}

void ProfileLibrary::registerArchitectures()
{
  // A function-local static is initialised once even when threads race on the first call, so each
  // parser is registered at most once.
  static const bool registered = []
  {
#if GRAVELHORN_HAS_LINEAR
    registerNamParserIfNeeded("Linear", nam::linear::create_config);
#endif
#if GRAVELHORN_HAS_CONVNET
    registerNamParserIfNeeded("ConvNet", nam::convnet::create_config);
#endif
#if GRAVELHORN_HAS_LSTM
    registerNamParserIfNeeded("LSTM", nam::lstm::create_config);
#endif
#if GRAVELHORN_HAS_WAVENET
    registerNamParserIfNeeded("WaveNet", nam::wavenet::create_config);
#endif
#if GRAVELHORN_HAS_SLIMMABLE_WAVENET
    registerNamParserIfNeeded("SlimmableWavenet", nam::slimmable_wavenet::create_config);
#endif
#if GRAVELHORN_HAS_CONTAINER
    registerNamParserIfNeeded("SlimmableContainer", nam::container::create_config);
#endif
    return true;
  }();
  (void)registered;
}

std::unique_ptr<ResamplingNAM> ProfileLibrary::load(int index, double sampleRate, int blockSize)
{
  if (index < 0 || index >= numProfiles)
    return nullptr;

  const char* data = nullptr;
  int size = 0;
  // A linear search by original file name. A resource that is not embedded leaves data null, and
  // the profile loads as absent.
  for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
  {
    if (std::strcmp(BinaryData::originalFilenames[i], profileResourceFiles[index]) == 0)
    {
      data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
      break;
    }
  }
  if (data == nullptr || size <= 0)
    return nullptr;

  try
  {
    // Malformed JSON throws here, with comments not allowed, and the catch below turns that into
    // null.
    const auto root = nlohmann::json::parse(data, data + size, nullptr, true, false);
    const auto toBuild = selectModelJson(root);
    // A null or empty document counts as absent instead of being passed on to the engine.
    if (toBuild.is_null() || (toBuild.is_object() && toBuild.empty()) ||
        (toBuild.is_array() && toBuild.empty()))
      return nullptr;

    nam::DspLoadOptions options;
    // Prewarming is kept out of every reset. It is done once, explicitly, after Reset below.
    options.prewarm_on_reset = false;
    auto network = nam::get_dsp(toBuild, options);
    if (network == nullptr)
      return nullptr;
    // Size 0.0 picks the network's cheapest size, in line with the smallest submodel chosen above.
    if (auto* slimmable = dynamic_cast<nam::SlimmableModel*>(network.get()))
      slimmable->SetSlimmableSize(0.0);
    network->SetPrewarmOnReset(false);

    auto wrapped = std::make_unique<ResamplingNAM>(std::move(network), sampleRate);
    wrapped->Reset(sampleRate, blockSize);
    wrapped->prewarm();
    return wrapped;
  }
  catch (...)
  {
    // A profile that cannot be built is treated as absent: the pedal passes its dry signal.
    return nullptr;
  }
}

std::array<std::unique_ptr<ResamplingNAM>, 2> ProfileLibrary::loadForChannels(int index, double sampleRate,
                                                                              int blockSize)
{
  std::array<std::unique_ptr<ResamplingNAM>, 2> pair;
  // Each channel parses the resource again and gets its own instance, so one channel can come back
  // null while the other builds.
  pair[0] = load(index, sampleRate, blockSize);
  pair[1] = load(index, sampleRate, blockSize);
  return pair;
}
