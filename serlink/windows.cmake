# Serlink as the 32-bit Windows DLL that programs built against the original
# module load in its place: named Serlink in its export table, the fifteen
# plain names at their ordinals (serlink.def), stdcall, and no compiler
# runtime DLL beside it. Shipped with its header and import libraries as
# serlink-<version>-win32.zip.
add_library(serlink SHARED serlink.cpp serlink.def)
target_compile_definitions(serlink PRIVATE SERLINK_BUILDING)
target_include_directories(serlink PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(serlink PROPERTIES PREFIX "" OUTPUT_NAME serlink)
# The .def names each function plainly where the compiler calls it OpenCOM@4:
# the fixup joins the two. The runtimes go inside the DLL.
target_link_options(serlink PRIVATE -static -Wl,--enable-stdcall-fixup)

# What the zip holds, gathered in one folder.
set(SERLINK_WIN32_NAME serlink-${SERLINK_VERSION}-win32)
set(SERLINK_WIN32_STAGE ${CMAKE_BINARY_DIR}/${SERLINK_WIN32_NAME})
set(SERLINK_IMPORT_LIBRARY ${SERLINK_WIN32_STAGE}/libserlink.dll.a)
add_custom_command(
  OUTPUT ${SERLINK_IMPORT_LIBRARY} ${SERLINK_WIN32_STAGE}/serlink.lib
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SERLINK_WIN32_STAGE}
  COMMAND ${CMAKE_DLLTOOL} --kill-at -d ${CMAKE_CURRENT_SOURCE_DIR}/serlink_imports.def
          -D serlink.dll -l ${SERLINK_IMPORT_LIBRARY}
  COMMAND ${CMAKE_COMMAND} -E copy ${SERLINK_IMPORT_LIBRARY} ${SERLINK_WIN32_STAGE}/serlink.lib
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/serlink_imports.def
  COMMENT "Import libraries for 32-bit callers")
add_custom_target(serlink_import_libraries ALL
  DEPENDS ${SERLINK_IMPORT_LIBRARY} ${SERLINK_WIN32_STAGE}/serlink.lib)
add_custom_command(TARGET serlink POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SERLINK_WIN32_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:serlink> ${CMAKE_CURRENT_SOURCE_DIR}/serlink.h
          ${PROJECT_SOURCE_DIR}/LICENSE ${SERLINK_WIN32_STAGE})

add_custom_target(serlink_win32_zip
  COMMAND ${CMAKE_COMMAND} -E tar cf ${CMAKE_BINARY_DIR}/${SERLINK_WIN32_NAME}.zip --format=zip
          ${SERLINK_WIN32_NAME}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS serlink serlink_import_libraries
  COMMENT "Packing ${SERLINK_WIN32_NAME}.zip")

if(BUILD_TESTING)
  add_subdirectory(tests/windows)
endif()
