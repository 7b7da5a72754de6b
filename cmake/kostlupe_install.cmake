# Installing Kostenlupe like a desktop program: the program's folder as one folder below the
# prefix, a launcher in bin, and (from resources/) the menu entry, the icons and the AppStream
# metadata. The Debian package is made from the same rules.
include(GNUInstallDirs)
set(KOSTLUPE_INSTALL_FOLDER lib/kostlupe CACHE STRING "The program's folder below the prefix")
# The AppStream id names a domain of the project's; it has none, so the id lies under the
# reserved top-level name "invalid" rather than under somebody else's domain.
set(KOSTLUPE_APPSTREAM_ID invalid.kostenlupe.kostlupe)
# The day this version was released: in the AppStream metadata and the manual page.
set(KOSTLUPE_RELEASE_DATE 2026-12-21)

# Every target of a folder and its subfolders.
function(kostlupe_targets_below folder out)
  get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder IN LISTS subfolders)
    kostlupe_targets_below(${subfolder} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets whose file the build puts into the program's folder.
function(kostlupe_program_folder_targets out)
  kostlupe_targets_below(${PROJECT_SOURCE_DIR} all)
  set(found)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(folder ${target} RUNTIME_OUTPUT_DIRECTORY)
    elseif(type STREQUAL "MODULE_LIBRARY" OR type STREQUAL "SHARED_LIBRARY")
      get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    else()
      continue()
    endif()
    if(folder STREQUAL KOSTLUPE_BIN_DIR)
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Installs the program's folder: its targets as targets, then every other file the build put
# there (the help file, data files), found when installing, so a new file needs no new rule.
function(kostlupe_install_program_folder)
  kostlupe_program_folder_targets(targets)
  install(TARGETS ${targets}
    RUNTIME DESTINATION ${KOSTLUPE_INSTALL_FOLDER}
    LIBRARY DESTINATION ${KOSTLUPE_INSTALL_FOLDER})
  set(names)
  foreach(target IN LISTS targets)
    list(APPEND names "$<TARGET_FILE_NAME:${target}>")
  endforeach()
  install(CODE "set(KOSTLUPE_FOLDER_SOURCE \"${KOSTLUPE_BIN_DIR}\")
set(KOSTLUPE_FOLDER_DESTINATION \"${KOSTLUPE_INSTALL_FOLDER}\")
set(KOSTLUPE_FOLDER_TARGET_FILES \"${names}\")
set(KOSTLUPE_STRIP \"${CMAKE_STRIP}\")")
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/kostlupe_install_files.cmake)
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kostlupe_install_program_folder)

# The launcher: a relative symbolic link, so the program still finds its folder through
# /proc/self/exe and the installed tree can move as a whole (also for --prefix ~/.local).
# The checker of rules files goes on the PATH the same way.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launcher)
foreach(program kostlupe tarifpruefung)
  file(RELATIVE_PATH launcher_target /${CMAKE_INSTALL_BINDIR} /${KOSTLUPE_INSTALL_FOLDER}/${program})
  set(launcher ${CMAKE_BINARY_DIR}/launcher/${program})
  file(CREATE_LINK ${launcher_target} ${launcher} SYMBOLIC)
  install(FILES ${launcher} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# kostlupe-protokoll on the PATH the same way: it finds the settings file through its folder.
file(RELATIVE_PATH protokoll_target /${CMAKE_INSTALL_BINDIR} /${KOSTLUPE_INSTALL_FOLDER}/kostlupe-protokoll)
file(CREATE_LINK ${protokoll_target} ${CMAKE_BINARY_DIR}/launcher/kostlupe-protokoll SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/launcher/kostlupe-protokoll DESTINATION ${CMAKE_INSTALL_BINDIR})

# cpack -G DEB: the dependencies come from the shared libraries the files need.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kostlupe)
set(CPACK_PACKAGE_VENDOR Kostenlupe)
set(CPACK_PACKAGE_CONTACT "Kostenlupe <kostenlupe@invalid>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live-Zähler für Telefongebühren")
set(CPACK_PACKAGE_DESCRIPTION "Ein kleines Fenster über allen anderen zeigt die laufenden Kosten,
die Dauer und den verbrauchten Teil der Gebühreneinheit eines Gesprächs oder
einer Verbindung. Gezählt wird per Klick oder im Auto-Modus am Modem oder am
Anrufmonitor des Routers. Tarife aus austauschbaren Länderbibliotheken oder aus
Tarifdateien; ein Protokoll mit Summen nach Tag, Monat und Jahr.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The alarm sound's library is loaded only when the first sound plays, so no file links it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcanberra0")
include(CPack)
