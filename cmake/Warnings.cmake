# Compiler options shared by every target: warnings, hardening, sanitizers.
add_library(dorv_options INTERFACE)
target_compile_options(dorv_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wconversion -Wno-sign-conversion
  $<$<BOOL:${DORV_WERROR}>:-Werror>
  -fstack-protector-strong)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug" AND NOT DORV_SANITIZE)
  target_compile_definitions(dorv_options INTERFACE _FORTIFY_SOURCE=2)
endif()
if(DORV_SANITIZE)
  target_compile_options(dorv_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(dorv_options INTERFACE -fsanitize=address,undefined)
endif()
