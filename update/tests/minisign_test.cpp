// Signatures made by Debian's minisign with keys generated for the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sodium.h>

#include "update/minisign.hpp"

namespace dorv::update {
namespace {

namespace fs = std::filesystem;

// Binary mode and a copy of the whole buffer keep the bytes unchanged, which matters because the
// signature covers them exactly.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string base64(std::string_view bytes) {
  // The length macro counts the closing NUL that sodium writes: three bytes need four characters
  // plus one, so five. The resize below cuts that NUL off again, as it would not be part of the
  // base64 text.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Keeps one scratch folder with two key pairs and one archive for the whole suite, since making
// keys for each test would only repeat work. Tests call sign, which runs the minisign program,
// then pass the texts to verify_update in base64, the form the updater receives. The minisign
// program has to be on the path.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("dorv-minisign-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const auto* name : {"release", "other"}) {
      // -G makes a key pair and -W leaves the secret key without a password, so that signing later
      // does not stop to ask for one.
      const auto command = "minisign -G -W -p " + (dir_ / (std::string(name) + ".pub")).string() +
                           " -s " + (dir_ / (std::string(name) + ".key")).string() + " >/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::ofstream(dir_ / "archive.tar.gz", std::ios::binary) << "the archive's bytes";
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Signs the archive; `options` adds minisign flags (-l for legacy).
  static std::string sign(const std::string& key, const std::string& trusted_comment,
                          const std::string& options = "") {
    const auto sig = dir_ / "archive.tar.gz.minisig";
    // The signature file has one name for all tests. Removing the old one means a failed run
    // cannot hand back the signature of an earlier call.
    fs::remove(sig);
    // The comment stands in single quotes for the shell: tabs pass through unchanged, but a single
    // quote inside it would end the argument early.
    const auto command = "minisign -S " + options + " -s " + (dir_ / (key + ".key")).string() +
                         " -t '" + trusted_comment + "' -m " + (dir_ / "archive.tar.gz").string() +
                         " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read(sig);
  }
  static std::string pubkey(const std::string& name) { return read(dir_ / (name + ".pub")); }
  static std::string archive() { return read(dir_ / "archive.tar.gz"); }

  static inline fs::path dir_;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (const auto* options : {"", "-l"}) {
    // This comment names no version, so the release version given to verify_update has nothing to
    // disagree with.
    const auto signature = sign("release", "timestamp:1765835400\tfile:archive.tar.gz", options);
    EXPECT_TRUE(verify_update(base64(pubkey("release")), base64(signature), archive(), "0.4.2"))
        << options;
  }
}

TEST_F(Minisign, RefusesAnotherKeyAndOtherBytes) {
  // The archive is unchanged and the signature well formed; only the key differs. The error has to
  // say so, rather than report a damaged archive.
  const auto other =
      verify_update(base64(pubkey("release")), base64(sign("other", "c")), archive(), "0.4.2");
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("another key"), std::string::npos) << other.error();

  for (const auto* options : {"", "-l"}) {
    // One byte is added after signing. Both signature kinds have to notice it, the one over the
    // file's hash and the one over the file itself.
    const auto changed = verify_update(
        base64(pubkey("release")), base64(sign("release", "c", options)), archive() + "!", "0.4.2");
    ASSERT_FALSE(changed);
    EXPECT_NE(changed.error().find("does not match the archive"), std::string::npos);
  }
}

TEST_F(Minisign, RefusesASwappedTrustedComment) {
  auto signature = sign("release", "version:0.4.2");
  const auto at = signature.find("version:0.4.2");
  // Both texts are 13 characters long. The release asked for below is also 0.4.3, so the version
  // comparison would agree with the altered comment, and the signature over the comment is what
  // has to refuse it.
  signature.replace(at, 13, "version:0.4.3");
  const auto swapped =
      verify_update(base64(pubkey("release")), base64(signature), archive(), "0.4.3");
  ASSERT_FALSE(swapped);
  EXPECT_NE(swapped.error().find("trusted comment"), std::string::npos) << swapped.error();
}

TEST_F(Minisign, SignedVersionMustMatchTheRelease) {
  struct Case {
    const char* comment;
    const char* release;
    bool accepted;
  };
  // A leading "v" is ignored on either side, and the first version field counts when there are
  // two. A comment without such a field is accepted. Equal texts match even when they are no
  // semantic version, as with "nightly". Build metadata does count here, although it is ignored
  // when versions are ordered.
  for (const auto& c : std::initializer_list<Case>{
           {"version:0.4.3", "0.4.2", false},
           {"version:v0.4.2", "0.4.2", true},
           {"version:0.4.2", "v0.4.2", true},
           {"timestamp:1\tversion:0.4.2\tversion:0.4.3", "0.4.2", true},
           {"timestamp:1\tfile:dorv.tar.gz", "0.4.2", true},
           {"version:nightly", "nightly", true},
           {"version:0.4.2+build.1", "0.4.2", false},
       }) {
    const auto outcome = verify_update(base64(pubkey("release")),
                                       base64(sign("release", c.comment)), archive(), c.release);
    EXPECT_EQ(bool(outcome), c.accepted) << c.comment << " for " << c.release;
  }
}

TEST_F(Minisign, RefusesTextsThatAreNotKeysOrSignatures) {
  const auto key = base64(pubkey("release"));
  const auto good = base64(sign("release", "c"));
  EXPECT_FALSE(verify_update(key, "not base64!", archive(), "0.4.2"));
  // The outer base64 is sound here and in the next case; the inner line is at fault, as four
  // characters carry at most three bytes, far too few for a signature or a key.
  EXPECT_FALSE(verify_update(key, base64("untrusted comment: x\nAAAA\n"), archive(), "0.4.2"));
  EXPECT_FALSE(verify_update(base64("untrusted comment: x\nRWQ=\n"), good, archive(), "0.4.2"));
  EXPECT_FALSE(verify_update("", good, archive(), "0.4.2"));
}

}  // namespace
}  // namespace dorv::update
