# The editor and its nested look-and-feels, toggles and about overlay, with the pieces it is built
# from: knobs, value readout, meter scale and clip lights, its look-and-feel and the about texts; the pedals' model menu.
set(GRAVELHORN_PLUGIN_EDITOR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/AboutCredits.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipLight.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EditorLookAndFeel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GateSwitch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Knob.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MeterScale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileDescriptions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ValueReadout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PedalModelMenu.cpp)
