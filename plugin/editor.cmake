# The editor's room: the window and its sections (the controls around the pedals, the pedals, the
# meters) on the design canvas, the pieces they are built from (knobs, switches, lamps, value plate, name
# display, look-and-feels, assets), the about card and the pedals' model menu. The knobs' value texts,
# which the command-line tool shares, are built with the state room.
set(GRAVELHORN_PLUGIN_EDITOR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/editor/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/AboutCredits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/AboutOverlay.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/CanvasSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/ClipLight.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/DesignCanvas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/EditorAssets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/EditorLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/FilmStripLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/GateSwitch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/ImageToggleButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/Knob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/MasterSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/MeterScale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/MeterSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/OutlineKnobLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/PedalModelMenu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/PedalNameText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/PedalSection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/ProfileComboLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/ProfileDescriptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/editor/ValueReadout.cpp)
