// The reader of the workspace's answer to the token exchange on arbitrary
// bytes. An answer it takes, written again as JSON, reads as the same answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.hpp"
#include "signin/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto granted =
      dorv::signin::read_granted(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!granted) {
    if (granted.error() != "The workspace's answer could not be read.") std::abort();
    return 0;
  }
  dorv::Json written = dorv::Json::object();
  written["token"] = granted->token;
  written["url"] = granted->url;
  written["workspace"] = granted->workspace;
  const auto again = dorv::signin::read_granted(dorv::dump_compact(written));
  if (!again || again->token != granted->token || again->url != granted->url ||
      again->workspace != granted->workspace) {
    std::abort();
  }
  return 0;
}
