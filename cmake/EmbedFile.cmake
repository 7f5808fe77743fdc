# Turns files into C++ byte arrays at build time, so the program carries them
# and reads nothing from disk at run time.
#
#   dorv_embed_files(OUTPUT gen.cpp NAMESPACE ns SYMBOLS a b FILES a.png b.png)
#
# defines, for each pair, `std::span<const unsigned char> ns::a()`.
# Run as a script (cmake -P) it writes the source file itself.

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" symbols "${EMBED_SYMBOLS}")
  string(REPLACE "|" ";" files "${EMBED_FILES}")
  set(body "// Generated from the files below at build time; do not edit.\n#include <span>\n\nnamespace ${EMBED_NAMESPACE} {\n")
  foreach(symbol file IN ZIP_LISTS symbols files)
    file(READ "${file}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n  " bytes "${bytes}")
    get_filename_component(name "${file}" NAME)
    string(APPEND body "\n// ${name}\nnamespace { const unsigned char ${symbol}_bytes[] = {\n  ${bytes}}; }\n")
    string(APPEND body "std::span<const unsigned char> ${symbol}() { return ${symbol}_bytes; }\n")
  endforeach()
  string(APPEND body "\n}  // namespace ${EMBED_NAMESPACE}\n")
  file(WRITE "${EMBED_OUTPUT}.tmp" "${body}")
  file(RENAME "${EMBED_OUTPUT}.tmp" "${EMBED_OUTPUT}")
  return()
endif()

set(DORV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(dorv_embed_files)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE" "SYMBOLS;FILES" ${ARGN})
  string(REPLACE ";" "|" symbols "${E_SYMBOLS}")
  string(REPLACE ";" "|" files "${E_FILES}")
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DEMBED_OUTPUT=${E_OUTPUT} -DEMBED_NAMESPACE=${E_NAMESPACE}
            "-DEMBED_SYMBOLS=${symbols}" "-DEMBED_FILES=${files}" -P ${DORV_EMBED_SCRIPT}
    DEPENDS ${E_FILES} ${DORV_EMBED_SCRIPT}
    COMMENT "Embedding ${E_SYMBOLS}"
    VERBATIM)
endfunction()
