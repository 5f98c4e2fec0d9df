#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/vst3_bundle.h"

// Opens the editor of the built VST3 bundle the way a host does, through the framework's VST3 hosting.
namespace
{
struct EditorInVst3Host : ::testing::Test
{
  juce::ScopedJuceInitialiser_GUI gui;
  juce::VST3PluginFormat format;

  std::unique_ptr<juce::AudioPluginInstance> load()
  {
    return gravelhorn::testing::load_built_vst3(format, GRAVELHORN_VST3_BINARY_DIR, 48000.0, 512);
  }
};

TEST_F(EditorInVst3Host, editorOpensAtTheCanvasSizeAndSnapshots)
{
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  ASSERT_TRUE(plugin->hasEditor());
  plugin->prepareToPlay(48000.0, 512);

  std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
  ASSERT_NE(editor, nullptr);
  // The host window takes the size the plug-in's view asks for.
  EXPECT_EQ(editor->getWidth(), 1000);
  EXPECT_EQ(editor->getHeight(), 960);

  const auto snapshot = editor->createComponentSnapshot(editor->getLocalBounds());
  EXPECT_EQ(snapshot.getWidth(), 1000);
  EXPECT_EQ(snapshot.getHeight(), 960);

  // Closing the editor while audio is prepared, then reopening it, leaves the plug-in usable.
  plugin->editorBeingDeleted(editor.get());
  editor.reset();
  std::unique_ptr<juce::AudioProcessorEditor> again(plugin->createEditorIfNeeded());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->getWidth(), 1000);
  plugin->editorBeingDeleted(again.get());
  again.reset();

  juce::AudioBuffer<float> buffer(2, 512);
  buffer.clear();
  juce::MidiBuffer midi;
  plugin->processBlock(buffer, midi);
  plugin->releaseResources();
}
} // namespace
