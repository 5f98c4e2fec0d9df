/*
 * Runs an LV2 plug-in in-process. The constructor loads every bundle in the lilv world, finds the
 * plug-in, sorts its ports, then builds the options and features and instantiates and activates
 * it. Control values live in one vector and atom buffers are connected once, at instantiation;
 * audio buffers are connected again in each beginBlock. Each block, beginBlock writes the queued
 * patch:Set messages into every atom input and hands each atom output its free space; after the
 * run, endBlock checks that each output holds a sequence. State is saved and restored through the
 * plug-in's state interface, with a State as the handle.
 */
#include "tests/support/lv2_host.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gravelhorn::testing
{
namespace
{
// Room for the events the plug-in sends back in one block; grown to what a port asks for.
constexpr uint32_t kDefaultAtomCapacity = 8192;
} // namespace

// The feature structs carry this table as their handle, so the static callbacks can reach it; for
// that the table must stay in place, hence no copying.
UridTable::UridTable()
    : mapFeatureData{this, &UridTable::mapCallback}, unmapFeatureData{this, &UridTable::unmapCallback}
{
}

// The new id is the deque's size after the push, so ids run 1, 2, 3… in order of first use, and 0,
// which LV2 keeps for "no URID", is never given out.
LV2_URID UridTable::map(const char* uri)
{
  const std::lock_guard<std::mutex> lock(mutex);
  const auto found = ids.find(uri);
  if (found != ids.end())
    return found->second;
  uris.emplace_back(uri);
  return ids[uri] = static_cast<LV2_URID>(uris.size());
}

LV2_URID UridTable::mapCallback(LV2_URID_Map_Handle self, const char* uri)
{
  return static_cast<UridTable*>(self)->map(uri);
}

const char* UridTable::unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
  auto* self = static_cast<UridTable*>(handle);
  const std::lock_guard<std::mutex> lock(self->mutex);
  // Inverts map's numbering, where URID n sits at uris[n - 1]; 0 or any id not yet handed out
  // yields null.
  return urid >= 1 && urid <= self->uris.size() ? self->uris[urid - 1].c_str() : nullptr;
}

// The order matters: instantiate reads the atom buffer sizes that setUpPorts creates, to fill the
// sequenceSize option.
Lv2Host::Lv2Host(const std::string& uri, double sampleRate, int maxBlock) : maxBlock(maxBlock)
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

Lv2Host::~Lv2Host()
{
  // Deactivation comes before freeing, pairing the activation in instantiate.
  if (instance != nullptr)
  {
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
}

int Lv2Host::latency() const
{
  // The plug-in writes the latency output into its controls entry during a run; the value is
  // rounded to the nearest integer, so 63.6 reads as 64.
  return latencyPort < 0 ? -1 : static_cast<int>(std::lround(controls[(size_t)latencyPort]));
}

void Lv2Host::setDesignatedControl(const char* designationUri, float value)
{
  const Node input(lilv_new_uri(world.get(), LV2_CORE__InputPort));
  const Node designation(lilv_new_uri(world.get(), designationUri));
  const LilvPort* port = lilv_plugin_get_port_by_designation(plugin, input.get(), designation.get());
  if (port == nullptr)
    throw std::runtime_error(std::string("the plug-in has no input port designated ") + designationUri);
  // The entry is already connected, so the plug-in reads the new value at its next run.
  controls[lilv_port_get_index(plugin, port)] = value;
}

void Lv2Host::setParameter(const std::string& parameterUri, float value)
{
  // Only queued here: beginBlock sends the queue and then empties it. Repeated calls for one
  // parameter are all sent, in order.
  pendingParameters.emplace_back(urids.map(parameterUri.c_str()), value);
}

void Lv2Host::beginBlock(const float* const* inputs, float* const* outputs)
{
  // Reconnected every block because the caller may pass other buffers each time; the const_cast is
  // needed because port connection takes a non-const pointer.
  for (size_t i = 0; i < audioInputs.size(); ++i)
    lilv_instance_connect_port(instance, audioInputs[i], const_cast<float*>(inputs[i]));
  for (size_t i = 0; i < audioOutputs.size(); ++i)
    lilv_instance_connect_port(instance, audioOutputs[i], outputs[i]);

  // Input: the pending parameter changes, at the block's first frame. Output: a chunk as large as the
  // space the plug-in may fill.
  for (auto& [port, buffer] : atomInputs)
  {
    // Every atom input receives the same messages, all at frame 0; popping the sequence frame
    // writes its final size.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(buffer.sequence()), buffer.capacity());
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const auto& [property, value] : pendingParameters)
    {
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_frame_time(&forge, 0);
      lv2_atom_forge_object(&forge, &object, 0, patchSetUrid);
      lv2_atom_forge_key(&forge, patchPropertyUrid);
      lv2_atom_forge_urid(&forge, property);
      lv2_atom_forge_key(&forge, patchValueUrid);
      lv2_atom_forge_float(&forge, value);
      lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
  }
  pendingParameters.clear();
  for (auto& [port, buffer] : atomOutputs)
  {
    // An output is handed over as a Chunk whose size is the free space: an 8192-byte buffer offers
    // 8184 bytes after the 8-byte header.
    buffer.sequence()->atom.type = chunkUrid;
    buffer.sequence()->atom.size = buffer.capacity() - static_cast<uint32_t>(sizeof(LV2_Atom));
  }
}

void Lv2Host::endBlock()
{
  // A plug-in must leave a whole sequence in each output, even an empty one.
  for (auto& [port, buffer] : atomOutputs)
    if (buffer.sequence()->atom.type != sequenceUrid ||
        buffer.sequence()->atom.size + sizeof(LV2_Atom) > buffer.capacity())
      throw std::runtime_error("atom output port " + std::to_string(port) +
                               " holds no sequence after a block");
}

Lv2Host::State Lv2Host::saveState()
{
  const auto* interface = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance, LV2_STATE__interface));
  if (interface == nullptr || interface->save == nullptr)
    throw std::runtime_error("the plug-in has no state interface");
  State state;
  const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                        uint32_t) -> LV2_State_Status
  {
    // The value bytes are copied into the map, so the plug-in may reuse its own buffer; a second
    // store under the same key replaces the first.
    static_cast<State*>(handle)->values[key] = {type, std::string(static_cast<const char*>(value), size)};
    return LV2_STATE_SUCCESS;
  };
  if (interface->save(lilv_instance_get_handle(instance), store, &state,
                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data()) != LV2_STATE_SUCCESS)
    throw std::runtime_error("the plug-in failed to save its state");
  return state;
}

void Lv2Host::restoreState(const State& state)
{
  const auto* interface = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance, LV2_STATE__interface));
  if (interface == nullptr || interface->restore == nullptr)
    throw std::runtime_error("the plug-in has no state interface");
  const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                           uint32_t* flags) -> const void*
  {
    const auto& values = static_cast<const State*>(handle)->values;
    // The returned pointer points into the caller's State and stays valid while it lives; an
    // unknown key gives null.
    const auto found = values.find(key);
    if (found == values.end())
      return nullptr;
    *size = found->second.second.size();
    *type = found->second.first;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return found->second.second.data();
  };
  // The handle is a plain void pointer; retrieve only reads through it.
  if (interface->restore(lilv_instance_get_handle(instance), retrieve, const_cast<State*>(&state),
                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, featureList.data()) != LV2_STATE_SUCCESS)
    throw std::runtime_error("the plug-in failed to restore a state");
}

bool Lv2Host::portIs(const LilvPort* port, const char* classUri) const
{
  const Node node(lilv_new_uri(world.get(), classUri));
  return lilv_port_is_a(plugin, port, node.get());
}

Lv2Host::Node Lv2Host::portValue(const LilvPort* port, const char* predicateUri) const
{
  const Node predicate(lilv_new_uri(world.get(), predicateUri));
  return Node(lilv_port_get(plugin, port, predicate.get()));
}

void Lv2Host::setUpPorts()
{
  const uint32_t count = lilv_plugin_get_num_ports(plugin);
  // Sized for every port so that a port index addresses its own entry.
  controls.assign(count, 0.0f);
  std::vector<float> defaults(count);
  // A NaN default means none was given, and such a control starts at 0.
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

void Lv2Host::addAtomPort(const LilvPort* port, uint32_t index, bool input)
{
  const Node bufferType = portValue(port, LV2_ATOM__bufferType);
  // Only atom:Sequence buffers are supported.
  if (!bufferType || std::string(lilv_node_as_uri(bufferType.get())) != LV2_ATOM__Sequence)
    throw std::runtime_error("atom port " + std::to_string(index) + " does not take a sequence");
  uint32_t bytes = kDefaultAtomCapacity;
  // A declared minimum above the default raises the buffer size, and a negative one is clamped to
  // 0 so the default stays; 32768 gives a 32768-byte buffer, and AtomBuffer rounds any size up to
  // a multiple of 8.
  if (const Node minimum = portValue(port, LV2_RESIZE_PORT__minimumSize);
      minimum && lilv_node_is_int(minimum.get()))
    bytes = std::max(bytes, static_cast<uint32_t>(std::max(0, lilv_node_as_int(minimum.get()))));
  (input ? atomInputs : atomOutputs).emplace_back(index, AtomBuffer(bytes));
}

void Lv2Host::instantiate(double sampleRate)
{
  // The options point at these members rather than at copies, so they must outlive the instance.
  minBlock = 1;
  maxBlockOption = maxBlock;
  sequenceSize = 0;
  // sequenceSize is the largest atom buffer's capacity.
  for (auto* list : {&atomInputs, &atomOutputs})
    for (auto& entry : *list)
      sequenceSize = std::max(sequenceSize, static_cast<int32_t>(entry.second.capacity()));
  const LV2_URID intUrid = urids.map(LV2_ATOM__Int);
  const auto option = [&](const char* key, const int32_t& value)
  { return LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, urids.map(key), sizeof(int32_t), intUrid, &value}; };
  // The zeroed option ends the list.
  options = {option(LV2_BUF_SIZE__minBlockLength, minBlock),
             option(LV2_BUF_SIZE__maxBlockLength, maxBlockOption),
             option(LV2_BUF_SIZE__nominalBlockLength, maxBlockOption),
             option(LV2_BUF_SIZE__sequenceSize, sequenceSize), LV2_Options_Option{}};
  features = {{LV2_URID__map, &urids.mapFeatureData},
              {LV2_URID__unmap, &urids.unmapFeatureData},
              {LV2_OPTIONS__options, options.data()},
              {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
  // featureList points into features, so features must not grow after this; the null entry ends
  // the list.
  for (auto& feature : features)
    featureList.push_back(&feature);
  featureList.push_back(nullptr);

  // A host must refuse a plug-in whose required features it does not offer.
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  std::string missing;
  // Each required feature URI is checked against those offered; any that are missing are joined
  // with ", " in the error.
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
  patchSetUrid = urids.map(LV2_PATCH__Set);
  patchPropertyUrid = urids.map(LV2_PATCH__property);
  patchValueUrid = urids.map(LV2_PATCH__value);
  lv2_atom_forge_init(&forge, &urids.mapFeatureData);
  instance = lilv_plugin_instantiate(plugin, sampleRate, featureList.data());
  if (instance == nullptr)
    throw std::runtime_error("the plug-in failed to instantiate");
  // Every port starts out connected to its controls entry; atom ports are then switched to their
  // buffers, and audio ports are switched in each beginBlock.
  for (uint32_t index = 0; index < controls.size(); ++index)
    lilv_instance_connect_port(instance, index, &controls[index]);
  for (auto* list : {&atomInputs, &atomOutputs})
    for (auto& [index, buffer] : *list)
      lilv_instance_connect_port(instance, index, buffer.sequence());
  // Activated only after every port has a buffer.
  lilv_instance_activate(instance);
}
} // namespace gravelhorn::testing
