gravelhorn_add_benchmark(pedal_gradient_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/pedal_gradient_bench.cpp
                         LIBS gravelhorn_pedal_gradient nlohmann_json::nlohmann_json)
