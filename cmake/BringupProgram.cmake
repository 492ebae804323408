# bringup_add_program(<exe name>
#     SOURCES <main.cpp ...>
#     LIBRARIES <what the program links>
#     SUMMARY "<one line: what the program is for>"
#     DESCRIPTION "<a paragraph or two, lines of at most 76 characters>"
#     [TITLE "<name in the desktop menu>"]        the exe name with a capital by default
#     [USAGE "<arguments after the name>"]        for a program that takes any
#     [OPTIONS "<option>" "<what it does>" ...]  options besides --help and --version
#     [ENVIRONMENT <variable> ...]                 the BRINGUP_ variables it reads
#     [ENVIRONMENT_NOTE "<text>"]                  said under Environment besides
#     [FILES "<path>" "<what it is>" ...]          files it uses besides the ports
#     [WINDOW])                                    a window program: desktop entry and
#                                                  icon (<exe name>.svg beside the call)
#
# The one way a program comes into the kit: every program folder calls it, so
# whatever all programs share is decided here once. Each program gets
#   - bin/<exe name>, installed into bin/;
#   - --help and --version, answered by program_info.h (generated; main()
#     calls bringup::AnswerInfoOption first) with the kit's one version;
#   - a manual page, and for a window program a desktop entry and an icon,
#     all installed, all from the texts given here.

include(GNUInstallDirs)

# What each environment variable means, how to get the access behind it, and
# the files it leads to: said once here for every program's help and manual.
set(_bringup_env_BRINGUP_COMn_text
  "The device that the port name COMn (COM1, COM2, ...) stands for, such as
/dev/ttyUSB0 or a pseudo-terminal. Without it COMn is /dev/ttyS{n-1}. A
port name that starts with / is a device path itself.")
set(_bringup_env_BRINGUP_COMn_access
  "Serial ports belong to the dialout group: sudo usermod -aG dialout $USER,
then log in again.")
set(_bringup_env_BRINGUP_COMn_files "/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*" "/sys/class/tty")
set(_bringup_env_BRINGUP_COMn_filetexts
  "Serial ports, which belong to the dialout group."
  "Where the lists of serial ports come from.")

set(_bringup_env_BRINGUP_LPT1_text
  "The parallel port LPT1: a device other than /dev/parport0, or sim:
followed by the simulated adapter's options.")
set(_bringup_env_BRINGUP_LPT1_access
  "The parallel port belongs to the lp group: sudo usermod -aG lp $USER,
then log in again.")
set(_bringup_env_BRINGUP_LPT1_files "/dev/parport0")
set(_bringup_env_BRINGUP_LPT1_filetexts
  "The first parallel port, through ppdev. It belongs to the lp group.")

set(_bringup_env_BRINGUP_I2C_text
  "A kernel I2C adapter to use instead of the parallel port: /dev/i2c-N or
just N, or sim: followed by the simulated adapter's options (and smbus-only,
max-msg=BYTES, fault=timeout or fault=arbitration, refuse, khz=N, and what
other drivers do: nack=eio, etimedout or eproto, no-zero-len, no-comb,
max-read=BYTES, max-write=BYTES, refuse-with=einval, name=TEXT and
bound=0xNN:DRIVER).")
set(_bringup_env_BRINGUP_I2C_access
  "I2C adapters belong to the i2c group: sudo usermod -aG i2c $USER, then
log in again. The devices come from the i2c-dev module: sudo modprobe i2c-dev.")
set(_bringup_env_BRINGUP_I2C_files "/dev/i2c-*" "/sys/class/i2c-dev")
set(_bringup_env_BRINGUP_I2C_filetexts
  "Kernel I2C adapters, through i2c-dev. They belong to the i2c group."
  "Where the adapters and their names come from.")

set(_bringup_env_BRINGUP_IOPORTS_text
  "sim: a simulated I/O port space instead of the machine's own ports.")
set(_bringup_env_BRINGUP_IOPORTS_access
  "I/O ports need root or the CAP_SYS_RAWIO capability:
sudo setcap cap_sys_rawio+ep <the program's path>. The program takes the
ports it uses as it starts, then gives up the capability and every other
privilege before anything else runs. Started with raised privileges it
ignores this variable and every other BRINGUP_ one. A kernel in lockdown
refuses I/O ports even to root.")
set(_bringup_env_BRINGUP_IOPORTS_files "/dev/port")
set(_bringup_env_BRINGUP_IOPORTS_filetexts
  "The I/O ports, where the process may not reach them directly. It needs
CAP_SYS_RAWIO as well and is opened at the start, before the capability
is given up.")

set(BRINGUP_KNOWN_ENVIRONMENT BRINGUP_COMn BRINGUP_LPT1 BRINGUP_I2C BRINGUP_IOPORTS)

# Every text here and in the calls is free of semicolons, which CMake would
# read as list separators.

# Text as roff sees it: backslashes and minus signs kept, no line read as a request.
function(_bringup_roff out text)
  string(REPLACE "\\" "\\e" t "${text}")
  string(REPLACE "-" "\\-" t "${t}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" t "${t}")
  set(${out} "${t}" PARENT_SCOPE)
endfunction()

# Four blanks before every line of text.
function(_bringup_indent out text)
  string(REPLACE "\n" "\n    " t "${text}")
  set(${out} "    ${t}" PARENT_SCOPE)
endfunction()

function(bringup_add_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WINDOW"
    "SUMMARY;DESCRIPTION;TITLE;USAGE;ENVIRONMENT_NOTE" "SOURCES;LIBRARIES;ENVIRONMENT;FILES;OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bringup_add_program(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required SOURCES SUMMARY DESCRIPTION)
    if(NOT arg_${required})
      message(FATAL_ERROR "bringup_add_program(${name}): ${required} is required")
    endif()
  endforeach()
  foreach(variable IN LISTS arg_ENVIRONMENT)
    if(NOT variable IN_LIST BRINGUP_KNOWN_ENVIRONMENT)
      message(FATAL_ERROR "bringup_add_program(${name}): ${variable} is not one of "
        "${BRINGUP_KNOWN_ENVIRONMENT}; describe it in cmake/BringupProgram.cmake first")
    endif()
  endforeach()
  if(NOT arg_TITLE)
    string(SUBSTRING "${name}" 0 1 first)
    string(SUBSTRING "${name}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    set(arg_TITLE "${first}${rest}")
  endif()
  set(icon "${CMAKE_CURRENT_SOURCE_DIR}/${name}.svg")
  if(arg_WINDOW AND NOT EXISTS "${icon}")
    message(FATAL_ERROR "bringup_add_program(${name}): a window program needs its icon ${icon}")
  endif()

  set(usage "${name} [--help | --version]")
  if(arg_USAGE)
    set(usage "${name} ${arg_USAGE}\n       ${name} --help | --version")
    # A window program with a command line opens its window when given none.
    if(arg_WINDOW)
      string(APPEND usage "\n       ${name}")
    endif()
  endif()
  list(LENGTH arg_OPTIONS count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "bringup_add_program(${name}): OPTIONS takes pairs of option and text")
  endif()

  # --help: the same texts the manual page is made of.
  set(help "Usage: ${usage}\n${arg_SUMMARY}.\n\n${arg_DESCRIPTION}\n\n")
  string(APPEND help "Options:\n")
  set(options ${arg_OPTIONS})
  while(options)
    list(POP_FRONT options option text)
    _bringup_indent(text "${text}")
    # Every line of the text under the option, not only its first.
    string(REPLACE "\n" "\n  " text "${text}")
    string(APPEND help "  ${option}\n  ${text}\n")
  endwhile()
  string(APPEND help "  --help     print this help and exit\n"
    "  --version  print the version and exit\n\nEnvironment:\n")
  set(access "")
  set(files "")
  set(filetexts "")
  foreach(variable IN LISTS arg_ENVIRONMENT)
    _bringup_indent(text "${_bringup_env_${variable}_text}")
    string(APPEND help "  ${variable}\n${text}\n")
    _bringup_indent(text "${_bringup_env_${variable}_access}")
    string(APPEND access "${text}\n")
    list(APPEND files ${_bringup_env_${variable}_files})
    list(APPEND filetexts ${_bringup_env_${variable}_filetexts})
  endforeach()
  if(NOT arg_ENVIRONMENT)
    string(APPEND help "  (none read)\n")
  endif()
  if(arg_ENVIRONMENT_NOTE)
    string(APPEND help "${arg_ENVIRONMENT_NOTE}\n")
  endif()
  if(access)
    string(APPEND help "\nPermissions:\n${access}")
  endif()

  set(info_dir "${CMAKE_CURRENT_BINARY_DIR}/${name}_info")
  set(BRINGUP_INFO_NAME "${name}")
  set(BRINGUP_INFO_HELP "${help}")
  set(BRINGUP_INFO_USAGE "Usage: ${usage}\n")
  configure_file("${CMAKE_CURRENT_FUNCTION_LIST_DIR}/program_info.h.in" "${info_dir}/program_info.h" @ONLY)

  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_include_directories(${name} PRIVATE "${info_dir}")
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

  # The manual page.
  string(TOUPPER "${name}" upper)
  _bringup_roff(r_summary "${arg_SUMMARY}")
  _bringup_roff(r_description "${arg_DESCRIPTION}")
  string(REPLACE "\n\n" "\n.PP\n" r_description "${r_description}")
  # No hyphenation: commands in the text must read as typed.
  set(man ".TH ${upper} 1 \"\" \"Bringup ${PROJECT_VERSION}\" \"Bringup kit\"\n.nh\n")
  # A manual's NAME line goes on in lower case, as in whatis.
  string(SUBSTRING "${r_summary}" 0 1 first)
  string(SUBSTRING "${r_summary}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  string(APPEND man ".SH NAME\n${name} \\- ${first}${rest}\n.SH SYNOPSIS\n")
  if(arg_USAGE)
    _bringup_roff(r_usage "${arg_USAGE}")
    string(APPEND man ".B ${name}\n${r_usage}\n.br\n")
    if(arg_WINDOW)
      string(APPEND man ".B ${name}\n.br\n")
    endif()
  endif()
  string(APPEND man ".B ${name}\n.RB [ \\-\\-help \" | \" \\-\\-version ]\n")
  string(APPEND man ".SH DESCRIPTION\n${r_description}\n.SH OPTIONS\n")
  set(options ${arg_OPTIONS})
  while(options)
    list(POP_FRONT options option text)
    _bringup_roff(r_option "${option}")
    _bringup_roff(r_text "${text}")
    string(APPEND man ".TP\n.B ${r_option}\n${r_text}\n")
  endwhile()
  string(APPEND man ".TP\n.B \\-\\-help\nPrint a short help with the environment variables the program reads, and exit.\n"
    ".TP\n.B \\-\\-version\nPrint the version and exit.\n.SH ENVIRONMENT\n")
  foreach(variable IN LISTS arg_ENVIRONMENT)
    _bringup_roff(r_text "${_bringup_env_${variable}_text}")
    _bringup_roff(r_access "${_bringup_env_${variable}_access}")
    string(REGEX REPLACE "n$" "\\\\fIn\\\\fR" r_variable "${variable}")
    string(APPEND man ".TP\n.B ${r_variable}\n${r_text}\n.IP\n${r_access}\n")
  endforeach()
  if(NOT arg_ENVIRONMENT)
    string(APPEND man "None read.\n")
  endif()
  if(arg_ENVIRONMENT_NOTE)
    _bringup_roff(r_note "${arg_ENVIRONMENT_NOTE}")
    string(APPEND man ".PP\n${r_note}\n")
  endif()
  list(LENGTH arg_FILES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "bringup_add_program(${name}): FILES takes pairs of path and text")
  endif()
  while(arg_FILES)
    list(POP_FRONT arg_FILES file text)
    list(APPEND files "${file}")
    list(APPEND filetexts "${text}")
  endwhile()
  string(APPEND man ".SH FILES\n")
  if(NOT files)
    string(APPEND man "None of its own.\n")
  endif()
  foreach(file text IN ZIP_LISTS files filetexts)
    _bringup_roff(r_file "${file}")
    _bringup_roff(r_text "${text}")
    string(APPEND man ".TP\n.I ${r_file}\n${r_text}\n")
  endforeach()
  set(man_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.1")
  file(WRITE "${man_file}.new" "${man}")
  file(COPY_FILE "${man_file}.new" "${man_file}" ONLY_IF_DIFFERENT)
  install(FILES "${man_file}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

  if(arg_WINDOW)
    set(desktop_file "${CMAKE_CURRENT_BINARY_DIR}/${name}.desktop")
    file(WRITE "${desktop_file}.new" "[Desktop Entry]
Type=Application
Name=${arg_TITLE}
Comment=${arg_SUMMARY}
Exec=${name}
Icon=${name}
Terminal=false
Categories=Development;Electronics;
")
    file(COPY_FILE "${desktop_file}.new" "${desktop_file}" ONLY_IF_DIFFERENT)
    install(FILES "${desktop_file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
      COMPONENT programs)
    install(FILES "${icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
      COMPONENT programs)
  endif()

  # What the install and package checks go through.
  set_property(GLOBAL APPEND PROPERTY BRINGUP_PROGRAMS ${name})
  if(arg_WINDOW)
    set_property(GLOBAL APPEND PROPERTY BRINGUP_WINDOW_PROGRAMS ${name})
    # A window program's AppStream entry (packaging/) says these as well.
    set_property(GLOBAL PROPERTY BRINGUP_PROGRAM_${name}_TITLE "${arg_TITLE}")
    set_property(GLOBAL PROPERTY BRINGUP_PROGRAM_${name}_SUMMARY "${arg_SUMMARY}")
  endif()
endfunction()
