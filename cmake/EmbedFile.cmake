# Carrying files in the program, so it reads nothing from disk at run time.
# Both forms are written by one build-time tool, tools/embed_files.cpp.
#
#   dorv_embed_files(OUTPUT gen.cpp NAMESPACE ns SYMBOLS a b FILES a.png b.png)
#     defines, for each pair, `std::span<const unsigned char> ns::a()` in gen.cpp;
#   dorv_embed_page(name dir)
#     an object library `name` holding app/embedded_page.hpp's page_files() for
#     the files under `dir`, compressed.

add_executable(embed_files ${CMAKE_SOURCE_DIR}/tools/embed_files.cpp)
find_package(ZLIB REQUIRED)
target_link_libraries(embed_files PRIVATE ZLIB::ZLIB dorv_options)
set_target_properties(embed_files PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

function(dorv_embed_files)
  cmake_parse_arguments(E "" "OUTPUT;NAMESPACE" "SYMBOLS;FILES" ${ARGN})
  set(pairs)
  foreach(symbol file IN ZIP_LISTS E_SYMBOLS E_FILES)
    list(APPEND pairs "${symbol}=${file}")
  endforeach()
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND embed_files bytes ${E_OUTPUT} ${E_NAMESPACE} ${pairs}
    DEPENDS ${E_FILES} embed_files
    COMMENT "Embedding ${E_SYMBOLS}"
    VERBATIM)
endfunction()

# The packing runs on every build (the directory's file names are only known
# once it is built) and rewrites the table only when a file changed.
function(dorv_embed_page name dir)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  add_custom_target(${name}_files
    COMMAND embed_files page ${out} ${dir}
    BYPRODUCTS ${out}
    COMMENT "Packing ${dir}"
    VERBATIM)
  add_dependencies(${name}_files embed_files)
  add_library(${name} OBJECT ${out})
  target_link_libraries(${name} PRIVATE dorv_commands)
  add_dependencies(${name} ${name}_files)
endfunction()
