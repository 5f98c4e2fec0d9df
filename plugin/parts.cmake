# Tone filters, the resampling wrapper and the pedals' user models, compiled into the plug-in's shared code.
set(GRAVELHORN_PLUGIN_PART_SOURCES ${CMAKE_CURRENT_LIST_DIR}/RBJFilters.cpp ${CMAKE_CURRENT_LIST_DIR}/ResamplingNAM.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserModelFile.cpp ${CMAKE_CURRENT_LIST_DIR}/PedalModelSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UserModelStateCodec.cpp ${CMAKE_CURRENT_LIST_DIR}/ParameterStateRepair.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessorUserModels.cpp)
