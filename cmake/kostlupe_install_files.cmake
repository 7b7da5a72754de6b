# Run by cmake --install: copies the files of the program's folder that no target installs.
# Left out: what the program writes there itself (its settings file and its temporary copy, log
# files) and hidden files.
cmake_policy(VERSION 3.25)
file(GLOB names LIST_DIRECTORIES false RELATIVE "${KOSTLUPE_FOLDER_SOURCE}" "${KOSTLUPE_FOLDER_SOURCE}/*")
foreach(name IN LISTS names)
  if(name IN_LIST KOSTLUPE_FOLDER_TARGET_FILES OR name MATCHES "^kostlupe\\.ini|\\.log$|^\\.")
    continue()
  endif()
  file(INSTALL "${KOSTLUPE_FOLDER_SOURCE}/${name}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${KOSTLUPE_FOLDER_DESTINATION}"
       USE_SOURCE_PERMISSIONS)
endforeach()
