#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gravelhorn::testing
{
// URIDs handed out in order of first use. A deque keeps the strings in place, so unmapped pointers stay
// valid; the lock is there because a plug-in may map from any of its own threads.
class UridTable
{
public:
  UridTable();
  UridTable(const UridTable&) = delete;
  UridTable& operator=(const UridTable&) = delete;

  LV2_URID map(const char* uri);

  LV2_URID_Map mapFeatureData;
  LV2_URID_Unmap unmapFeatureData;

private:
  static LV2_URID mapCallback(LV2_URID_Map_Handle self, const char* uri);
  static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID urid);

  std::mutex mutex;
  std::deque<std::string> uris;
  std::unordered_map<std::string, LV2_URID> ids;
};

// A small LV2 host for the tests, in the calling process: finds a plug-in by URI through LV2_PATH, as
// the lilv tools do, instantiates and activates it, and runs it in blocks of at most maxBlock frames.
// Besides audio and control ports it serves what the framework's LV2 wrapper needs: its atom ports
// every block and the URID map, options and bounded-block-length features at instantiation. Parameters
// reach the plug-in as patch:Set messages in its control sequence, and its state goes through its
// state interface, as a host saving and restoring a project does. Throws std::runtime_error on a
// plug-in it cannot run.
class Lv2Host
{
public:
  Lv2Host(const std::string& uri, double sampleRate, int maxBlock);
  ~Lv2Host();
  Lv2Host(const Lv2Host&) = delete;
  Lv2Host& operator=(const Lv2Host&) = delete;

  int numAudioInputs() const { return static_cast<int>(audioInputs.size()); }
  int numAudioOutputs() const { return static_cast<int>(audioOutputs.size()); }
  // The latency port's value after the last block; -1 when the plug-in reports none.
  int latency() const;

  // Sets the control input port with this lv2:designation (lv2:enabled, lv2:freeWheeling) from the next
  // block on.
  void setDesignatedControl(const char* designationUri, float value);
  // Sends a patch:Set of the parameter with this URI, in its own units, with the next block.
  void setParameter(const std::string& parameterUri, float value);

  // Runs `frames` frames: `inputs` holds one channel per audio input, `outputs` one per audio output.
  void run(const float* const* inputs, float* const* outputs, int frames)
  {
    run(inputs, outputs, frames, [](auto&& pluginRun) { pluginRun(); });
  }

  // The same, with the plug-in's own run call handed to `watch`, which must call it once: a test can
  // observe the plug-in's work apart from the host's.
  template <typename Watch>
  void run(const float* const* inputs, float* const* outputs, int frames, Watch&& watch)
  {
    beginBlock(inputs, outputs);
    watch([this, frames] { lilv_instance_run(instance, static_cast<uint32_t>(frames)); });
    endBlock();
  }

  // What the plug-in's state interface stored: the value bytes and type of each key.
  struct State
  {
    std::map<LV2_URID, std::pair<LV2_URID, std::string>> values;
  };
  State saveState();
  // Hands a saved state back to the plug-in; called between blocks, as the plug-in does not declare
  // that it may be restored while it runs.
  void restoreState(const State& state);

  LV2_URID map(const char* uri) { return urids.map(uri); }

private:
  // An atom sequence buffer, 8-byte aligned as atoms must be.
  struct AtomBuffer
  {
    explicit AtomBuffer(uint32_t bytes) : words((bytes + 7) / 8) {}
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
    uint32_t capacity() const { return static_cast<uint32_t>(words.size() * 8); }
    std::vector<uint64_t> words;
  };

  struct NodeFree
  {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
  };
  using Node = std::unique_ptr<LilvNode, NodeFree>;

  struct WorldFree
  {
    void operator()(LilvWorld* w) const { lilv_world_free(w); }
  };

  bool portIs(const LilvPort* port, const char* classUri) const;
  Node portValue(const LilvPort* port, const char* predicateUri) const;
  void setUpPorts();
  void addAtomPort(const LilvPort* port, uint32_t index, bool input);
  void instantiate(double sampleRate);
  void beginBlock(const float* const* inputs, float* const* outputs);
  void endBlock();

  const int maxBlock;
  std::unique_ptr<LilvWorld, WorldFree> world;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  UridTable urids;
  LV2_URID sequenceUrid = 0, chunkUrid = 0, patchSetUrid = 0, patchPropertyUrid = 0, patchValueUrid = 0;
  LV2_Atom_Forge forge;
  std::vector<uint32_t> audioInputs, audioOutputs;
  // Indexed by port; only the control ports' entries are connected.
  std::vector<float> controls;
  int latencyPort = -1;
  std::vector<std::pair<uint32_t, AtomBuffer>> atomInputs, atomOutputs;
  // Parameter changes waiting for the next block: parameter URID and value.
  std::vector<std::pair<LV2_URID, float>> pendingParameters;
  int32_t minBlock = 0, maxBlockOption = 0, sequenceSize = 0;
  std::vector<LV2_Options_Option> options;
  std::vector<LV2_Feature> features;
  std::vector<const LV2_Feature*> featureList;
};
} // namespace gravelhorn::testing
