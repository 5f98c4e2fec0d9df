# cmake -DTOOL=<gravelhorn> -DOUTPUT=<gravelhorn.1.gz> -P make-man-page.cmake
# Writes the tool's manual page, compressed without a name or time stamp so that builds are
# reproducible; nothing is left at OUTPUT when the tool fails.
get_filename_component(page "${OUTPUT}" NAME_WLE)
set(roff "${OUTPUT}.${page}.tmp")
execute_process(COMMAND "${TOOL}" --man-page OUTPUT_FILE "${roff}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${roff}")
  message(FATAL_ERROR "${TOOL} --man-page failed: ${status}")
endif()
execute_process(COMMAND gzip -9 -n -c "${roff}" OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE status)
file(REMOVE "${roff}")
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "gzip failed: ${status}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
