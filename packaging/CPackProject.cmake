# Read by CPack once for each package it makes (CPACK_PROJECT_CONFIG_FILE),
# with CPACK_GENERATOR the generator at hand. Each package holds one
# component and each archive unpacks into a folder of its own name:
#
#   cpack                                     the kit: .deb and .tar.gz
#   cpack -G TGZ -D TARNIS_PACKAGE=launcher   the launcher for a game folder
#   cpack (a Windows build)                   the Windows files for a game folder
#
# The launcher is never a Debian package: it belongs in the game's folder,
# not in the system's.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL kit)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "skin author's kit for the Tarnis launcher")
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_COMPONENTS_ALL windows)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_ARCHIVE_WINDOWS_FILE_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(TARNIS_PACKAGE STREQUAL "launcher")
  set(CPACK_COMPONENTS_ALL launcher)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_ARCHIVE_LAUNCHER_FILE_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_COMPONENTS_ALL kit)
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_ARCHIVE_KIT_FILE_NAME})
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()
