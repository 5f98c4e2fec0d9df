/*
 * Leaves a combo box undrawn with its text one unit high, and keeps its popup from scaling with
 * the box, so only the editor's own painting shows.
 */
#include "plugin/editor/ProfileComboLookAndFeel.h"

ProfileComboLookAndFeel::~ProfileComboLookAndFeel() = default;

void ProfileComboLookAndFeel::drawComboBox(juce::Graphics&, int, int, bool, int, int, int, int,
                                           juce::ComboBox&)
{
}

juce::Font ProfileComboLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
  return juce::Font(1.0f);
}

bool ProfileComboLookAndFeel::shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options&)
{
  return false;
}
