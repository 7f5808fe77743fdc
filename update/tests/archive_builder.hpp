#pragma once

// Builds small tar archives in memory for the update tests, including the
// hostile kinds a release host should never serve.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

namespace dorv::update::testing {

struct TarEntry {
  std::string path;
  mode_t type = AE_IFREG;
  mode_t mode = 0644;
  std::string content;
  std::string link;       // symbolic link target
  std::string hard_link;  // hard link target
};

inline TarEntry file(std::string path, std::string content, mode_t mode = 0644) {
  return {std::move(path), AE_IFREG, mode, std::move(content), {}, {}};
}
inline TarEntry folder(std::string path, mode_t mode = 0755) {
  return {std::move(path), AE_IFDIR, mode, {}, {}, {}};
}
inline TarEntry symlink(std::string path, std::string target) {
  return {std::move(path), AE_IFLNK, 0777, {}, std::move(target), {}};
}

// A gzip-compressed (or, with gzip false, plain) pax tar of `entries`.
inline std::string make_tar(const std::vector<TarEntry>& entries, bool gzip = true) {
  std::string out;
  archive* writer = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_set_bytes_in_last_block(writer, 1);
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.hard_link.empty()) archive_entry_set_hardlink(entry, e.hard_link.c_str());
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_entry_set_size(entry, e.type == AE_IFREG && e.hard_link.empty()
                                      ? static_cast<la_int64_t>(e.content.size())
                                      : 0);
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG && !e.content.empty()) {
      archive_write_data(writer, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

// A whole application folder as a release would ship it.
inline std::vector<TarEntry> app_folder_entries(const std::string& version) {
  return {
      folder("Dorv/"),
      folder("Dorv/bin/"),
      file("Dorv/bin/dorv", "#!/bin/sh\necho dorv " + version + "\n", 0755),
      file("Dorv/bin/dorv-cmd", "#!/bin/sh\necho dorv-cmd " + version + "\n", 0755),
      file("Dorv/dorv-app-folder", "app.dorv.desktop\n"),
  };
}

}  // namespace dorv::update::testing
