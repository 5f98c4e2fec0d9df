# LSTM per frame and the Linear model's direct sum against its partitioned FFT, in times faster than
# real time at 48 kHz.
gravelhorn_add_benchmark(architectures_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/architectures_bench.cpp
                         LIBS nam_engine)
