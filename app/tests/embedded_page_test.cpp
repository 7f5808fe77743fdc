/*
 * Compares the page files linked into this binary with the same files in the source tree, then
 * tries lookups and damaged data. Lookup goes from an absolute path to a table entry, and
 * inflating that entry gives back the file's bytes or a failure text. The table and the directory
 * must match both ways, so a page file added or removed without rebuilding the table fails the
 * first test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/embedded_page.hpp"

namespace dorv::app {
namespace {

namespace fs = std::filesystem;

// This test binary links the transport's test page table.
fs::path test_page_dir() {
  // DORV_SOURCE_DIR must be set: a path cannot be made from getenv's null.
  return fs::path(std::getenv("DORV_SOURCE_DIR")) / "app/tests/transport_page";
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(EmbeddedPage, EveryFileComesBackByteForByteUnderItsAbsolutePath) {
  std::size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(test_page_dir())) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    // Table keys start with a slash, so assets/test.js on disk is looked up as "/assets/test.js".
    std::string key = "/";
    key += fs::relative(entry.path(), test_page_dir()).generic_string();
    SCOPED_TRACE(key);
    const EmbeddedFile* file = find_page_file(page_files(), key);
    ASSERT_NE(file, nullptr);
    auto bytes = inflate_page_file(*file);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, read(entry.path()));
    // Compression can make a very small file larger, hence the 64 bytes of allowance.
    EXPECT_LT(file->compressed.size(), bytes->size() + 64);
  }
  // The loop finds files missing from the table; the count finds entries with no file on disk.
  EXPECT_EQ(page_files().size(), on_disk);
}

TEST(EmbeddedPage, LookupAndTypes) {
  const auto files = page_files();
  ASSERT_NE(find_page_file(files, "/"), nullptr);
  EXPECT_EQ(find_page_file(files, "/")->path, "/index.html");
  EXPECT_EQ(find_page_file(files, "/index.html")->mime_type, "text/html");
  EXPECT_EQ(find_page_file(files, "/assets/test.js")->mime_type, "text/javascript");
  EXPECT_EQ(find_page_file(files, "/assets/test.css")->mime_type, "text/css");
  for (const auto path : {"", "index.html", "/INDEX.HTML", "/assets", "/assets/", "/../index.html",
                          "/assets/../index.html", "/missing.js"}) {
    EXPECT_EQ(find_page_file(files, path), nullptr) << path;
  }
}

TEST(EmbeddedPage, DamagedDataIsAFailureNotACrash) {
  const EmbeddedFile& good = *find_page_file(page_files(), "/index.html");
  std::vector<unsigned char> damaged(good.compressed.begin(), good.compressed.end());
  // Flips every bit of one byte in the middle and leaves both lengths as they were.
  damaged[damaged.size() / 2] ^= 0xFF;
  const EmbeddedFile bad{good.path, good.mime_type, damaged, good.size};
  const auto bytes = inflate_page_file(bad);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "the embedded file /index.html is damaged");
}

}  // namespace
}  // namespace dorv::app
