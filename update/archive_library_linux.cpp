// libarchive loaded by its soname, on first use.

#include "update/archive_library.hpp"

#include "platform/loaded_library.hpp"

namespace dorv::update {

const Result<ArchiveCalls>& archive_library() {
  // The static is initialised by the first call alone: if several threads arrive together, one
  // runs the load and the others wait for it. A failed load is kept just like a successful one, so
  // no later call tries again.
  static const Result<ArchiveCalls> loaded = load_library<ArchiveCalls>(
      "libarchive.so.13", "the archive library", [](ArchiveCalls& calls, const auto& find) {
        // Each string must name the function whose type its field has in ArchiveCalls; the
        // compiler cannot compare the two, so a wrong name would still compile.
        find(calls.read_new, "archive_read_new");
        find(calls.read_free, "archive_read_free");
        find(calls.read_support_filter_gzip, "archive_read_support_filter_gzip");
        find(calls.read_support_format_tar, "archive_read_support_format_tar");
        find(calls.read_open_memory, "archive_read_open_memory");
        find(calls.filter_code, "archive_filter_code");
        find(calls.read_next_header, "archive_read_next_header");
        find(calls.read_data_block, "archive_read_data_block");
        find(calls.error_string, "archive_error_string");
        find(calls.entry_pathname, "archive_entry_pathname");
        find(calls.entry_hardlink, "archive_entry_hardlink");
        find(calls.entry_symlink, "archive_entry_symlink");
        find(calls.entry_mode, "archive_entry_mode");
        find(calls.entry_filetype, "archive_entry_filetype");
        find(calls.entry_size, "archive_entry_size");
      });
  return loaded;
}

}  // namespace dorv::update
