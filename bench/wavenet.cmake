gravelhorn_add_benchmark(wavenet_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/wavenet_bench.cpp LIBS nam_engine)
