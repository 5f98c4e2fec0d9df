#pragma once

#include "plugin/editor/EditorLookAndFeel.h"

// Makes a profile selector invisible (the editor paints the name underneath) while its popup
// list is drawn in the editor's style at a fixed pixel size.
// Shared by both pedals' selectors; message thread only.
class ProfileComboLookAndFeel : public EditorLookAndFeel
{
public:
  ~ProfileComboLookAndFeel() override;
  void drawComboBox(juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                    int buttonW, int buttonH, juce::ComboBox& box) override;
  juce::Font getComboBoxFont(juce::ComboBox& box) override;
  bool shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options& options) override;
};
