/*
 * Decides whether an unpacked folder may pass for the expected release, answering with the first
 * mismatch it meets. check_release_folder reads the folder's marker, compares its identifier,
 * version and platform in that order, then holds the folder's content against the marker and ends
 * with check_program_for_this_machine on bin/dorv. The marker comes first because the content
 * check takes its list from it. The machine, class and byte order are constants of this build, so
 * a program is measured against the processor this code was compiled for.
 */
#include "update/release_check.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>

#include "base/handle.hpp"
#include "update/folder_manifest.hpp"
#include "update/manifest.hpp"

namespace dorv::update {
namespace {

#if defined(__x86_64__)
constexpr std::uint16_t this_machine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t this_machine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t this_machine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t this_machine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t this_machine = EM_RISCV;
#else
#error "the update channel does not know this processor's ELF machine"
#endif

constexpr unsigned char this_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char this_byte_order =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

}  // namespace

Result<void> check_program_for_this_machine(const std::filesystem::path& program) {
  // O_NOFOLLOW refuses a link in the last place of the path, and O_NONBLOCK keeps the open from
  // waiting for a writer when the name is a fifo.
  const FileDescriptor fd(::open(program.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fail("the update's program " + program.filename().string() + " cannot be read");
  // e_ident, e_type and e_machine: the first 20 bytes of both ELF classes.
  std::array<unsigned char, EI_NIDENT + 4> header{};
  struct stat info {};
  const bool regular = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode);
  const auto got = regular ? ::read(fd.get(), header.data(), header.size()) : -1;
  // A file that is not regular arrives here as -1 and one under 20 bytes as a short count, so the
  // magic is compared on a full header alone.
  if (got != static_cast<ssize_t>(header.size()) ||
      std::memcmp(header.data(), ELFMAG, SELFMAG) != 0) {
    return fail("the update's program is not an executable for this computer");
  }
  std::uint16_t machine = 0;
  // e_machine lies at 16 + 2 = 18. Its bytes are taken in this machine's order, which the EI_DATA
  // test below requires of the file too.
  std::memcpy(&machine, header.data() + EI_NIDENT + 2, sizeof machine);
  if (header[EI_CLASS] != this_class || header[EI_DATA] != this_byte_order ||
      machine != this_machine) {
    return fail("the update's program is built for another kind of computer");
  }
  return {};
}

Result<void> check_release_folder(const std::filesystem::path& folder,
                                  const ExpectedRelease& expected) {
  auto marker = read_folder_manifest(folder);
  if (!marker) return fail("the update archive's " + marker.error());
  if (marker->identifier != expected.identifier) {
    return fail("the update archive is an application folder of " + marker->identifier +
                ", not of " + expected.identifier);
  }
  auto version = parse_version(marker->version);
  if (!version || std::is_neq(compare(*version, expected.version))) {
    return fail("the update archive holds version " +
                (marker->version.empty() ? std::string("(none)") : marker->version) +
                ", not the release's " + expected.version.text());
  }
  // With 0.4.0 expected and 0.4.1 running, a marker of 0.4.0 passes the test above and is stopped
  // here.
  if (std::is_lteq(compare(*version, expected.running))) {
    return fail("the update archive holds version " + version->text() +
                ", which is not newer than the running " + expected.running.text());
  }
  const auto keys = platform_keys();
  if (std::find(keys.begin(), keys.end(), marker->platform) == keys.end()) {
    return fail("the update archive is for " +
                (marker->platform.empty() ? std::string("no platform") : marker->platform) +
                ", not for " + std::string(keys.back()));
  }
  if (auto only = holds_only_listed(folder, *marker); !only) {
    return fail("the update archive holds files its marker does not list");
  }
  return check_program_for_this_machine(folder / "bin" / "dorv");
}

}  // namespace dorv::update
