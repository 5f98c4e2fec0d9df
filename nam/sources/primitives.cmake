list(APPEND NAM_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/../ring_buffer.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../conv1d.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../conv1x1.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../film.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../activations.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../vector_activations.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../instruction_sets.cpp)
# The element-wise activation loops only vectorise when the compiler may evaluate both sides of a
# select; the engine never inspects floating-point exception flags.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../activations.cpp PROPERTIES COMPILE_OPTIONS -fno-trapping-math)
# The vector maths says where it wants fused multiply-adds; the compiler must not fuse others on its own,
# or the vector fast tanh would stop giving the scalar form's floats.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../vector_activations.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
