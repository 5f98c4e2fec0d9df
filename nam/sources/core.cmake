list(APPEND NAM_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/../dsp.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../version.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../registry.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../get_dsp.cpp)
