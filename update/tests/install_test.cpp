// Unpacking and installing update archives, hostile ones included, in a
// temporary folder standing for the place the application is installed.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "update/app_folder.hpp"
#include "update/install.hpp"
#include "update/tests/archive_builder.hpp"
#include "update/unpack.hpp"

namespace dorv::update {
namespace {

namespace fs = std::filesystem;
using namespace testing;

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
    fs::remove_all(root_);
    fs::create_directories(root_ / "apps");
    place_ = root_ / "apps" / "Dorv";
    fs::create_directories(place_ / "bin");
    std::ofstream(place_ / "bin" / "dorv") << "old dorv";
    std::ofstream(place_ / app_folder_marker) << "app.dorv.desktop\n";
    fs::permissions(place_, fs::perms(0755));
    before_ = tree(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  fs::path place_;
  std::map<std::string, std::string> before_;
};

TEST_F(Sandbox, InstallsTheNewFolderInOneSwap) {
  auto entries = app_folder_entries("0.4.2");
  entries.push_back(folder("Dorv/share/", 0750));
  entries.push_back(file("Dorv/share/notes.txt", "hello"));
  entries.push_back(symlink("Dorv/bin/dorv-latest", "dorv"));
  entries.push_back(symlink("Dorv/share/up", "../bin/dorv"));

  const auto installed = install_archive(make_tar(entries), place_);
  ASSERT_TRUE(installed) << installed.error().text;

  EXPECT_EQ(read(place_ / "bin" / "dorv"), "#!/bin/sh\necho dorv 0.4.2\n");
  EXPECT_EQ(fs::read_symlink(place_ / "share" / "up"), "../bin/dorv");
  EXPECT_EQ(mode_of(place_ / "bin" / "dorv"), 0755);
  EXPECT_EQ(mode_of(place_ / "share"), 0750);
  // The installed folder keeps its mode (not the private 0700 of a fresh folder).
  EXPECT_EQ(mode_of(place_), 0755);
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "apps"), fs::directory_iterator()), 1);
}

TEST_F(Sandbox, AFailedSwapChangesNothing) {
  const auto cannot_exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  const auto installed =
      install_archive(make_tar(app_folder_entries("0.4.2")), place_, cannot_exchange);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, "Failed to move the new app into place");
  EXPECT_EQ(tree(root_), before_);
}

TEST_F(Sandbox, HostileOrDamagedArchivesChangeNothing) {
  const std::string valid = make_tar(app_folder_entries("0.4.2"));
  auto with = [](std::vector<TarEntry> extra) {
    auto entries = app_folder_entries("0.4.2");
    for (auto& e : extra) entries.push_back(std::move(e));
    return make_tar(entries);
  };
  TarEntry hard = file("Dorv/bin/hard", "");
  hard.hard_link = "/etc/passwd";
  TarEntry hard_inside = file("Dorv/bin/hard", "");
  hard_inside.hard_link = "Dorv/bin/dorv";
  TarEntry device = file("Dorv/null", "");
  device.type = AE_IFCHR;
  TarEntry fifo = file("Dorv/pipe", "");
  fifo.type = AE_IFIFO;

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
  for (const auto& [name, archive] : cases) {
    const auto installed = install_archive(archive, place_);
    EXPECT_FALSE(installed) << name;
    EXPECT_EQ(tree(root_), before_) << name << ": " << (installed ? "" : installed.error().text);
  }
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escaped"));
}

TEST_F(Sandbox, UnpackRefusesOversizedContent) {
  const auto target = root_ / "target";
  fs::create_directory(target);
  auto entries = app_folder_entries("0.4.2");
  entries.push_back(file("Dorv/big", std::string(4096, 'z')));
  const auto unpacked = unpack_archive(make_tar(entries), target, UnpackLimits{1024, 100});
  ASSERT_FALSE(unpacked);
  EXPECT_NE(unpacked.error().find("too large"), std::string::npos) << unpacked.error();
}

TEST_F(Sandbox, FindsTheApplicationFolderByItsMarker) {
  EXPECT_EQ(app_folder_of(place_ / "bin" / "dorv"), place_);
  fs::remove(place_ / app_folder_marker);
  EXPECT_EQ(app_folder_of(place_ / "bin" / "dorv"), std::nullopt);
  fs::create_directory(place_ / app_folder_marker);
  EXPECT_EQ(app_folder_of(place_ / "bin" / "dorv"), std::nullopt);
  EXPECT_EQ(app_folder_of("/usr/bin/dorv"), std::nullopt);
}

}  // namespace
}  // namespace dorv::update
