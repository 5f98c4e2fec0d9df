// Renders the editor offscreen at several window widths in a fixed set of states and prints one
// checksum per picture, so that a change meant to leave the window alone (a restructuring, a speed-up)
// can be shown to do so pixel for pixel: run it on the build before and after, and diff. Given a
// folder, it also writes every picture there as a PNG, to look at what differs.
// Usage: editor-snapshots [png folder] > snapshots.txt
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <iostream>
#include <memory>

#include "plugin/editor/PluginEditor.h"

namespace
{
using Editor = MorrowgateAudioProcessorEditor;

// Models for the user-model states, in a temporary folder removed with the object.
struct ModelFolder
{
  juce::File folder = juce::File::createTempFile("gravelhorn_snapshots");
  ModelFolder() { folder.createDirectory(); }
  ~ModelFolder() { folder.deleteRecursively(); }
  // A one-tap FIR at 48 kHz: loads at once and plays as a plain gain.
  juce::File write(const juce::String& name) const
  {
    const auto file = folder.getChildFile(name);
    file.replaceWithText(R"({"version": "0.7.0", "architecture": "Linear",
                             "config": {"receptive_field": 1, "bias": false},
                             "weights": [1.0], "sample_rate": 48000})");
    return file;
  }
};

void setPlain(MorrowgateAudioProcessor& processor, const char* id, float value)
{
  auto* parameter = processor.parameters.getParameter(id);
  parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A state: what is done to the processor before the editor opens, and to the editor once it has its size.
struct State
{
  const char* name;
  std::function<void(MorrowgateAudioProcessor&, const ModelFolder&)> beforeEditor;
  std::function<void(Editor&, MorrowgateAudioProcessor&, const ModelFolder&)> onEditor;
};

const State states[] = {
    {"default", {}, {}},
    {"about", {}, [](Editor& e, auto&, auto&) { e.getInfoButton().onClick(); }},
    {"licence",
     {},
     [](Editor& e, auto&, auto&)
     {
       e.getInfoButton().onClick();
       e.getAboutOverlay().showLicence(1);
     }},
    {"readout-tame",
     {},
     [](Editor& e, auto&, auto&) { e.getValueReadout().showFor(e.getKnob("highCut"), "highCut"); }},
    {"readout-mid",
     {},
     [](Editor& e, auto&, auto&) { e.getValueReadout().showFor(e.getKnob("mid"), "mid"); }},
    {"readout-typing",
     {},
     [](Editor& e, auto&, auto&)
     {
       e.getValueReadout().showFor(e.getKnob("pedalBMix"), "pedalBMix");
       e.getValueReadout().beginTyping();
     }},
    {"gate-off", [](MorrowgateAudioProcessor& p, auto&) { setPlain(p, "gateActive", 0.0f); }, {}},
    {"user-models",
     [](MorrowgateAudioProcessor& p, const ModelFolder& models)
     {
       p.loadUserModel(0, models.write("Crunchy Overdrive Capture 2026 final.nam"));
       p.loadUserModel(1, models.write("Fuzz.nam"));
       p.waitForPendingModelLoads(60000);
     },
     {}},
    {"refused-file",
     {},
     [](Editor& e, MorrowgateAudioProcessor& p, const ModelFolder& models)
     {
       // The display shows errors reported after it opened, for a few seconds.
       p.loadUserModel(1, models.folder.getChildFile("gone.nam"));
       p.waitForPendingModelLoads(60000);
       e.timerCallback();
     }},
    {"settings-and-levels",
     [](MorrowgateAudioProcessor& p, auto&)
     {
       for (const auto& [id, value] : {std::pair{"input", 7.5f},
                                       {"tone", -40.0f},
                                       {"mid", 6.0f},
                                       {"shape", 3.0f},
                                       {"tight", 0.3f},
                                       {"highCut", 0.6f},
                                       {"output", -9.0f},
                                       {"pedalAMix", 0.3f},
                                       {"pedalBMix", 0.85f},
                                       {"pedalAProfile", 7.0f},
                                       {"pedalBProfile", 19.0f},
                                       {"pedalABypass", 1.0f},
                                       {"pedalBBypass", 0.0f}})
         setPlain(p, id, value);
     },
     [](Editor& e, MorrowgateAudioProcessor& p, auto&)
     {
       // Every zone of the meters lit somewhere, a peak over the RMS line, and one clip lamp per side.
       p.inputPeakDbL = -20.0f;
       p.inputPeakDbR = 0.5f;
       p.outputPeakDbL = 0.0f;
       p.outputPeakDbR = -5.5f;
       p.inputRmsDbL = -26.0f;
       p.inputRmsDbR = -9.0f;
       p.outputRmsDbL = -4.0f;
       p.outputRmsDbR = -40.0f;
       e.updateMeters(1.0 / 24.0);
       p.inputPeakDbL = -30.0f;
       e.updateMeters(1.0 / 24.0);
     }},
};

// FNV-1a over the rows' pixels (64 bits): enough to tell two pictures apart, not meant to resist forgery.
juce::String pixelChecksum(const juce::Image& image)
{
  const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
  juce::uint64 hash = 14695981039346656037ull;
  for (int y = 0; y < image.getHeight(); ++y)
  {
    const auto* row = pixels.getLinePointer(y);
    for (int i = 0; i < image.getWidth() * pixels.pixelStride; ++i)
      hash = (hash ^ row[i]) * 1099511628211ull;
  }
  return juce::String::toHexString((juce::int64)hash).paddedLeft('0', 16);
}
} // namespace

int main(int argc, char** argv)
{
  // One optional argument, a folder; an option-like word is a mistake, not a folder to create.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-'))
  {
    std::cerr << "usage: editor-snapshots [png folder] > snapshots.txt\n";
    return 2;
  }
  juce::ScopedJuceInitialiser_GUI gui;
  const juce::File pngFolder =
      argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]) : juce::File();
  if (pngFolder != juce::File() && !pngFolder.createDirectory())
  {
    std::cerr << pngFolder.getFullPathName() << ": cannot create the folder\n";
    return 1;
  }
  const ModelFolder models;
  for (const auto& state : states)
  {
    MorrowgateAudioProcessor processor;
    processor.prepareToPlay(48000.0, 256);
    processor.waitForPendingModelLoads(60000);
    if (state.beforeEditor)
      state.beforeEditor(processor, models);
    // Widths as hosts open the window; 1111 and 1333 give scales whose pixels round both ways.
    for (const int width : {750, 1000, 1111, 1333, 2000})
    {
      Editor editor(processor);
      editor.setSize(width, EditorWindowSize::heightFor(width));
      editor.setVisible(true);
      if (state.onEditor)
        state.onEditor(editor, processor, models);
      const auto image = editor.createComponentSnapshot(editor.getLocalBounds());
      std::cout << pixelChecksum(image) << " " << state.name << " " << image.getWidth() << "x"
                << image.getHeight() << std::endl;
      if (pngFolder != juce::File())
      {
        const auto file =
            pngFolder.getChildFile(juce::String(state.name) + "-" + juce::String(width) + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(image, out);
      }
    }
    processor.releaseResources();
  }
  return 0;
}
