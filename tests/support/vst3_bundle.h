#pragma once

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace gravelhorn
{
namespace testing
{
// Loads the VST3 bundle this build made, the way a VST3 host does, through the framework's VST3 hosting.
// binary_dir is the folder of the plug-in binary, <bundle>/Contents/<architecture>/; hosts are given the
// bundle itself. The bundle must hold exactly one plug-in; its description goes to *description when
// given. Reports a test failure and returns null when anything is missing.
// The environment variable GRAVELHORN_VST3_BUNDLE, when set, names another bundle to load instead, such
// as an installed copy, so that the same host tests can check it.
inline std::unique_ptr<juce::AudioPluginInstance>
load_built_vst3(juce::VST3PluginFormat& format, const char* binary_dir, double rate, int block,
                juce::PluginDescription* description = nullptr)
{
  const char* other = std::getenv("GRAVELHORN_VST3_BUNDLE");
  const auto bundle = other != nullptr && *other != '\0'
                          ? juce::File(other)
                          : juce::File(binary_dir).getParentDirectory().getParentDirectory();
  juce::OwnedArray<juce::PluginDescription> found;
  format.findAllTypesForFile(found, bundle.getFullPathName());
  if (found.size() != 1)
  {
    ADD_FAILURE() << "expected one plug-in in " << bundle.getFullPathName() << ", found " << found.size();
    return nullptr;
  }
  if (!juce::File(found[0]->fileOrIdentifier).isAChildOf(bundle) &&
      juce::File(found[0]->fileOrIdentifier) != bundle)
  {
    ADD_FAILURE() << "asked for " << bundle.getFullPathName() << ", got " << found[0]->fileOrIdentifier;
    return nullptr;
  }
  if (description != nullptr)
    *description = *found[0];
  juce::String error;
  auto instance = format.createInstanceFromDescription(*found[0], rate, block, error);
  EXPECT_NE(instance, nullptr) << error;
  return instance;
}
} // namespace testing
} // namespace gravelhorn
