list(APPEND NAM_SOURCES
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/params.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/gating_activations.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/plain_layer_kernel.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/layer.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/layer_array.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/head.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/model.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../wavenet/slimmable.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../container.cpp)
