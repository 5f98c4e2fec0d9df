// gravelhorn_lv2_render: a small LV2 host for the tests. Renders a WAV file through a plug-in's default
// state in fixed blocks, writes the plug-in's raw output (not shifted by its latency) as a WAV file, and
// prints the latency the plug-in reports. lilv's lv2apply does the same for plug-ins with only audio and
// control ports; the framework's LV2 wrapper also needs its atom ports served every block and the URID
// map, options and bounded-block-length features at instantiation, none of which lv2apply offers.
// Plug-ins are found through LV2_PATH, as with the lilv tools.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/gravelhorn/command_line.h"
#include "tools/gravelhorn/wav_io.h"

namespace
{
using quenby_sound::cli::CommandLine;
using quenby_sound::cli::InputWav;
using quenby_sound::cli::OutputWav;

const char* const kUsage = "gravelhorn_lv2_render [--block N] PLUGIN_URI IN.wav OUT.wav";
constexpr int kDefaultBlock = 512;
// Room for the events the plug-in sends back in one block; grown to what a port asks for.
constexpr uint32_t kDefaultAtomCapacity = 8192;

// URIDs handed out in order of first use. A deque keeps the strings in place, so unmapped pointers stay
// valid; the lock is there because a plug-in may map from any of its own threads.
class UridTable
{
public:
  UridTable()
      : mapFeatureData{this, &UridTable::mapCallback}, unmapFeatureData{this, &UridTable::unmapCallback}
  {
  }

  LV2_URID map(const char* uri)
  {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = ids.find(uri);
    if (found != ids.end())
      return found->second;
    uris.emplace_back(uri);
    return ids[uri] = static_cast<LV2_URID>(uris.size());
  }

  LV2_URID_Map mapFeatureData;
  LV2_URID_Unmap unmapFeatureData;

private:
  static LV2_URID mapCallback(LV2_URID_Map_Handle self, const char* uri)
  {
    return static_cast<UridTable*>(self)->map(uri);
  }
  static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
  {
    auto* self = static_cast<UridTable*>(handle);
    const std::lock_guard<std::mutex> lock(self->mutex);
    return urid >= 1 && urid <= self->uris.size() ? self->uris[urid - 1].c_str() : nullptr;
  }

  std::mutex mutex;
  std::deque<std::string> uris;
  std::unordered_map<std::string, LV2_URID> ids;
};

struct NodeFree
{
  void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

// An atom sequence buffer, 8-byte aligned as atoms must be.
struct AtomBuffer
{
  explicit AtomBuffer(uint32_t bytes) : words((bytes + 7) / 8) {}
  LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
  uint32_t capacity() const { return static_cast<uint32_t>(words.size() * 8); }
  std::vector<uint64_t> words;
};

class Host
{
public:
  Host(const std::string& uri, double sampleRate, int block) : block(block)
  {
    world.reset(lilv_world_new());
    lilv_world_load_all(world.get());
    const Node uriNode(lilv_new_uri(world.get(), uri.c_str()));
    plugin =
        uriNode ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), uriNode.get()) : nullptr;
    if (plugin == nullptr)
      throw std::runtime_error("plug-in <" + uri + "> not found (LV2_PATH holds the folders searched)");
    setUpPorts();
    instantiate(sampleRate);
  }

  ~Host()
  {
    if (instance != nullptr)
    {
      lilv_instance_deactivate(instance);
      lilv_instance_free(instance);
    }
  }

  int numAudioInputs() const { return static_cast<int>(audioInputs.size()); }
  int numAudioOutputs() const { return static_cast<int>(audioOutputs.size()); }
  // The latency port's value after the last block; -1 when the plug-in reports none.
  int latency() const
  {
    return latencyPort < 0 ? -1 : static_cast<int>(std::lround(controls[(size_t)latencyPort]));
  }

  // Runs `frames` frames: `inputs` holds one channel per audio input, `outputs` one per audio output.
  void run(const juce::AudioBuffer<float>& inputs, juce::AudioBuffer<float>& outputs, int frames)
  {
    for (size_t i = 0; i < audioInputs.size(); ++i)
      lilv_instance_connect_port(instance, audioInputs[i], const_cast<float*>(inputs.getReadPointer((int)i)));
    for (size_t i = 0; i < audioOutputs.size(); ++i)
      lilv_instance_connect_port(instance, audioOutputs[i], outputs.getWritePointer((int)i));
    // Input: an empty sequence. Output: a chunk as large as the space the plug-in may fill.
    for (auto& [port, buffer] : atomInputs)
    {
      auto* sequence = buffer.sequence();
      sequence->atom.type = sequenceUrid;
      sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
      sequence->body.unit = 0;
      sequence->body.pad = 0;
    }
    for (auto& [port, buffer] : atomOutputs)
    {
      buffer.sequence()->atom.type = chunkUrid;
      buffer.sequence()->atom.size = buffer.capacity() - static_cast<uint32_t>(sizeof(LV2_Atom));
    }
    lilv_instance_run(instance, static_cast<uint32_t>(frames));
    // A plug-in must leave a whole sequence in each output, even an empty one.
    for (auto& [port, buffer] : atomOutputs)
      if (buffer.sequence()->atom.type != sequenceUrid ||
          buffer.sequence()->atom.size + sizeof(LV2_Atom) > buffer.capacity())
        throw std::runtime_error("atom output port " + std::to_string(port) +
                                 " holds no sequence after a block");
  }

private:
  bool portIs(const LilvPort* port, const char* classUri) const
  {
    const Node node(lilv_new_uri(world.get(), classUri));
    return lilv_port_is_a(plugin, port, node.get());
  }

  Node portValue(const LilvPort* port, const char* predicateUri) const
  {
    const Node predicate(lilv_new_uri(world.get(), predicateUri));
    return Node(lilv_port_get(plugin, port, predicate.get()));
  }

  void setUpPorts()
  {
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    controls.assign(count, 0.0f);
    std::vector<float> defaults(count);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    const Node optional(lilv_new_uri(world.get(), LV2_CORE__connectionOptional));
    for (uint32_t index = 0; index < count; ++index)
    {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
      const bool input = portIs(port, LV2_CORE__InputPort);
      if (!input && !portIs(port, LV2_CORE__OutputPort))
        throw std::runtime_error("port " + std::to_string(index) + " is neither input nor output");
      if (portIs(port, LV2_CORE__AudioPort))
        (input ? audioInputs : audioOutputs).push_back(index);
      else if (portIs(port, LV2_CORE__ControlPort))
        controls[index] = std::isnan(defaults[index]) ? 0.0f : defaults[index];
      else if (portIs(port, LV2_ATOM__AtomPort))
        addAtomPort(port, index, input);
      else if (!lilv_port_has_property(plugin, port, optional.get()))
        throw std::runtime_error("port " + std::to_string(index) + " has an unsupported type");
    }
    if (lilv_plugin_has_latency(plugin))
      latencyPort = static_cast<int>(lilv_plugin_get_latency_port_index(plugin));
  }

  void addAtomPort(const LilvPort* port, uint32_t index, bool input)
  {
    const Node bufferType = portValue(port, LV2_ATOM__bufferType);
    if (!bufferType || std::string(lilv_node_as_uri(bufferType.get())) != LV2_ATOM__Sequence)
      throw std::runtime_error("atom port " + std::to_string(index) + " does not take a sequence");
    uint32_t bytes = kDefaultAtomCapacity;
    if (const Node minimum = portValue(port, LV2_RESIZE_PORT__minimumSize);
        minimum && lilv_node_is_int(minimum.get()))
      bytes = std::max(bytes, static_cast<uint32_t>(std::max(0, lilv_node_as_int(minimum.get()))));
    (input ? atomInputs : atomOutputs).emplace_back(index, AtomBuffer(bytes));
  }

  void instantiate(double sampleRate)
  {
    minBlock = 1;
    maxBlock = block;
    sequenceSize = 0;
    for (auto* list : {&atomInputs, &atomOutputs})
      for (auto& entry : *list)
        sequenceSize = std::max(sequenceSize, static_cast<int32_t>(entry.second.capacity()));
    const LV2_URID intUrid = urids.map(LV2_ATOM__Int);
    const auto option = [&](const char* key, const int32_t& value)
    { return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids.map(key), sizeof(int32_t), intUrid, &value}; };
    options = {option(LV2_BUF_SIZE__minBlockLength, minBlock), option(LV2_BUF_SIZE__maxBlockLength, maxBlock),
               option(LV2_BUF_SIZE__nominalBlockLength, maxBlock),
               option(LV2_BUF_SIZE__sequenceSize, sequenceSize), LV2_Options_Option{}};
    features = {{LV2_URID__map, &urids.mapFeatureData},
                {LV2_URID__unmap, &urids.unmapFeatureData},
                {LV2_OPTIONS__options, options.data()},
                {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    for (auto& feature : features)
      featureList.push_back(&feature);
    featureList.push_back(nullptr);

    // A host must refuse a plug-in whose required features it does not offer.
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    std::string missing;
    LILV_FOREACH(nodes, i, required)
    {
      const std::string uri = lilv_node_as_uri(lilv_nodes_get(required, i));
      if (std::none_of(features.begin(), features.end(), [&](const LV2_Feature& f) { return uri == f.URI; }))
        missing += (missing.empty() ? "" : ", ") + uri;
    }
    lilv_nodes_free(required);
    if (!missing.empty())
      throw std::runtime_error("the plug-in requires features this host lacks: " + missing);

    sequenceUrid = urids.map(LV2_ATOM__Sequence);
    chunkUrid = urids.map(LV2_ATOM__Chunk);
    instance = lilv_plugin_instantiate(plugin, sampleRate, featureList.data());
    if (instance == nullptr)
      throw std::runtime_error("the plug-in failed to instantiate");
    for (uint32_t index = 0; index < controls.size(); ++index)
      lilv_instance_connect_port(instance, index, &controls[index]);
    for (auto* list : {&atomInputs, &atomOutputs})
      for (auto& [index, buffer] : *list)
        lilv_instance_connect_port(instance, index, buffer.sequence());
    lilv_instance_activate(instance);
  }

  struct WorldFree
  {
    void operator()(LilvWorld* w) const { lilv_world_free(w); }
  };

  const int block;
  std::unique_ptr<LilvWorld, WorldFree> world;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  UridTable urids;
  LV2_URID sequenceUrid = 0;
  LV2_URID chunkUrid = 0;
  std::vector<uint32_t> audioInputs, audioOutputs;
  // Indexed by port; only the control ports' entries are connected.
  std::vector<float> controls;
  int latencyPort = -1;
  std::vector<std::pair<uint32_t, AtomBuffer>> atomInputs, atomOutputs;
  int32_t minBlock = 0, maxBlock = 0, sequenceSize = 0;
  std::vector<LV2_Options_Option> options;
  std::vector<LV2_Feature> features;
  std::vector<const LV2_Feature*> featureList;
};

int render(const std::vector<std::string>& words)
{
  const CommandLine line(words, {"--block"}, {});
  line.expectPositional(3, kUsage);
  const int block = line.value("--block")
                        ? quenby_sound::cli::parseInt(*line.value("--block"), "--block", 1, 1 << 16)
                        : kDefaultBlock;
  const auto& uri = line.positional()[0];

  InputWav input(line.positional()[1]);
  Host host(uri, input.sampleRate(), block);
  const int fileChannels = input.numChannels();
  if (fileChannels != 1 && fileChannels != host.numAudioInputs())
    throw std::runtime_error(line.positional()[1] + " has " + std::to_string(fileChannels) +
                             " channels; the plug-in takes " + std::to_string(host.numAudioInputs()) +
                             " (or a mono file, fed to every input)");

  OutputWav output(line.positional()[2], input.sampleRate(), host.numAudioOutputs());
  juce::AudioBuffer<float> fromFile(fileChannels, block);
  juce::AudioBuffer<float> inputs(host.numAudioInputs(), block);
  juce::AudioBuffer<float> outputs(host.numAudioOutputs(), block);
  for (juce::int64 done = 0; done < input.numFrames();)
  {
    const int n = static_cast<int>(std::min<juce::int64>(block, input.numFrames() - done));
    input.readNext(fromFile, n);
    for (int c = 0; c < host.numAudioInputs(); ++c)
      inputs.copyFrom(c, 0, fromFile, std::min(c, fileChannels - 1), 0, n);
    host.run(inputs, outputs, n);
    output.write(outputs, n);
    done += n;
  }
  output.commit();
  std::cout << "latency: " << host.latency() << std::endl;
  return 0;
}
} // namespace

int main(int argc, char** argv)
{
  try
  {
    return render(std::vector<std::string>(argv + 1, argv + argc));
  }
  catch (const std::exception& error)
  {
    std::cerr << "gravelhorn_lv2_render: " << error.what() << std::endl;
    return 1;
  }
}
