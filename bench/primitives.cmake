# Convolution primitives and activations: nanoseconds per frame / per element, and times faster than
# real time at 48 kHz for the convolutions.
gravelhorn_add_benchmark(primitives_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/primitives_bench.cpp LIBS nam)
