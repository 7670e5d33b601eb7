# The Windows programs' manifest (tarnis.manifest.in), made for a target and
# bound to it as its resource 1 of type 24 (RT_MANIFEST).
#
# The 32-bit build asks for no execution level: for a standard user Windows
# then virtualises the machine-wide registry write into the user's store, as
# it does for the 32-bit game and its tools, which read it back the same way.
# A 64-bit program gets no virtualisation whatever its manifest says; it asks
# to run as the user who starts it ("asInvoker").
function(tarnis_windows_manifest target name description)
  set(TARNIS_MANIFEST_PROGRAM ${target})
  set(TARNIS_MANIFEST_NAME ${name})
  set(TARNIS_MANIFEST_DESCRIPTION ${description})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(TARNIS_MANIFEST_ARCHITECTURE amd64)
    set(TARNIS_MANIFEST_TRUST [=[  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
]=])
  else()
    set(TARNIS_MANIFEST_ARCHITECTURE x86)
    set(TARNIS_MANIFEST_TRUST "")
  endif()
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tarnis.manifest.in ${folder}/program.manifest @ONLY)
  file(WRITE ${folder}/manifest.rc.new "1 24 \"${folder}/program.manifest\"\n")
  file(COPY_FILE ${folder}/manifest.rc.new ${folder}/manifest.rc ONLY_IF_DIFFERENT)
  target_sources(${target} PRIVATE ${folder}/manifest.rc)
  set_source_files_properties(${folder}/manifest.rc PROPERTIES OBJECT_DEPENDS ${folder}/program.manifest)
endfunction()
