// The update unpacker on archives whose entries the fuzzer names: folders,
// files, symbolic links with their targets, hard links and FIFOs, under any
// path. Each archive is unpacked into a fresh folder inside a sandbox; nothing
// may appear in the sandbox beside that folder, and every symbolic link left
// in it must resolve inside it.

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "update/tests/archive_builder.hpp"
#include "update/unpack.hpp"

namespace fs = std::filesystem;
namespace testing = dorv::update::testing;

namespace {

fs::path make_sandbox() {
  std::string name = (fs::temp_directory_path() / "dorv-fuzz-tar-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr) std::abort();
  return fs::path(name);
}

[[noreturn]] void broken(const char* check, const fs::path& path) {
  std::fprintf(stderr, "%s: %s\n", check, path.c_str());
  std::abort();
}

// Where a path leads once every link in it is followed, as far as it exists.
bool resolves_inside(const fs::path& link, const fs::path& root) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(link, ec);
  if (ec) return true;  // a loop of links leads nowhere
  const auto [root_end, ignored] =
      std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  return root_end == root.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<testing::TarEntry> entries;
  const bool one_top = input.ConsumeBool();
  while (input.remaining_bytes() > 0 && entries.size() < 16) {
    std::string path = input.ConsumeRandomLengthString(48);
    if (one_top) path = "Dorv/" + path;
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0: entries.push_back(testing::folder(path)); break;
      case 1:
      case 2:
        entries.push_back(testing::file(path, input.ConsumeRandomLengthString(16),
                                        input.ConsumeIntegral<mode_t>() & 07777));
        break;
      case 3: entries.push_back(testing::symlink(path, input.ConsumeRandomLengthString(48))); break;
      case 4: {
        testing::TarEntry hard = testing::file(path, "");
        hard.hard_link = input.ConsumeRandomLengthString(48);
        entries.push_back(hard);
        break;
      }
      default: {
        testing::TarEntry fifo = testing::file(path, "");
        fifo.type = AE_IFIFO;
        entries.push_back(fifo);
        break;
      }
    }
  }
  const std::string archive = testing::make_tar(entries);

  const fs::path sandbox = make_sandbox();
  const fs::path target = sandbox / "target";
  fs::create_directory(target);
  (void)dorv::update::unpack_archive(archive, target);

  for (const auto& beside : fs::directory_iterator(sandbox)) {
    if (beside.path() != target) broken("written outside the folder", beside.path());
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_symlink() && !resolves_inside(it->path(), target)) {
      broken("a link resolves outside the folder", it->path());
    }
    // Unpacked folders may lack the owner's rights; give them back for the clean-up.
    if (!it->is_symlink() && it->is_directory()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::remove_all(sandbox);
  return 0;
}
