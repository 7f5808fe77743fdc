#pragma once

// Builds small tar archives in memory for the update tests, including the
// hostile kinds a release host should never serve.

#include <elf.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "base/handle.hpp"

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
  const Handle<archive*, archive_write_free> owned_writer(archive_write_new());
  archive* writer = owned_writer.get();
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
    const Handle<archive_entry*, archive_entry_free> owned_entry(archive_entry_new());
    archive_entry* entry = owned_entry.get();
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
  }
  archive_write_close(writer);
  return out;
}

#if defined(__x86_64__)
inline constexpr std::uint16_t test_machine = EM_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint16_t test_machine = EM_AARCH64;
#endif

// The start of a 64-bit little-endian ELF executable for `machine`, then
// `rest`: all the update looks at of a program.
inline std::string elf_program(std::uint16_t machine, const std::string& rest = "") {
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_machine = machine;
  header.e_version = EV_CURRENT;
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) + rest;
}

// A marker for a release; `lines` are its "file PATH" and "folder PATH" lines.
inline std::string marker(const std::string& version, const std::vector<std::string>& lines,
                          const std::string& platform = "linux-x86_64",
                          const std::string& identifier = "app.dorv.desktop") {
  std::string out = identifier + "\nversion " + version + "\nplatform " + platform + "\n";
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// A whole application folder as a release would ship it; `extra` files are
// listed in its marker too.
inline std::vector<TarEntry> app_folder_entries(const std::string& version,
                                                std::vector<TarEntry> extra = {}) {
  std::vector<std::string> listed = {"folder bin", "file bin/dorv", "file bin/dorv-cmd"};
  for (const auto& e : extra) {
    auto path = e.path.substr(e.path.find('/') + 1);
    if (path.ends_with('/')) path.pop_back();
    listed.push_back((e.type == AE_IFDIR ? "folder " : "file ") + path);
  }
  std::vector<TarEntry> entries = {
      folder("Dorv/"),
      folder("Dorv/bin/"),
      file("Dorv/bin/dorv", elf_program(test_machine, "dorv " + version), 0755),
      file("Dorv/bin/dorv-cmd", "#!/bin/sh\necho dorv-cmd " + version + "\n", 0755),
      file("Dorv/dorv-app-folder", marker(version, listed)),
  };
  for (auto& e : extra) entries.push_back(std::move(e));
  return entries;
}

}  // namespace dorv::update::testing
