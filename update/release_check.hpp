#pragma once

// What an unpacked update must prove before it takes the application
// folder's place: that it is this application's folder, of the release the
// signed manifest named, newer than the running one, for this platform, and
// that its program runs on this machine.

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "update/version.hpp"

namespace dorv::update {

struct ExpectedRelease {
  std::string identifier;  // the application identifier
  Version version;         // the release manifest's version
  Version running;         // the version of the program that installs it
};

// Checks the unpacked folder `folder`: its marker names the identifier, the
// version and one of this build's platform keys, it holds only what its
// marker lists, and bin/dorv is an ELF executable of this machine's class,
// byte order and processor.
[[nodiscard]] Result<void> check_release_folder(const std::filesystem::path& folder,
                                                const ExpectedRelease& expected);

// The ELF check alone, on one file.
[[nodiscard]] Result<void> check_program_for_this_machine(const std::filesystem::path& program);

}  // namespace dorv::update
