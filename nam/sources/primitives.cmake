list(APPEND NAM_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/../ring_buffer.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../conv1d.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../conv1x1.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../film.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../activations.cpp)
