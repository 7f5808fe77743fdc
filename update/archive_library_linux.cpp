// libarchive loaded by its soname, on first use.

#include <dlfcn.h>

#include <string>
#include <type_traits>

#include "update/archive_library.hpp"

namespace dorv::update {

const Result<ArchiveCalls>& archive_library() {
  static const Result<ArchiveCalls> loaded = []() -> Result<ArchiveCalls> {
    constexpr const char* soname = "libarchive.so.13";
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      return fail(std::string("the archive library could not be loaded: ") +
                  (reason != nullptr ? reason : soname));
    }
    ArchiveCalls calls{};
    bool complete = true;
    const auto find = [&](auto& call, const char* name) {
      call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(dlsym(library, name));
      complete = complete && call != nullptr;
    };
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
    // Kept loaded for the life of the process.
    if (!complete) {
      return fail(std::string("the archive library could not be loaded: ") + soname +
                  " lacks a call Dorv uses");
    }
    return calls;
  }();
  return loaded;
}

}  // namespace dorv::update
