# Build settings: what differs between builds of Dorv. They are compiled into
# one generated header; nothing reads them at run time.
set(DORV_PRODUCT_NAME "Dorv" CACHE STRING "Product name")
set(DORV_VERSION "0.4.1" CACHE STRING "Product version")
set(DORV_DESCRIPTION "See how your packages are being adopted, source by source." CACHE STRING "One-line product description")
set(DORV_IDENTIFIER_PREFIX "app.dorv" CACHE STRING "Reverse-domain prefix of the application identifier")
set(DORV_HOSTED_SERVICE "https://app.dorv.dev" CACHE STRING "Address of the hosted service")
set(DORV_RELEASE_HOST "https://releases.dorv.dev" CACHE STRING "Release host for updates")
set(DORV_WEBSITE "https://dorv.dev" CACHE STRING "Product web site")
# The standard base64 text of the whole minisign public-key file (both lines)
# that every update must be signed with; its secret half, kept by whoever
# makes the releases, signs them and never enters this repository. Empty by
# default: such a build receives no updates.
set(DORV_UPDATE_PUBKEY ""
  CACHE STRING "Update public key: base64 of a minisign public-key file (empty: no updates)")
# A certificate authority trusted for the release host in place of the
# system's store; empty (the default) means the system's store.
set(DORV_UPDATE_CA_FILE "" CACHE FILEPATH "Certificate authority for the release host (test builds)")

set(DORV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.hpp.in ${DORV_GENERATED_DIR}/dorv/settings.hpp @ONLY)
