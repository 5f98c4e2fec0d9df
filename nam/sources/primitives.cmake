list(APPEND NAM_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/../ring_buffer.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../conv1d.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../conv1x1.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../film.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../activations.cpp)
# The element-wise activation loops only vectorise when the compiler may evaluate both sides of a
# select; the engine never inspects floating-point exception flags.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../activations.cpp PROPERTIES COMPILE_OPTIONS -fno-trapping-math)
