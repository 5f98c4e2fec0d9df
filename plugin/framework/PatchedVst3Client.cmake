# Compiles the framework's VST3 plug-in client from a copy patched with juce_vst3_client.patch (the
# patch file says why). Included after juce_add_plugin; the copy is remade whenever the patch changes.
set(gravelhorn_vst3_patch ${CMAKE_CURRENT_LIST_DIR}/juce_vst3_client.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${gravelhorn_vst3_patch})

get_target_property(gravelhorn_juce_modules juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(gravelhorn_client_original ${gravelhorn_juce_modules}/juce_audio_plugin_client)
set(gravelhorn_client_root ${CMAKE_CURRENT_BINARY_DIR}/patched_juce)
set(gravelhorn_client_copy ${gravelhorn_client_root}/juce_audio_plugin_client)

file(SHA256 ${gravelhorn_vst3_patch} gravelhorn_patch_hash)
set(gravelhorn_patch_stamp ${gravelhorn_client_root}/applied.sha256)
set(gravelhorn_applied_hash "")
if(EXISTS ${gravelhorn_patch_stamp})
  file(READ ${gravelhorn_patch_stamp} gravelhorn_applied_hash)
endif()

if(NOT gravelhorn_applied_hash STREQUAL gravelhorn_patch_hash)
  find_program(PATCH_PROGRAM patch REQUIRED)
  file(REMOVE_RECURSE ${gravelhorn_client_root})
  file(COPY ${gravelhorn_client_original} DESTINATION ${gravelhorn_client_root})
  file(COPY ${gravelhorn_juce_modules}/juce_audio_processors/format_types/juce_VST3Common.h
       DESTINATION ${gravelhorn_client_copy}/VST3)
  execute_process(COMMAND ${PATCH_PROGRAM} -p1 --batch --forward --silent -i ${gravelhorn_vst3_patch}
                  WORKING_DIRECTORY ${gravelhorn_client_copy} RESULT_VARIABLE gravelhorn_patch_result
                  OUTPUT_VARIABLE gravelhorn_patch_output ERROR_VARIABLE gravelhorn_patch_output)
  if(NOT gravelhorn_patch_result EQUAL 0)
    message(FATAL_ERROR "juce_vst3_client.patch does not apply to ${gravelhorn_client_original} "
                        "(a framework other than 7.0.5?):\n${gravelhorn_patch_output}")
  endif()
  file(WRITE ${gravelhorn_patch_stamp} ${gravelhorn_patch_hash})
endif()

# The wrapper target lists the module's VST3 source; point it at the copy.
get_target_property(gravelhorn_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(TRANSFORM gravelhorn_client_sources REPLACE "^${gravelhorn_client_original}/" "${gravelhorn_client_copy}/"
     OUTPUT_VARIABLE gravelhorn_patched_sources)
if(gravelhorn_patched_sources STREQUAL gravelhorn_client_sources)
  message(FATAL_ERROR "the VST3 client target lists no source from ${gravelhorn_client_original}")
endif()
set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${gravelhorn_patched_sources})
