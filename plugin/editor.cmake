# The editor and its nested look-and-feels, toggles and about overlay.
set(GRAVELHORN_PLUGIN_EDITOR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp)
