# Build settings: what differs between builds of Dorv. They are compiled into
# one generated header; nothing reads them at run time.
set(DORV_PRODUCT_NAME "Dorv" CACHE STRING "Product name")
set(DORV_VERSION "0.4.1" CACHE STRING "Product version")
set(DORV_DESCRIPTION "See how your packages are being adopted, source by source." CACHE STRING "One-line product description")
set(DORV_IDENTIFIER_PREFIX "app.dorv" CACHE STRING "Reverse-domain prefix of the application identifier")
set(DORV_HOSTED_SERVICE "https://app.dorv.dev" CACHE STRING "Address of the hosted service")
set(DORV_RELEASE_HOST "https://releases.dorv.dev" CACHE STRING "Release host for updates")
set(DORV_WEBSITE "https://dorv.dev" CACHE STRING "Product web site")

set(DORV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.hpp.in ${DORV_GENERATED_DIR}/dorv/settings.hpp @ONLY)
