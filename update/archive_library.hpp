#pragma once

// The archive library's calls the update unpacker makes, loaded on first
// use: most runs never unpack an update, and the library (with its XML and
// Unicode libraries) is a good part of a short run's start otherwise.
// Implemented once per platform (archive_library_linux.cpp on Linux).

#include <archive.h>
#include <archive_entry.h>

#include "base/result.hpp"

namespace dorv::update {

struct ArchiveCalls {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_filter_gzip) read_support_filter_gzip;
  decltype(&archive_read_support_format_tar) read_support_format_tar;
  decltype(&archive_read_open_memory) read_open_memory;
  decltype(&archive_filter_code) filter_code;
  decltype(&archive_read_next_header) read_next_header;
  decltype(&archive_read_data_block) read_data_block;
  decltype(&archive_error_string) error_string;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_hardlink) entry_hardlink;
  decltype(&archive_entry_symlink) entry_symlink;
  decltype(&archive_entry_mode) entry_mode;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_size) entry_size;
};

// Loads the library once; later calls give the same result. Fails with
// "the archive library could not be loaded: {reason}".
[[nodiscard]] const Result<ArchiveCalls>& archive_library();

}  // namespace dorv::update
