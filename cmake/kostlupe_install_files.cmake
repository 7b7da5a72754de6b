# Run by cmake --install: copies the files of the program's folder that no target installs.
# Left out: what the program writes there itself (its settings file and its temporary copy, log
# files) and hidden files. Copies of a library under a further name are stripped as the
# installed targets are.
cmake_policy(VERSION 3.25)
file(GLOB names LIST_DIRECTORIES false RELATIVE "${KOSTLUPE_FOLDER_SOURCE}" "${KOSTLUPE_FOLDER_SOURCE}/*")
foreach(name IN LISTS names)
  if(name IN_LIST KOSTLUPE_FOLDER_TARGET_FILES OR name MATCHES "^kostlupe\\.ini|\\.log$|^\\.")
    continue()
  endif()
  file(INSTALL "${KOSTLUPE_FOLDER_SOURCE}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${KOSTLUPE_FOLDER_DESTINATION}"
       USE_SOURCE_PERMISSIONS)
  set(installed "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${KOSTLUPE_FOLDER_DESTINATION}/${name}")
  if(CMAKE_INSTALL_DO_STRIP AND KOSTLUPE_STRIP AND NOT IS_SYMLINK "${installed}")
    file(READ "${installed}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND "${KOSTLUPE_STRIP}" "${installed}" COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endif()
endforeach()
