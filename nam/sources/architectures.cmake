list(APPEND NAM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/../linear.cpp ${CMAKE_CURRENT_LIST_DIR}/../lstm.cpp
     ${CMAKE_CURRENT_LIST_DIR}/../convnet.cpp)
