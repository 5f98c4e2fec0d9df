# The whole plug-in stage (processBlock) at common host rates and block sizes.
if(TARGET GRAVELHORN)
  gravelhorn_add_benchmark(plugin_process_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_process_bench.cpp
                           LIBS gravelhorn_plugin_code)
endif()
