/*
 * Finds a page file in the embedded table by path and inflates it into a string.
 */
#include "app/embedded_page.hpp"

#include <zlib.h>

namespace dorv::app {

const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

Result<std::string> inflate_page_file(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  auto length = static_cast<uLongf>(out.size());
  const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                file.compressed.data(), static_cast<uLong>(file.compressed.size()));
  // `length` goes in as the buffer's capacity and comes back as the bytes written. A stream that
  // ends early can still return Z_OK, so the count is compared too.
  if (status != Z_OK || length != file.size) {
    return fail("the embedded file " + std::string(file.path) + " is damaged");
  }
  return out;
}

}  // namespace dorv::app
