#pragma once

// The page's built files, compiled into the executable at build time (see
// tools/embed_files.cpp): a table keyed by absolute path ("/index.html",
// "/assets/…"), each file zlib-compressed. Nothing is read from disk at run
// time.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace dorv::app {

struct EmbeddedFile {
  std::string_view path;
  std::string_view mime_type;
  std::span<const unsigned char> compressed;
  std::size_t size;  // uncompressed
};

// The table linked into this executable (generated; one per page build).
std::span<const EmbeddedFile> page_files();

// The file served for a request path: "/" is "/index.html"; otherwise an exact,
// case-sensitive match. Null when there is none.
const EmbeddedFile* find_page_file(std::span<const EmbeddedFile> files, std::string_view path);

// The file's bytes, uncompressed.
[[nodiscard]] Result<std::string> inflate_page_file(const EmbeddedFile& file);

}  // namespace dorv::app
