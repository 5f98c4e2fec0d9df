# The resampling wrapper and the noise gate, in times faster than real time.
if(TARGET gravelhorn_plugin_code)
  gravelhorn_add_benchmark(plugin_parts_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_parts_bench.cpp
                           LIBS gravelhorn_plugin_code)
endif()
