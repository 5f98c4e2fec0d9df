# The audio chain and its parts, the profiles and the pedals' user models, the saved state's parts and
# the parameters' value texts, compiled into the plug-in's shared code.
set(GRAVELHORN_PLUGIN_PART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio/MeterDetectors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio/PedalStage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio/RBJFilters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio/ResamplingNAM.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio/StageChain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/models/UserModelFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/models/PedalModelSource.cpp
    ${CMAKE_CURRENT_LIST_DIR}/models/ProfileLibrary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state/UserModelStateCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state/ParameterStateRepair.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state/KnobValueText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state/ParameterLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/state/RawParameters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluginProcessorUserModels.cpp)
