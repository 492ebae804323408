# Run by bringup_add_translation: the committed .ts against the sources as
# they are now, then the .qm from it. Fails on any text without its English.
file(COPY_FILE ${TS} ${WORK})
execute_process(
  COMMAND ${LUPDATE} -silent -locations none -source-language ru -target-language en
          @${SOURCES} -ts ${WORK}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed on ${TS}:\n${out}")
endif()
file(READ ${WORK} text)
# One <message> at a time: its source and whether its translation is missing
# (unfinished: new in the sources) or left over (vanished, obsolete: gone from them).
string(REGEX MATCHALL "<message[^>]*>[^<]*<source>[^<]*</source>[^<]*(<oldsource>[^<]*</oldsource>[^<]*)?(<comment>[^<]*</comment>[^<]*)?(<extracomment>[^<]*</extracomment>[^<]*)?<translation[^>]*>" messages "${text}")
set(bad "")
foreach(m IN LISTS messages)
  if(m MATCHES "<translation type=\"(unfinished|vanished|obsolete)\"")
    set(kind ${CMAKE_MATCH_1})
    string(REGEX MATCH "<source>([^<]*)</source>" _ "${m}")
    string(APPEND bad "  ${kind}: ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${TS} is not up to date with the sources (unfinished: a text "
    "without its English; vanished: an English text whose source is gone):\n${bad}"
    "Run: cmake --build build --target update_translations, then give each "
    "unfinished text its English in the .ts file.")
endif()
execute_process(COMMAND ${LRELEASE} -silent ${WORK} -qm ${QM} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lrelease failed on ${TS}:\n${out}")
endif()
