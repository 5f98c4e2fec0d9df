# The resampling wrapper and the noise gate, in times faster than real time.
if(GRAVELHORN_WITH_JUCE)
  include(${PROJECT_SOURCE_DIR}/plugin/parts.cmake)
  gravelhorn_add_benchmark(plugin_parts_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_parts_bench.cpp
                           ${GRAVELHORN_PLUGIN_PART_SOURCES}
                           LIBS nam_engine gravelhorn_dsp juce::juce_dsp juce::juce_recommended_config_flags)
  target_include_directories(plugin_parts_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(plugin_parts_bench PRIVATE JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0 JUCE_USE_FLAC=0
                             JUCE_USE_OGGVORBIS=0 JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1)
endif()
