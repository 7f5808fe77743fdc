// The release manifest reader and the version reader on arbitrary bytes. A
// version that reads writes back to text that reads as an equal version; a
// manifest that reads holds only versions and dates its own checks accept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/manifest.hpp"
#include "update/version.hpp"

namespace {

void check_version(std::string_view text) {
  using namespace dorv::update;
  const auto version = parse_version(text);
  if (!version) return;
  const auto again = parse_version(version->text());
  if (!again || compare(*again, *version) != 0 || again->text() != version->text()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dorv::update;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check_version(body);
  (void)is_rfc3339(body);

  const auto manifest = parse_manifest(body);
  if (!manifest) return 0;
  check_version(manifest->version.text());
  if (manifest->pub_date && !is_rfc3339(*manifest->pub_date)) std::abort();
  // The top-level entry is read only when there is no `platforms` object.
  if (manifest->every_platform && !manifest->platforms.empty()) std::abort();
  (void)find_platform(*manifest, platform_keys());
  return 0;
}
