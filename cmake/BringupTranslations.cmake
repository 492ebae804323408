# bringup_add_translation(<name> TS <file>_en.ts DIRECTORIES <folder> ...)
#
# The English texts of one program (or of the shared platform), kept in a
# Qt Linguist file in the tree. The Russian texts in the sources are the
# source texts; the build checks the file against them every time:
#   - lupdate reads the folders' sources (tests and benchmarks left out) into
#     a copy of the file; a text without its English, or an English text whose
#     source is gone, fails the build, so no text lands untranslated;
#   - lrelease makes share/bringup/translations/<name>_en.qm, found beside
#     bin/ both in the build folder and in an installed tree.
# `cmake --build build --target update_translations` brings every file up to
# date with the sources (new texts appear unfinished, for their English).

find_program(BRINGUP_LUPDATE lupdate PATHS /usr/lib/qt6/bin NO_DEFAULT_PATH)
find_program(BRINGUP_LRELEASE lrelease PATHS /usr/lib/qt6/bin NO_DEFAULT_PATH)
if(NOT BRINGUP_LUPDATE OR NOT BRINGUP_LRELEASE)
  message(FATAL_ERROR "lupdate and lrelease are missing: sudo apt install qt6-l10n-tools")
endif()

set(BRINGUP_TRANSLATIONS_DIR ${CMAKE_BINARY_DIR}/share/bringup/translations)
if(NOT TARGET update_translations)
  add_custom_target(update_translations)
endif()

function(bringup_add_translation name)
  cmake_parse_arguments(ARG "" "TS" "DIRECTORIES" ${ARGN})
  set(ts ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_TS})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRECTORIES)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    list(FILTER found EXCLUDE REGEX "/(tests|bench)/")
    list(APPEND sources ${found})
  endforeach()
  list(SORT sources)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.lst)
  string(REPLACE ";" "\n" lines "${sources}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${lines}\n")

  set(qm ${BRINGUP_TRANSLATIONS_DIR}/${name}_en.qm)
  add_custom_command(OUTPUT ${qm}
    COMMAND ${CMAKE_COMMAND} -DLUPDATE=${BRINGUP_LUPDATE} -DLRELEASE=${BRINGUP_LRELEASE}
            -DTS=${ts} -DSOURCES=${list_file} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}_en.ts
            -DQM=${qm} -P ${PROJECT_SOURCE_DIR}/cmake/check_translation.cmake
    DEPENDS ${ts} ${sources} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/check_translation.cmake
    COMMENT "Checking and releasing the English texts of ${name}")
  add_custom_target(${name}_translation ALL DEPENDS ${qm})
  install(FILES ${qm} DESTINATION ${CMAKE_INSTALL_DATADIR}/bringup/translations COMPONENT programs)

  add_custom_target(${name}_update_translation
    COMMAND ${BRINGUP_LUPDATE} -silent -locations none -no-obsolete -source-language ru
            -target-language en @${list_file} -ts ${ts}
    COMMENT "Bringing ${ARG_TS} up to date with the sources")
  add_dependencies(update_translations ${name}_update_translation)
endfunction()
