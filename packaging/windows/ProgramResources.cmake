# quillmoor_program_resources(TARGET DESCRIPTION): a command-line program's
# version record and manifest (program.rc.in, program.manifest), on Windows
# only.
include_guard(GLOBAL)

function(quillmoor_program_resources target description)
  if(NOT WIN32)
    return()
  endif()
  set(QUILLMOOR_PROGRAM_MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest)
  set(QUILLMOOR_PROGRAM_DESCRIPTION "${description}")
  set(QUILLMOOR_PROGRAM_FILE ${target})
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  # windres does not follow the manifest: a changed one must rebuild.
  set_source_files_properties(${script} PROPERTIES OBJECT_DEPENDS ${QUILLMOOR_PROGRAM_MANIFEST})
endfunction()
