# Compiles the framework's plug-in clients (the wrappers around the processor) from a copy of the
# juce_audio_plugin_client module patched with one patch file per wrapper; each patch file says why.
# Included after juce_add_plugin; the copy is remade whenever a patch changes.

# Wrapper and its patch, in the order they apply.
set(gravelhorn_client_patches
    VST3 juce_vst3_client.patch
    LV2 juce_lv2_client.patch
    Standalone juce_standalone_client.patch)
# Headers of other modules that a patch changes, copied beside the wrapper source that includes them:
# module path and destination folder in the copy.
set(gravelhorn_client_borrowed_headers
    juce_audio_processors/format_types/juce_VST3Common.h VST3)

set(gravelhorn_patch_files "")
set(gravelhorn_patch_hashes "")
set(gravelhorn_entries ${gravelhorn_client_patches})
while(gravelhorn_entries)
  list(POP_FRONT gravelhorn_entries gravelhorn_wrapper gravelhorn_patch)
  list(APPEND gravelhorn_patch_files ${CMAKE_CURRENT_LIST_DIR}/${gravelhorn_patch})
  file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/${gravelhorn_patch} gravelhorn_hash)
  string(APPEND gravelhorn_patch_hashes "${gravelhorn_patch} ${gravelhorn_hash}\n")
endwhile()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gravelhorn_patch_files})

get_target_property(gravelhorn_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(gravelhorn_client_original ${gravelhorn_juce_modules}/juce_audio_plugin_client)
set(gravelhorn_client_root ${CMAKE_CURRENT_BINARY_DIR}/patched_juce)
set(gravelhorn_client_copy ${gravelhorn_client_root}/juce_audio_plugin_client)

set(gravelhorn_patch_stamp ${gravelhorn_client_root}/applied.sha256)
set(gravelhorn_applied_hashes "")
if(EXISTS ${gravelhorn_patch_stamp})
  file(READ ${gravelhorn_patch_stamp} gravelhorn_applied_hashes)
endif()

if(NOT gravelhorn_applied_hashes STREQUAL gravelhorn_patch_hashes)
  find_program(PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE ${gravelhorn_client_root})
  file(COPY ${gravelhorn_client_original} DESTINATION ${gravelhorn_client_root})
  set(gravelhorn_borrowed ${gravelhorn_client_borrowed_headers})
  while(gravelhorn_borrowed)
    list(POP_FRONT gravelhorn_borrowed gravelhorn_header gravelhorn_destination)
    file(COPY ${gravelhorn_juce_modules}/${gravelhorn_header}
         DESTINATION ${gravelhorn_client_copy}/${gravelhorn_destination})
  endwhile()
  foreach(gravelhorn_file IN LISTS gravelhorn_patch_files)
    execute_process(COMMAND ${PATCH_PROGRAM} -p1 --batch --forward --silent -i ${gravelhorn_file}
                    WORKING_DIRECTORY ${gravelhorn_client_copy} RESULT_VARIABLE gravelhorn_result
                    OUTPUT_VARIABLE gravelhorn_output ERROR_VARIABLE gravelhorn_output)
    if(NOT gravelhorn_result EQUAL 0)
      message(FATAL_ERROR "${gravelhorn_file} does not apply to ${gravelhorn_client_original} "
                          "(a framework other than 7.0.5?):\n${gravelhorn_output}")
    endif()
  endforeach()
  file(WRITE ${gravelhorn_patch_stamp} ${gravelhorn_patch_hashes})
endif()

# Each patched wrapper's target lists the module's sources; point them at the copy.
set(gravelhorn_wrappers ${gravelhorn_client_patches})
while(gravelhorn_wrappers)
  list(POP_FRONT gravelhorn_wrappers gravelhorn_wrapper gravelhorn_patch)
  set(gravelhorn_target juce_audio_plugin_client_${gravelhorn_wrapper})
  get_target_property(gravelhorn_sources ${gravelhorn_target} INTERFACE_SOURCES)
  list(TRANSFORM gravelhorn_sources REPLACE "^${gravelhorn_client_original}/" "${gravelhorn_client_copy}/"
       OUTPUT_VARIABLE gravelhorn_patched_sources)
  if(gravelhorn_patched_sources STREQUAL gravelhorn_sources)
    message(FATAL_ERROR "the ${gravelhorn_wrapper} client target lists no source from "
                        "${gravelhorn_client_original}")
  endif()
  set_property(TARGET ${gravelhorn_target} PROPERTY INTERFACE_SOURCES ${gravelhorn_patched_sources})
endwhile()

# Tests compile the Standalone holder from the copy, as the app does.
set_property(GLOBAL PROPERTY GRAVELHORN_PATCHED_PLUGIN_CLIENT ${gravelhorn_client_copy})
