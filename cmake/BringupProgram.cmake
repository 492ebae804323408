# bringup_add_program(<exe name>
#     SOURCES <main.cpp ...>
#     LIBRARIES <what the program links>)
#
# The one way a program comes into the kit: every program folder calls it, so
# whatever all programs share is decided here once.
function(bringup_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bringup_add_program(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "bringup_add_program(${name}): SOURCES is required")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
endfunction()
