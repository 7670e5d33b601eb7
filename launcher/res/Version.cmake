# The Windows programs' version resource (version.rc.in), made for a target
# from the project's version (the one in the top CMakeLists.txt) and bound
# to it as its resource 1 of type 16 (RT_VERSION).
function(tarnis_windows_version target description)
  set(TARNIS_RC_PROGRAM ${target})
  set(TARNIS_RC_DESCRIPTION ${description})
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}-version/version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${file} @ONLY)
  target_sources(${target} PRIVATE ${file})
endfunction()
