// The callback listener's reading of the browser's request on arbitrary
// bytes, as answer_one reads them: the bytes made valid UTF-8, the request
// line's query, and the three values taken from it. The query is a piece of
// the line; every value is valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signin/listener.hpp"
#include "base/utf8.hpp"

namespace {

void check_value(std::string_view query, std::string_view name) {
  const auto value = dorv::signin::param(query, name);
  if (value && !dorv::is_valid_utf8(*value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      dorv::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view line(text);
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

  const auto query = dorv::signin::query_of(line);
  if (!query) return 0;
  if (query->data() < line.data() || query->data() + query->size() > line.data() + line.size()) {
    std::abort();
  }
  for (const std::string_view name : {"code", "state", "error", ""}) check_value(*query, name);
  return 0;
}
