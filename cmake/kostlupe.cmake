# A module of the program's folder: a shared object that keeps its .dll file name,
# because that name is what the settings file and the country list store.
function(kostlupe_module target)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${KOSTLUPE_BIN_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A GoogleTest executable registered with CTest. LABELS "logic" marks tests that
# need no display and also run in the sanitizer build.
function(kostlupe_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${T_ENV}"
    DISCOVERY_TIMEOUT 60)
endfunction()

# A country tariff library: its pure tariff as the static library <name>_tariff, which the
# module and the tests link, and the module <name>.dll built from <name>_exports.cpp, which
# exports the six entries and nothing else (or what EXPORTS_MAP, a version script beside it, lists).
function(kostlupe_country_library name)
  cmake_parse_arguments(L "" "EXPORTS_MAP" "SOURCES" ${ARGN})
  add_library(${name}_tariff STATIC ${L_SOURCES})
  target_include_directories(${name}_tariff PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${name}_tariff PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  set(map ${PROJECT_SOURCE_DIR}/tariff/common/exports.map)
  if(L_EXPORTS_MAP)
    set(map ${CMAKE_CURRENT_SOURCE_DIR}/${L_EXPORTS_MAP})
  endif()
  add_library(${name} MODULE ${name}_exports.cpp)
  target_link_libraries(${name} PRIVATE ${name}_tariff)
  kostlupe_module(${name})
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# A copy of a module under a second name in the program's folder, made whenever the module is
# built: a rules library serves one country per name.
function(kostlupe_module_copy target copy)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${KOSTLUPE_BIN_DIR}/${copy}.dll
    BYPRODUCTS ${KOSTLUPE_BIN_DIR}/${copy}.dll)
endfunction()

# A data file of the program's folder, copied there whenever it changes.
function(kostlupe_program_file source)
  get_filename_component(name ${source} NAME)
  string(MAKE_C_IDENTIFIER ${name} id)
  add_custom_command(OUTPUT ${KOSTLUPE_BIN_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${KOSTLUPE_BIN_DIR}/${name}
    DEPENDS ${source})
  add_custom_target(program_file_${id} ALL DEPENDS ${KOSTLUPE_BIN_DIR}/${name})
endfunction()
