# What `cmake --install` puts where, and the packages CPack makes of it
# (docs/packaging.md). Three components:
#
#   kit       the skin author's kit for Linux: tarnis-skin and tlktool, their
#             manual pages and shell completion, in the usual system layout
#             (GNUInstallDirs); a Debian package and a tarball. A plain
#             `cmake --install` installs this one only.
#   launcher  the launcher for a game folder on Linux: tarnis-launcher at the
#             top (it belongs beside the game's tarnis.exe, where it finds the
#             game) and the folder tarnis-linux/ with the menu entry's
#             template and script, the icon as PNG, the player's notes and
#             the licence; a tarball. Installed only when asked for:
#             `cmake --install build/release --component launcher --prefix GAMEFOLDER`.
#   windows   the Windows build's files for a game folder: tarnis-launcher.exe,
#             tarnis-skin.exe and the licence; a zip.
include(GNUInstallDirs)

set(TARNIS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging)
set(TARNIS_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package-files)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The architecture in the packages' names: x86_64, x86.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TARNIS_PACKAGE_ARCH x86)
else()
  set(TARNIS_PACKAGE_ARCH x86_64)
endif()

if(TARNIS_BACKEND STREQUAL "win32")
  install(TARGETS tarnis-launcher tarnis-skin RUNTIME DESTINATION . COMPONENT windows)
  # Names Windows opens with a double click.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT windows)
  install(FILES ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md DESTINATION . RENAME THIRD-PARTY.txt COMPONENT windows)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md DESTINATION . OPTIONAL COMPONENT windows)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_WINDOWS_FILE_NAME tarnis-launcher-${PROJECT_VERSION}-windows-${TARNIS_PACKAGE_ARCH})
elseif(TARNIS_BACKEND STREQUAL "linux")
  find_program(TARNIS_GZIP gzip REQUIRED)

  # --- the skin author's kit ---------------------------------------------
  install(TARGETS tarnis-skin tlktool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kit)
  set(kit_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/tarnis-skin)

  # The manual pages and the changelog, compressed as Debian wants them
  # (gzip -9n: no name and no time stamp, so the same page makes the same file).
  set(generated)
  # The sources are made with the version first, then copied aside and
  # compressed (gzip replaces the copy with its .gz).
  foreach(page tarnis-skin tlktool)
    configure_file(${TARNIS_PACKAGING}/man/${page}.1.in ${TARNIS_PACKAGE_FILES}/source/${page}.1 @ONLY)
    add_custom_command(
      OUTPUT ${TARNIS_PACKAGE_FILES}/${page}.1.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${TARNIS_PACKAGE_FILES}/source/${page}.1 ${TARNIS_PACKAGE_FILES}/${page}.1
      COMMAND ${TARNIS_GZIP} -9nf ${TARNIS_PACKAGE_FILES}/${page}.1
      DEPENDS ${TARNIS_PACKAGE_FILES}/source/${page}.1
      VERBATIM)
    list(APPEND generated ${TARNIS_PACKAGE_FILES}/${page}.1.gz)
    install(FILES ${TARNIS_PACKAGE_FILES}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kit)
    install(FILES ${TARNIS_PACKAGING}/completion/${page}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT kit)
  endforeach()
  configure_file(${TARNIS_PACKAGING}/debian/changelog.in ${TARNIS_PACKAGE_FILES}/source/changelog @ONLY)
  add_custom_command(
    OUTPUT ${TARNIS_PACKAGE_FILES}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${TARNIS_PACKAGE_FILES}/source/changelog ${TARNIS_PACKAGE_FILES}/changelog
    COMMAND ${TARNIS_GZIP} -9nf ${TARNIS_PACKAGE_FILES}/changelog
    DEPENDS ${TARNIS_PACKAGE_FILES}/source/changelog
    VERBATIM)
  list(APPEND generated ${TARNIS_PACKAGE_FILES}/changelog.gz)
  add_custom_target(tarnis_package_files ALL DEPENDS ${generated})

  # The licence as Debian's machine-readable copyright file: the MIT text,
  # each line indented by one space and an empty line written " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
  list(POP_FRONT licence_lines)  # "MIT License"
  set(licence_text "")
  foreach(line IN LISTS licence_lines)
    if(line STREQUAL "")
      string(APPEND licence_text " .\n")
    else()
      string(APPEND licence_text " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "^ \\.\n" "" licence_text "${licence_text}")
  string(REGEX MATCH "Copyright \\(c\\) [^\n]*" copyright_line "${licence_text}")
  string(REPLACE "Copyright (c) " "" copyright_holder "${copyright_line}")
  file(WRITE ${TARNIS_PACKAGE_FILES}/copyright.new
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tarnis-skin
Comment: The programs link the system's libraries; THIRD-PARTY.md beside
 this file names them and their licences.

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
${licence_text}")
  file(COPY_FILE ${TARNIS_PACKAGE_FILES}/copyright.new ${TARNIS_PACKAGE_FILES}/copyright ONLY_IF_DIFFERENT)
  install(FILES ${TARNIS_PACKAGE_FILES}/copyright ${TARNIS_PACKAGE_FILES}/changelog.gz
                ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md
          DESTINATION ${kit_doc} COMPONENT kit)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/skin-format.md DESTINATION ${kit_doc} OPTIONAL COMPONENT kit)

  # --- the launcher for a game folder --------------------------------------
  install(TARGETS tarnis-launcher RUNTIME DESTINATION . COMPONENT launcher EXCLUDE_FROM_ALL)
  install(PROGRAMS ${TARNIS_PACKAGING}/linux/install-menu-entry.sh
          DESTINATION tarnis-linux COMPONENT launcher EXCLUDE_FROM_ALL)
  install(FILES ${TARNIS_PACKAGING}/linux/tarnis-launcher.desktop.in
                ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD-PARTY.md
          DESTINATION tarnis-linux COMPONENT launcher EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/linux.md DESTINATION tarnis-linux OPTIONAL
          COMPONENT launcher EXCLUDE_FROM_ALL)
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${TARNIS_PACKAGING}/icons/tarnis-launcher-${size}.png
            DESTINATION tarnis-linux/icons/hicolor/${size}x${size}/apps RENAME tarnis-launcher.png
            COMPONENT launcher EXCLUDE_FROM_ALL)
  endforeach()

  # `cpack` makes the kit's packages; the launcher's tarball is asked for
  # (packaging/CPackProject.cmake chooses each package's component).
  set(CPACK_GENERATOR "DEB;TGZ")
  set(CPACK_ARCHIVE_KIT_FILE_NAME tarnis-skin-${PROJECT_VERSION}-linux-${TARNIS_PACKAGE_ARCH})
  set(CPACK_ARCHIVE_LAUNCHER_FILE_NAME tarnis-launcher-${PROJECT_VERSION}-linux-${TARNIS_PACKAGE_ARCH})

  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_KIT_PACKAGE_NAME tarnis-skin)
  set(CPACK_DEBIAN_KIT_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # SDL for `tarnis-skin watch` (opened when the window is needed), and fonts
  # with the metrics of the ones skins name.
  set(CPACK_DEBIAN_KIT_PACKAGE_RECOMMENDS "libsdl2-2.0-0, fonts-liberation2")
  # The synopsis is the first line (CPACK_PACKAGE_DESCRIPTION_SUMMARY, set
  # for the Debian package by packaging/CPackProject.cmake), this the rest.
  set(CPACK_DEBIAN_KIT_DESCRIPTION
"tarnis-skin checks a skin of the Tarnis launcher as the launcher reads it,
renders it in every language of the game's talk tables, shows it in a window
that reloads while it is being made, and reads and writes talk tables.
tlktool writes a talk table from a plain list of strings.")
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarnis Launcher developers <developers@tarnis.invalid>")
endif()

if(CPACK_GENERATOR)
  set(CPACK_PACKAGE_NAME tarnis)
  set(CPACK_PACKAGE_VENDOR "The Tarnis Launcher developers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
  set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_PROJECT_CONFIG_FILE ${TARNIS_PACKAGING}/CPackProject.cmake)
  # CPack installs without first building everything (tests, benchmarks):
  # `make package` builds what the packages hold.
  set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_THREADS 0)
  include(CPack)
endif()
