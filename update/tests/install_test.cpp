// Unpacking and installing update archives, hostile ones included, in a
// temporary folder standing for the place the application is installed.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "update/app_folder.hpp"
#include "update/folder_manifest.hpp"
#include "update/install.hpp"
#include "update/leftovers.hpp"
#include "update/root_owned.hpp"
#include "update/tests/archive_builder.hpp"
#include "update/unpack.hpp"

namespace dorv::update {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// A file that cannot be opened reads as the empty string instead of throwing, so a missing file
// shows up as a failed comparison.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every path below `root` with what it is: file content, "->target" for a
// link, "/" for a folder.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto name = fs::relative(entry.path(), root).string();
    // Links are asked about first because is_directory follows them: a link to a folder would
    // otherwise be recorded as "/" and its target lost.
    if (entry.is_symlink()) {
      out[name] = "->" + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      out[name] = "/";
    } else {
      out[name] = read(entry.path());
    }
  }
  return out;
}

Version version(std::string_view text) { return parse_version(text).value(); }

// A release of 0.4.2 offered to a running 0.4.1.
ExpectedRelease release_042() { return {"app.dorv.desktop", version("0.4.2"), version("0.4.1")}; }

// Uses lstat, so a link is not followed. The mask drops the file type but keeps the setuid, setgid
// and sticky bits, and a path that cannot be read gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("dorv-install-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short may have left a folder under the same name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "apps");
    place_ = root_ / "apps" / "Dorv";
    fs::create_directories(place_ / "bin");
    std::ofstream(place_ / "bin" / "dorv") << "old dorv";
    // The marker lists exactly what the two lines above created, so the installed folder starts
    // out without strays.
    std::ofstream(place_ / app_folder_marker) << marker("0.4.1", {"folder bin", "file bin/dorv"});
    // Set outright because create_directories is subject to the umask, while the install test
    // expects 0755 afterwards.
    fs::permissions(place_, fs::perms(0755));
    // Taken last, so that it covers the whole starting state.
    before_ = tree(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path place_;
  std::map<std::string, std::string> before_;
};

// A successful install brings over content, links and modes. The 0750 folder shows that the
// archive's mode is kept, and share/up shows that a link may climb with ".." as long as it ends
// inside the application folder: from share, "../bin/dorv" is bin/dorv.
TEST_F(Sandbox, InstallsTheNewFolderInOneSwap) {
  const auto entries = app_folder_entries(
      "0.4.2", {folder("Dorv/share/", 0750), file("Dorv/share/notes.txt", "hello"),
                symlink("Dorv/bin/dorv-latest", "dorv"), symlink("Dorv/share/up", "../bin/dorv")});

  const auto installed = install_archive(make_tar(entries), place_, release_042());
  ASSERT_TRUE(installed) << installed.error().text;

  EXPECT_EQ(read(place_ / "bin" / "dorv"), elf_program(test_machine, "dorv 0.4.2"));
  EXPECT_EQ(fs::read_symlink(place_ / "share" / "up"), "../bin/dorv");
  EXPECT_EQ(mode_of(place_ / "bin" / "dorv"), 0755);
  EXPECT_EQ(mode_of(place_ / "share"), 0750);
  // The installed folder keeps its mode (not the private 0700 of a fresh folder).
  EXPECT_EQ(mode_of(place_), 0755);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "apps"), fs::directory_iterator()), 1);
}

TEST_F(Sandbox, AFailedSwapChangesNothing) {
  // Takes the place of the real exchange and reports an errno value as that does. The archive is
  // valid, so the install gets as far as the swap, and the unpacked folder has to be cleared away
  // again for the trees to match.
  const auto cannot_exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  const auto installed = install_archive(make_tar(app_folder_entries("0.4.2")), place_,
                                         release_042(), cannot_exchange);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, "Failed to move the new app into place");
  EXPECT_EQ(tree(root_), before_);
}

TEST_F(Sandbox, HostileOrDamagedArchivesChangeNothing) {
  const std::string valid = make_tar(app_folder_entries("0.4.2"));
  // app_folder_entries gives the extra entries a line in the marker as well, so that being
  // unlisted is not what sets them apart.
  auto with = [](std::vector<TarEntry> extra) {
    return make_tar(app_folder_entries("0.4.2", std::move(extra)));
  };
  TarEntry hard = file("Dorv/bin/hard", "");
  hard.hard_link = "/etc/passwd";
  // Its target is a file of the same archive, which shows that a hard link is refused even when it
  // stays inside the folder.
  TarEntry hard_inside = file("Dorv/bin/hard", "");
  hard_inside.hard_link = "Dorv/bin/dorv";
  TarEntry device = file("Dorv/null", "");
  device.type = AE_IFCHR;
  TarEntry fifo = file("Dorv/pipe", "");
  fifo.type = AE_IFIFO;

  // Most entries add one bad thing to an otherwise valid release. In the link through another
  // link, share/up points to "..", which is Dorv. The text "share/up/.." seems to collapse to
  // share, but following up first leads to Dorv and the last ".." then leaves it, so a check on
  // the text alone would let it through.
  const std::map<std::string, std::string> cases = {
      {"path traversal", with({file("Dorv/../../escaped", "x")})},
      {"absolute path", with({file(root_.string() + "/escaped", "x")})},
      {"link out of the folder", with({symlink("Dorv/out", "../../..")})},
      {"absolute link", with({symlink("Dorv/out", root_.string())})},
      {"link out through another link",
       with({symlink("Dorv/share/up", ".."), symlink("Dorv/out", "share/up/..")})},
      {"write through an escaping link",
       with({symlink("Dorv/out", "../../"), file("Dorv/out/escaped", "x")})},
      {"write through a link inside", with({symlink("Dorv/lib", "bin"), file("Dorv/lib/x", "x")})},
      {"file over a link", with({symlink("Dorv/bin/x", "dorv"), file("Dorv/bin/x", "x")})},
      {"hard link outside", with({hard})},
      {"hard link inside", with({hard_inside})},
      {"device node", with({device})},
      {"fifo", with({fifo})},
      {"setuid bit", with({file("Dorv/bin/root", "x", 04755)})},
      {"setgid bit", with({file("Dorv/bin/group", "x", 02755)})},
      {"two top-level folders", with({file("Other/bin/dorv", "x")})},
      {"no application folder", make_tar({folder("Dorv/"), file("Dorv/readme", "x")})},
      {"plain tar", make_tar(app_folder_entries("0.4.2"), false)},
      {"truncated gzip", valid.substr(0, valid.size() / 2)},
      {"not an archive", "just some text that is no archive at all"},
      {"empty", ""},
  };
  // The cases share one sandbox, which works because each must leave it as it was. EXPECT rather
  // than ASSERT lets the remaining cases run after a failure.
  for (const auto& [name, archive] : cases) {
    const auto installed = install_archive(archive, place_, release_042());
    EXPECT_FALSE(installed) << name;
    EXPECT_EQ(tree(root_), before_) << name << ": " << (installed ? "" : installed.error().text);
  }
  // The snapshot covers root_ alone, so a file written one level above it has to be looked for
  // separately.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escaped"));
}

TEST_F(Sandbox, FoldersTheArchiveOnlyImpliesAreOpenToAll) {
  // No folder entries at all, as `tar` of single files writes them.
  const auto installed =
      install_archive(make_tar({file("Dorv/bin/dorv", elf_program(test_machine), 0755),
                                file("Dorv/lib/parts/data", "x"),
                                file("Dorv/dorv-app-folder",
                                     marker("0.4.2", {"file bin/dorv", "file lib/parts/data"}))}),
                      place_, release_042());
  ASSERT_TRUE(installed) << installed.error().text;
  // The archive carries no mode for these folders, so 0755 has to come from the unpacking.
  // lib/parts is two levels deep, which covers a folder implied by another implied one.
  EXPECT_EQ(mode_of(place_ / "bin"), 0755);
  EXPECT_EQ(mode_of(place_ / "lib"), 0755);
  EXPECT_EQ(mode_of(place_ / "lib" / "parts"), 0755);
}

TEST_F(Sandbox, AFolderHoldingWhatDorvDidNotInstallIsNotReplaced) {
  const std::string archive = make_tar(app_folder_entries("0.4.2"));
  // One stray lies at the top, one inside a listed folder and one has a dot name, so the search
  // has to go into bin and must not pass over hidden files.
  for (const auto* stray : {"notes.txt", "bin/other-program", ".hidden"}) {
    std::ofstream(place_ / stray) << "someone else's";
    // A fresh snapshot, since before_ does not contain the stray.
    const auto before = tree(root_);
    const auto installed = install_archive(archive, place_, release_042());
    ASSERT_FALSE(installed) << stray;
    EXPECT_NE(installed.error().text.find(std::string("holds ") + stray), std::string::npos)
        << installed.error().text;
    EXPECT_EQ(tree(root_), before) << stray;
    // Taken away again so that the next round's error can name its own stray.
    fs::remove(place_ / stray);
  }
  // A listed folder that is a link to another is not Dorv's either.
  fs::rename(place_ / "bin", root_ / "elsewhere");
  // Through the link, bin/dorv still resolves to a regular file, so looking at the listed paths by
  // following links would find nothing amiss.
  fs::create_directory_symlink(root_ / "elsewhere", place_ / "bin");
  EXPECT_FALSE(install_archive(archive, place_, release_042()));
  // What the link leads to must outlive the refused install.
  EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "dorv"));
}

TEST_F(Sandbox, TheOldFolderLosesOnlyWhatItsMarkerLists) {
  // Something lands in the old folder between the check and its removal.
  const auto exchange_then_add = [](const fs::path& a, const fs::path& b) {
    // The exchange comes first: until then a is the new folder, and afterwards the same name holds
    // the old one, so the file lands in the folder about to be removed. The result is passed on
    // unchanged, so the install sees a normal swap.
    const int error = exchange_folders(a, b);
    std::ofstream(a / "late-arrival") << "keep me";
    return error;
  };
  const auto installed = install_archive(make_tar(app_folder_entries("0.4.2")), place_,
                                         release_042(), exchange_then_add);
  ASSERT_TRUE(installed) << installed.error().text;
  // The old folder's name beside the application is not known here, so it is found as whatever is
  // not place_.
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(root_ / "apps")) {
    if (entry.path() != place_) beside.push_back(entry.path());
  }
  ASSERT_EQ(beside.size(), 1u);
  // The listed program, its bin folder and the marker are gone; the unlisted file alone keeps the
  // folder in being.
  EXPECT_EQ(tree(beside.front()),
            (std::map<std::string, std::string>{{"late-arrival", "keep me"}}));
}

TEST_F(Sandbox, TheArchiveMustProveWhatItIs) {
  const auto listed = std::vector<std::string>{"folder bin", "file bin/dorv"};
  // Builds the smallest folder these cases need, with the marker text and the program left open so
  // that a case can spoil either.
  const auto release = [&](const std::string& marker_text, const std::string& program) {
    return make_tar({folder("Dorv/"), folder("Dorv/bin/"), file("Dorv/bin/dorv", program, 0755),
                     file("Dorv/dorv-app-folder", marker_text)});
  };
  const auto program = elf_program(test_machine);
  const std::uint16_t other_machine = test_machine == EM_X86_64 ? EM_AARCH64 : EM_X86_64;
  std::string thirty_two_bit = program;
  // Changes the class byte and leaves the rest of the 64-bit header as it is, so the class alone
  // can cause the refusal.
  thirty_two_bit[EI_CLASS] = ELFCLASS32;
  // In these two the marker will agree with the expected version, so the check for equality passes
  // and the comparison with the running 0.4.1 has to refuse: 0.4.0 is older and 0.4.1 is the same.
  const ExpectedRelease older = {"app.dorv.desktop", version("0.4.0"), version("0.4.1")};
  const ExpectedRelease same = {"app.dorv.desktop", version("0.4.1"), version("0.4.1")};
  // Each case holds a name, the archive, the expected release and a piece of the error text. The
  // text ties a refusal to its own reason; without it, a case stopped by some earlier check would
  // still count as passed.
  const std::vector<std::tuple<std::string, std::string, ExpectedRelease, std::string>> cases = {
      {"another version", release(marker("0.4.3", listed), program), release_042(), "0.4.3"},
      {"no version", release("app.dorv.desktop\nfile bin/dorv\n", program), release_042(),
       "(none)"},
      {"another platform", release(marker("0.4.2", listed, "linux-riscv64"), program),
       release_042(), "linux-riscv64"},
      {"another identifier",
       release(marker("0.4.2", listed, "linux-x86_64", "org.other.app"), program), release_042(),
       "org.other.app"},
      {"an older release", release(marker("0.4.0", listed), program), older, "not newer"},
      {"the running release", release(marker("0.4.1", listed), program), same, "not newer"},
      {"a program for another machine",
       release(marker("0.4.2", listed), elf_program(other_machine)), release_042(),
       "another kind of computer"},
      {"a 32-bit program", release(marker("0.4.2", listed), thirty_two_bit), release_042(),
       "another kind of computer"},
      {"a script", release(marker("0.4.2", listed), "#!/bin/sh\necho hi\n"), release_042(),
       "not an executable"},
      {"a file its marker does not list",
       make_tar({folder("Dorv/"), folder("Dorv/bin/"), file("Dorv/bin/dorv", program, 0755),
                 file("Dorv/extra", "x"), file("Dorv/dorv-app-folder", marker("0.4.2", listed))}),
       release_042(), "does not list"},
  };
  for (const auto& [name, archive, expected, why] : cases) {
    const auto installed = install_archive(archive, place_, expected);
    ASSERT_FALSE(installed) << name;
    EXPECT_NE(installed.error().text.find(why), std::string::npos)
        << name << ": " << installed.error().text;
    EXPECT_EQ(tree(root_), before_) << name;
  }
}

TEST(FolderManifest, ListsWhatItsReleaseInstalled) {
  // The unknown "later-key" line must not make the parse fail, so a marker may carry keys this
  // parser does not know.
  const auto manifest = parse_folder_manifest(
      "app.dorv.desktop\nversion 0.4.2\nplatform linux-x86_64\n"
      "file bin/dorv\nfile share/doc/notes\nlater-key something\n");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "0.4.2");
  // No folder line is given: bin, share and share/doc count as listed because listed files lie
  // below them, and the marker counts without naming itself.
  for (const auto* listed : {"dorv-app-folder", "bin", "bin/dorv", "share", "share/doc"}) {
    EXPECT_TRUE(manifest->lists(listed)) << listed;
  }
  // "sha" and "bi" are bare beginnings of listed paths, so a parent has to match up to a slash and
  // not merely as a prefix.
  for (const auto* unlisted : {"bin/dorv-cmd", "sha", "share/doc/other", "bi"}) {
    EXPECT_FALSE(manifest->lists(unlisted)) << unlisted;
  }
  // An earlier release's marker: the identifier alone, for the two programs.
  const auto earlier = parse_folder_manifest("app.dorv.desktop\n");
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->files, (std::set<std::string, std::less<>>{"bin/dorv", "bin/dorv-cmd"}));
  // Empty text lacks an identifier; the others hold a path with "..", a leading slash, an empty
  // part or a "." part. Such paths are refused at parsing, before they can steer a removal.
  for (const auto* bad : {"", "app.dorv.desktop\nfile ../x\n", "app.dorv.desktop\nfile /etc/x\n",
                          "app.dorv.desktop\nfolder a//b\n", "app.dorv.desktop\nfile a/./b\n"}) {
    EXPECT_FALSE(parse_folder_manifest(bad)) << bad;
  }
}

TEST_F(Sandbox, LeftoversWithDorvsMarkerAreSweptAtStart) {
  // Makes a folder beside the application under the name pattern the sweep looks for. An empty
  // marker_text leaves the marker out altogether.
  const auto leftover = [&](const std::string& name, const std::string& marker_text) {
    const auto path = root_ / "apps" / (".Dorv.update-" + name);
    fs::create_directories(path / "bin");
    std::ofstream(path / "bin" / "dorv") << "x";
    if (!marker_text.empty()) std::ofstream(path / app_folder_marker) << marker_text;
    return path;
  };
  const auto listed = std::vector<std::string>{"file bin/dorv"};
  const auto old_release = leftover("old", marker("0.4.0", listed));
  const auto earlier_marker = leftover("earlier", "app.dorv.desktop\n");
  // Its version is above the running 0.4.1, so it may be an install still under way and must stay
  // while it is fresh.
  const auto in_progress = leftover("new", marker("0.4.2", listed));
  const auto unmarked = leftover("unmarked", "");
  const auto foreign = leftover("foreign", marker("0.4.0", listed, "linux-x86_64", "org.other"));
  std::ofstream(old_release / "not-ours") << "x";
  std::ostringstream log;
  // The time is handed to the sweep, which lets the second call below pretend a day has passed
  // without touching the folders' own times.
  const auto now = std::chrono::system_clock::now();
  sweep_update_leftovers(place_, "app.dorv.desktop", version("0.4.1"), now, log);
  // Only what its marker lists goes: what else is there stays, and is logged.
  EXPECT_EQ(tree(old_release), (std::map<std::string, std::string>{{"not-ours", "x"}}));
  EXPECT_NE(log.str().find(old_release.string()), std::string::npos) << log.str();
  EXPECT_FALSE(fs::exists(earlier_marker));
  // These three stay for different reasons: the first is newer than the running version and fresh,
  // the second has no marker, and the third names another application.
  EXPECT_TRUE(fs::exists(in_progress / "bin" / "dorv"));
  EXPECT_TRUE(fs::exists(unmarked / "bin" / "dorv"));
  EXPECT_TRUE(fs::exists(foreign / "bin" / "dorv"));
  // A day later, a half-made new folder is a crash's leftover.
  sweep_update_leftovers(place_, "app.dorv.desktop", version("0.4.1"), now + std::chrono::hours(25),
                         log);
  // 25 hours are more than the day of grace. The unmarked and foreign folders below stay even so,
  // since age does not make them Dorv's.
  EXPECT_FALSE(fs::exists(in_progress));
  EXPECT_TRUE(fs::exists(unmarked / "bin" / "dorv"));
  EXPECT_TRUE(fs::exists(foreign / "bin" / "dorv"));
  EXPECT_TRUE(fs::exists(place_ / "bin" / "dorv"));
}

// Needs root (to hand files to another user) and a build folder whose
// parents only root may change.
TEST(RootOwned, OnlyAFolderRootAloneCanChangeQualifies) {
  const char* build = std::getenv("DORV_BINARY_DIR");
  if (::geteuid() != 0 || build == nullptr) GTEST_SKIP() << "needs root and a build folder";
  // canonical resolves links in the build path, which the check would refuse. The extra folder
  // level gives the test a parent whose mode it can change without touching the build folder
  // itself.
  const fs::path place =
      fs::canonical(build) / ("root-owned-" + std::to_string(::getpid())) / "Dorv";
  fs::create_directories(place / "bin");
  std::ofstream(place / "bin" / "dorv-cmd") << "x";
  // Sets the modes outright so that the umask cannot leave a group write bit behind.
  for (const auto& p : {place.parent_path(), place, place / "bin", place / "bin" / "dorv-cmd"}) {
    fs::permissions(p, fs::perms(0755));
  }
  // The untouched folder must pass first, or the refusals below would prove nothing. When a parent
  // outside the test's control breaks the rule, the test is skipped instead of failed.
  if (auto owned = check_root_owned(place); !owned) {
    fs::remove_all(place.parent_path());
    GTEST_SKIP() << "the build folder's parents are not root's alone: " << owned.error();
  }
  // Hands back the error so that a caller can look for the path it names, or an empty string if
  // the folder was wrongly accepted.
  const auto refused = [&](const char* what) {
    const auto owned = check_root_owned(place);
    EXPECT_FALSE(owned) << what;
    return owned ? std::string() : owned.error();
  };
  ASSERT_EQ(::chown((place / "bin" / "dorv-cmd").c_str(), 65534, 65534), 0);
  EXPECT_NE(refused("a program of another user").find("bin/dorv-cmd"), std::string::npos);
  // Each change is undone before the next, so a refusal can be put down to one cause.
  ASSERT_EQ(::chown((place / "bin" / "dorv-cmd").c_str(), 0, 0), 0);
  // 0775 adds the group write bit on a folder above place, although the owner is still root.
  fs::permissions(place.parent_path(), fs::perms(0775));
  refused("a parent its group may change");
  fs::permissions(place.parent_path(), fs::perms(0755));
  ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
  refused("a folder of another user");
  fs::remove_all(place.parent_path());
}

TEST_F(Sandbox, UnpackRefusesOversizedContent) {
  const auto target = root_ / "target";
  fs::create_directory(target);
  auto entries = app_folder_entries("0.4.2");
  // Equal bytes compress to very little, so the archive's size says nothing about this file. Its
  // 4096 bytes exceed both limits, while the archive's six entries stay below them.
  entries.push_back(file("Dorv/big", std::string(4096, 'z')));
  const auto unpacked = unpack_archive(make_tar(entries), target, UnpackLimits{1024, 100});
  ASSERT_FALSE(unpacked);
  EXPECT_NE(unpacked.error().find("too large"), std::string::npos) << unpacked.error();
}

TEST_F(Sandbox, FindsTheApplicationFolderByItsMarker) {
  EXPECT_EQ(app_folder_of(place_ / "bin" / "dorv"), place_);
  fs::remove(place_ / app_folder_marker);
  EXPECT_EQ(app_folder_of(place_ / "bin" / "dorv"), std::nullopt);
  // A folder bearing the marker's name does not count as a marker.
  fs::create_directory(place_ / app_folder_marker);
  EXPECT_EQ(app_folder_of(place_ / "bin" / "dorv"), std::nullopt);
  EXPECT_EQ(app_folder_of("/usr/bin/dorv"), std::nullopt);
}

}  // namespace
}  // namespace dorv::update
