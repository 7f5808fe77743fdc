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
# Build folders configured while the default was a key whose secret half is
# lost still hold it in their cache: no build trusts it.
if(DORV_UPDATE_PUBKEY STREQUAL "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzg3MUY4NTlFRkJDOUU5QgpSV1NibnJ6dldmaHhPQzM5WlNDWkwzVkZMbnN1R3o4ZGo2U0F3WFkweWduSWErL2NHOHRRSXdzcAo=")
  set_property(CACHE DORV_UPDATE_PUBKEY PROPERTY VALUE "")
endif()
# A certificate authority trusted for the release host in place of the
# system's store; empty (the default) means the system's store.
set(DORV_UPDATE_CA_FILE "" CACHE FILEPATH "Certificate authority for the release host (test builds)")

# The page's content security policy, one line in ui/ that the page's own
# tests read too.
set(csp_file ${CMAKE_SOURCE_DIR}/ui/content-security-policy.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${csp_file})
file(STRINGS ${csp_file} DORV_CONTENT_SECURITY_POLICY LIMIT_COUNT 1)

set(DORV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/settings.hpp.in ${DORV_GENERATED_DIR}/dorv/settings.hpp @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/content_security_policy.hpp.in
  ${DORV_GENERATED_DIR}/dorv/content_security_policy.hpp @ONLY)
