#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

#include "plugin/PluginProcessor.h"
#include "plugin/editor/AboutOverlay.h"
#include "plugin/editor/CabinetSection.h"
#include "plugin/editor/DesignCanvas.h"
#include "plugin/editor/EditorAssets.h"
#include "plugin/editor/EditorLookAndFeel.h"
#include "plugin/editor/FilmStripLookAndFeel.h"
#include "plugin/editor/ImageToggleButton.h"
#include "plugin/editor/MasterSection.h"
#include "plugin/editor/MeterSection.h"
#include "plugin/editor/OutlineKnobLookAndFeel.h"
#include "plugin/editor/PedalModelMenu.h"
#include "plugin/editor/PedalSection.h"
#include "plugin/editor/PresetBar.h"
#include "plugin/editor/ProfileComboLookAndFeel.h"
#include "plugin/editor/ValueReadout.h"

// The plug-in window. All geometry lives on a 1000 x 960 design canvas that is scaled uniformly to
// the window and centred: the preset bar's strip along its top, and under it the stage, laid out in
// units of its own (1000 x 920, the canvas below the strip). The background picture covers the stage's
// top 1000 x 800 and carries every printed label there, and the controls sit on top of it at fixed
// design rectangles, in sections: the controls around the pedals, the two pedals and the two sides'
// meters; the cabinet's panel, below the picture, and the preset bar draw their own; the value plate
// and the about card go over them all. The
// editor lays the sections out on the canvas and wires them: it holds no parameter state, attaches
// the knobs, switches, lamps and selectors to the processor's parameter tree, and steps the profile
// parameters (or a playing model file's folder) from the arrows. Message thread only; the timer (24 Hz)
// reads the processor's meter slots, which are the only data shared with the audio thread.
class MorrowgateAudioProcessorEditor : public juce::AudioProcessorEditor,
                                       public juce::Timer,
                                       public juce::FileDragAndDropTarget
{
public:
  // Pieces of the window, reachable by the editor's name too.
  using FilmStripLookAndFeel = ::FilmStripLookAndFeel;
  using OutlineKnobLookAndFeel = ::OutlineKnobLookAndFeel;
  using ProfileComboLookAndFeel = ::ProfileComboLookAndFeel;
  using ImageToggleButton = ::ImageToggleButton;
  using AboutOverlay = ::AboutOverlay;

  explicit MorrowgateAudioProcessorEditor(MorrowgateAudioProcessor& processor);
  ~MorrowgateAudioProcessorEditor() override;

  void paint(juce::Graphics& g) override;
  void resized() override;
  // Once in a window: shrinks the editor to fit the screen it is on, and keeps its resizing there.
  void parentHierarchyChanged() override;
  // Escape closes the about overlay; Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (the processor's
  // EditHistory).
  bool keyPressed(const juce::KeyPress& key) override;
  // Message thread, 24 Hz: meter ballistics and repaints of the regions that change.
  void timerCallback() override;
  // A model file dropped on either half of the window loads into that half's pedal; an audio file
  // (nothing else takes one) into the cabinet.
  bool isInterestedInFileDrag(const juce::StringArray& files) override;
  void filesDropped(const juce::StringArray& files, int x, int y) override;

  // The window pixels of a rectangle on the stage given by two corners.
  juce::Rectangle<int> scaledRect(float x1, float y1, float x2, float y2) const;
  float getUiScale() const { return canvas.getScale(); }
  // The stage's top left corner in the window.
  juce::Point<int> getPanelOrigin() const { return stage.getOrigin(); }
  juce::Font getFont(juce::Typeface::Ptr typeface, float designHeight) const;

  // Steps a profile parameter by delta choices, wrapping around, in one change gesture; an unknown
  // parameter is left alone.
  void stepChoice(const char* parameterID, int delta);
  // What a pedal's arrows do: while a model file plays whose folder is known, step through that
  // folder's model files (PedalModelMenu::stepFolder, showing the reasons of those passed over);
  // otherwise step the profile.
  void stepPedal(int pedal, int direction);
  int getProfileIndex(const char* parameterID) const
  {
    return PedalSection::profileIndex(audioProcessor, parameterID);
  }
  // Takes the processor's meter slots and applies one tick of ballistics.
  void updateMeters(double dtSeconds);
  // Meter values as displayed: 0 input left, 1 input right, 2 output left, 3 output right.
  float getShownLevelDb(int index) const { return meters(index / 2).getShownPeakDb(index % 2); }
  float getShownRmsDb(int index) const { return meters(index / 2).getShownRmsDb(index % 2); }

  // What the sections and the assets do, under the editor's name for inspection.
  static juce::Image loadImageAsset(const juce::String& name) { return EditorAssets::loadImage(name); }
  static juce::Typeface::Ptr loadTypefaceAsset(const juce::String& name)
  {
    return EditorAssets::loadTypeface(name);
  }
  static juce::File findResourceFile(const juce::String& name)
  {
    return EditorAssets::findResourceFile(name);
  }
  static constexpr int meterSegments = MeterSection::segments;
  static float meterFraction(float db) { return MeterSection::meterFraction(db); }
  static int litSegmentCount(float fraction) { return MeterSection::litSegmentCount(fraction); }
  static float nextPeakDb(float shownDb, float takenPeakDb)
  {
    return MeterSection::nextPeakDb(shownDb, takenPeakDb);
  }
  static float nextRmsDb(float shownDb, float rmsDb, double dtSeconds)
  {
    return MeterSection::nextRmsDb(shownDb, rmsDb, dtSeconds);
  }
  static juce::String formatDbReadout(float a, float b) { return MeterSection::formatReadout(a, b); }
  void drawVerticalMeter(juce::Graphics& g, juce::Rectangle<int> area, float levelDb, float rmsDb) const
  {
    inputMeters.drawBar(g, area, levelDb, rmsDb);
  }
  using NameLayout = PedalNameText::NameLayout;
  int fitProfileNameSize(const juce::String& text, int areaWidth) const
  {
    return pedalA.getNameText().fitProfileNameSize(text, areaWidth);
  }
  NameLayout layoutUserModelName(const juce::String& text, juce::Rectangle<int> area) const
  {
    return pedalA.getNameText().layoutUserModelName(text, area);
  }
  int nameDisplaySize(int areaWidth) const { return pedalA.getNameText().nameDisplaySize(areaWidth); }

  // Children, exposed for inspection.
  Knob& getKnob(const juce::String& parameterID);
  ImageToggleButton& getPedalSwitch(int index) { return pedal(index).getFootswitch(); }
  ImageToggleButton& getPedalLed(int index) { return pedal(index).getLamp(); }
  CabinetSection& getCabinetSection() { return cabinet; }
  PresetBar& getPresetBar() { return presetBar; }
  const CabinetNameDisplay& getCabinetNameDisplay() const { return cabinetDisplay; }
  const PedalNameDisplay& getPedalNameDisplay() const { return nameDisplay; }
  GateSwitch& getGateSwitch() { return master.getGateSwitch(); }
  juce::ImageButton& getPrevButton(int index) { return pedal(index).getPreviousButton(); }
  juce::ImageButton& getNextButton(int index) { return pedal(index).getNextButton(); }
  juce::ImageButton& getInfoButton() { return master.getInfoButton(); }
  juce::ComboBox& getProfileBox(int index) { return pedal(index).getSelector(); }
  AboutOverlay& getAboutOverlay() { return aboutOverlay; }
  ValueReadout& getValueReadout() { return valueReadout; }
  ClipLight& getClipLight(int side) { return meters(side).getClipLight(); }
  FilmStripLookAndFeel& getKnobLookAndFeel() { return knobLookAndFeel; }
  juce::Typeface::Ptr getReadoutTypeface() const { return assets.readoutFace; }
  juce::Typeface::Ptr getNameTypeface() const { return assets.nameFace; }

private:
  std::array<CanvasSection*, 6> sections()
  {
    return {&master, &pedalA, &pedalB, &inputMeters, &outputMeters, &cabinet};
  }
  PedalSection& pedal(int index) { return index == 0 ? pedalA : pedalB; }
  MeterSection& meters(int side) { return side == 0 ? inputMeters : outputMeters; }
  const MeterSection& meters(int side) const { return side == 0 ? inputMeters : outputMeters; }
  // The knob's value plate follows its hovering, turning and typing.
  void connectKnob(Knob& knob, const char* parameterID);
  void fitToScreen();

  MorrowgateAudioProcessor& audioProcessor;
  // The whole window's canvas, and the stage's under the preset bar.
  DesignCanvas canvas, stage;
  EditorAssets assets;

  EditorLookAndFeel editorLookAndFeel;
  FilmStripLookAndFeel knobLookAndFeel;
  OutlineKnobLookAndFeel eqKnobLookAndFeel;
  ProfileComboLookAndFeel profileBoxLookAndFeel;

  RecentModelFiles recentModels;
  PedalNameDisplay nameDisplay{audioProcessor};
  MasterSection master;
  PedalSection pedalA, pedalB;
  MeterSection inputMeters, outputMeters;
  RecentImpulseFiles recentImpulses;
  CabinetNameDisplay cabinetDisplay{audioProcessor};
  CabinetSection cabinet;
  PresetBar presetBar;
  ValueReadout valueReadout;
  AboutOverlay aboutOverlay;
  juce::TooltipWindow tooltipWindow{this, 700};

  using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
  using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
  using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
  // Declared after the controls so that they are destroyed first.
  std::vector<std::unique_ptr<SliderAttachment>> knobAttachments;
  std::vector<std::unique_ptr<ButtonAttachment>> switchAttachments;
  std::vector<std::unique_ptr<ComboBoxAttachment>> selectorAttachments;

  double lastTickMs = 0.0;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MorrowgateAudioProcessorEditor)
};
