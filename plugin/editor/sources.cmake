# The editor's room: the window and its sections (the controls around the pedals, the pedals, the
# meters) on the design canvas, the pieces they are built from (knobs, switches, lamps, value plate, name
# display, look-and-feels, assets), the about card, the pedals' model menu, the cabinet's panel and
# menu, and the preset bar and its menu. The knobs' value texts, which the command-line tool shares,
# are built with the state room.
set(GRAVELHORN_PLUGIN_EDITOR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AboutCredits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AboutOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CabinetMenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CabinetSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CanvasSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipLight.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DesignCanvas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorAssets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FilmStripLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GateSwitch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ImageToggleButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Knob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MasterSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterScale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OutlineKnobLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PedalModelMenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PedalNameText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PedalSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetBar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PresetMenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileComboLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileDescriptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ValueReadout.cpp)
