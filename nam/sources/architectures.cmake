list(APPEND NAM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../linear.cpp ${CMAKE_CURRENT_LIST_DIR}/../lstm.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../lstm_kernel.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../convnet.cpp)
# As for the vector activations: fused multiply-adds only where the kernel asks for them.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../lstm_kernel.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
