/*
 * Checks how the store is written, read and changed, from its bytes on disk up to the
 * application's commands. The StoreFile tests call the writer and parser directly and compare
 * exact text in both directions. The StoreCommandTest cases dispatch named commands with JSON
 * arguments through the command table, then compare the answer, the file in the configuration
 * directory and the calls recorded by an in-memory vault. The last groups run changes from several
 * processes and threads at once and hold the file lock from outside. Steps within a test often
 * build on the file and vault left by earlier steps, so their order matters.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/handle.hpp"
#include "app/bridge.hpp"
#include "store/store.hpp"
#include "store/store_changes.hpp"
#include "store/store_file.hpp"
#include "store/tests/store_file_cases.hpp"
#include "store/tests/store_fixture.hpp"
#include "tests/support/test_vault.hpp"

namespace dorv::store {
namespace {

using testing::ConfigDirTest;
using MemoryVault = dorv::testing::TestVault;

// The compact form that commands answer with; the file itself holds the same store indented.
constexpr std::string_view empty_answer = R"({"instances":[],"selectedId":null})";

// The store commands through the application's real command table.
class StoreCommandTest : public ConfigDirTest {
 protected:
  Runtime runtime{1};
  QueueLoop loop;
  MemoryVault vault;
  app::App app{runtime, loop, vault};
  app::CommandTable table = app::application_commands();

  // Dispatches one command and pumps the loop until its callback has filled `answer`. The callback
  // captures that local by reference, so this must not return before the callback has run. `args`
  // has to be valid JSON, because the parse result is dereferenced unchecked.
  app::Answer call(std::string_view name, std::string_view args = "{}") {
    std::optional<app::Answer> answer;
    table.dispatch(app, name, *parse_json(args), [&](app::Answer a) { answer = std::move(a); });
    loop.run_until([&] { return answer.has_value(); });  // from the serial worker
    return *answer;
  }
  // For calls that must succeed. A failure is recorded without ending the test, and the empty
  // string returned then makes the caller's comparison fail as well. The streamed message is
  // evaluated only on failure, so `error()` is not asked of a good answer.
  std::string ok(std::string_view name, std::string_view args = "{}") {
    auto answer = call(name, args);
    EXPECT_TRUE(answer.has_value()) << name << " " << args << ": " << answer.error();
    return answer ? answer->text : "";
  }
};

TEST(StoreFile, BytesAreIndentedWithTwoSpacesAndNoFinalLineBreak) {
  struct Case {
    Store store;
    std::string_view bytes;
  };
  const Case cases[] = {
      {Store{}, "{\n  \"instances\": [],\n  \"selectedId\": null\n}"},
      {Store{{Instance{"1f0c", "Zoë \"prod\" \\ 📦\n\t\x01\x7f", "https://box.example/dorv.json",
                       "selfHosted", true},
              Instance{"h-2", "", "", "hosted", false}},
             "1f0c"},
       R"({
  "instances": [
    {
      "id": "1f0c",
      "name": "Zoë \"prod\" \\ 📦\n\t\u0001)"
       "\x7f"
       R"(",
      "url": "https://box.example/dorv.json",
      "kind": "selfHosted",
      "hasToken": true
    },
    {
      "id": "h-2",
      "name": "",
      "url": "",
      "kind": "hosted",
      "hasToken": false
    }
  ],
  "selectedId": "1f0c"
})"},
  };
  for (const auto& c : cases) {
    auto text = store_file_text(c.store);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, c.bytes);
    // Reading the text back must give an equal store, so neither the escapes nor an absent
    // selection may lose anything on the way.
    auto back = parse_store(*text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, c.store);
  }
  // Text that is not UTF-8 cannot be written as JSON.
  auto bad = store_file_text(Store{{Instance{"x", "\xff", "", "selfHosted", false}}, {}});
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(bad.error().find("invalid UTF-8"), std::string::npos) << bad.error();
}

// The file's bytes as the store has always written them (kept in
// store/tests/store_files), both ways: written from the store, and read back.
TEST(StoreFile, FilesKeepTheirBytes) {
  const char* source = std::getenv("DORV_SOURCE_DIR");
  // Stops here when the variable is unset, since a path must not be built from a null pointer.
  ASSERT_NE(source, nullptr);
  const std::filesystem::path folder = std::filesystem::path(source) / "store/tests/store_files";
  for (const auto& c : testing::store_file_cases()) {
    std::ifstream in(folder / (c.name + ".json"), std::ios::binary);
    ASSERT_TRUE(in) << c.name;
    // Takes the whole stream byte for byte; the empty braces stand for the end-of-stream iterator.
    const std::string kept{std::istreambuf_iterator<char>(in), {}};
    auto text = store_file_text(c.store);
    ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error();
    EXPECT_EQ(*text, kept) << c.name;
    EXPECT_EQ(parse_store(kept), c.store) << c.name;
    // The compact answer goes through the same parser, so both written forms must carry the same
    // store.
    EXPECT_EQ(parse_store(store_answer_text(c.store)), c.store) << c.name;
  }
  // Text that is not UTF-8 is refused, never written replaced.
  for (const char* bad : {"\xff", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "a\xE2\x82",
                          "\xF4\x90\x80\x80", "\xE0\x9F\xBF", "\x80"}) {
    // The samples cover the separate ways to break UTF-8: a byte that never occurs (FF), overlong
    // forms (C0 80 and E0 9F BF), a surrogate (ED A0 80), values above U+10FFFF (F5 80 80 80 and
    // F4 90 80 80), a sequence cut short (E2 82) and a lone continuation byte (80). The valid "ok
    // " in front means the check has to go past the start of the string.
    const Store store{{Instance{"x", std::string("ok ") + bad, "", "selfHosted", false}}, {}};
    auto refused = store_file_text(store);
    ASSERT_FALSE(refused.has_value()) << bad;
    EXPECT_NE(refused.error().find("UTF-8"), std::string::npos) << refused.error();
  }
}

// Both forms are written without the JSON library's value; the bytes are
// still the library's own, escapes included.
TEST(StoreFile, WrittenAsTheJsonLibraryWritesThem) {
  std::string every_control;
  for (char c = 1; c < 0x20; ++c) every_control += c;
  const Store stores[] = {
      Store{},
      Store{{}, "a"},
      Store{{Instance{"q\"b\\s/", "tab\tline\nfeed\fback\bcr\r", every_control, "\x7F\u00e9", true},
             Instance{"\xF0\x9F\x93\x88 chart", "\u00b7", "https://x.example/?a=1&b=\"2\"",
                      "hosted", false}},
            "\"sel\\"},
  };
  for (const auto& store : stores) {
    const auto value = to_json(store);
    // The library's dump with an indent of two is the reference for the file. Its strict handler
    // throws on bad UTF-8, so the stores in this table must hold valid text only.
    EXPECT_EQ(store_file_text(store), value.dump(2, ' ', false, Json::error_handler_t::strict));
    EXPECT_EQ(store_answer_text(store), dump_compact(value));
  }
  // Text that is not UTF-8 is answered with each bad sequence replaced.
  const Store bad{{Instance{"x", "ok \xff", "", "selfHosted", false}}, {}};
  // The two forms differ here: the file writer refuses such text, while the answer is still
  // produced, so a bad name can be shown but not saved.
  EXPECT_EQ(store_answer_text(bad), dump_compact(to_json(bad)));
}

TEST(StoreFile, ReadingRules) {
  struct Case {
    const char* text;
    const char* failure;  // nullptr: reads as `store`
    Store store;
  };
  // Only `id` and `name` are required; an absent `url`, `kind` or `hasToken` reads as "",
  // "selfHosted" or false. An explicit null is not the same as absence: it is a type error for
  // `url` and `instances`, and only `selectedId` accepts it. Members may come in any order and
  // unknown ones are skipped, but a known field given twice is refused even when both values
  // agree, as with the two `hasToken` entries.
  const Case cases[] = {
      {R"({"instances":[{"id":"a","name":"A"}]})", nullptr,
       Store{{Instance{"a", "A", "", "selfHosted", false}}, std::nullopt}},
      {" \n\t{}\r\n ", nullptr, Store{}},
      {R"({"selectedId":"demo","other":[1,{"x":2}],"instances":[{"hasToken":true,"kind":"k","url":"u","name":"N","id":"i","more":null}]})",
       nullptr, Store{{Instance{"i", "N", "u", "k", true}}, "demo"}},
      {R"({"instances":[],"selectedId":null})", nullptr, Store{}},
      {R"({"instances":[],"instances":[]})", "duplicate field `instances`", {}},
      {R"({"selectedId":null,"selectedId":"a"})", "duplicate field `selectedId`", {}},
      {R"({"instances":[{"id":"a","name":"A","id":"b"}]})", "duplicate field `id`", {}},
      {R"({"instances":[{"id":"a","name":"A","hasToken":false,"hasToken":false}]})",
       "duplicate field `hasToken`",
       {}},
      {R"({"instances":[{"name":"A"}]})", "missing field `id`", {}},
      {R"({"instances":[{"id":"a"}]})", "missing field `name`", {}},
      {R"({"instances":[{"id":"a","name":"A","url":null}]})",
       "invalid type: null, expected a string",
       {}},
      {R"({"instances":[{"id":"a","name":"A","hasToken":"yes"}]})",
       "invalid type: string \"yes\", expected a boolean",
       {}},
      {R"({"selectedId":5})", "invalid type: integer `5`, expected a string", {}},
      {R"({"instances":{}})", "invalid type: map, expected a sequence", {}},
      {R"({"instances":null})", "invalid type: null, expected a sequence", {}},
      {"[]", "invalid type: sequence, expected struct Store", {}},
      {R"({"instances":[]} x)", "", {}},
      {R"({"instances":[]}{})", "", {}},
      {"", "", {}},
  };
  for (const auto& c : cases) {
    auto store = parse_store(c.text);
    if (c.failure == nullptr) {
      ASSERT_TRUE(store.has_value()) << c.text << ": " << store.error();
      EXPECT_EQ(*store, c.store) << c.text;
    } else {
      ASSERT_FALSE(store.has_value()) << c.text;
      // An empty expected text asks only that the read fails, without fixing the wording. The
      // cases marked so are syntax errors, not breaches of the store's own rules.
      if (*c.failure != '\0') {
        EXPECT_EQ(store.error(), c.failure) << c.text;
      }
    }
  }
}

// Odd and damaged files: what reads as a store and what does not. Escapes,
// UTF-8, unknown members of every kind and numbers at a double's edges are
// read as JSON has them; anything after the one value, a NUL byte included,
// is not a store.
TEST(StoreFile, ReadsOnlyWellFormedJson) {
  const std::string instance = R"({"id":"a","name":"A"})";
  // Puts the bytes between the quotes unescaped, so the parser sees exactly the escape or raw byte
  // under test.
  const auto with_name = [](std::string_view name) {
    return std::string(R"({"instances":[{"id":"a","name":")") + std::string(name) + "\"}]}";
  };
  // Places the value in an unknown member with the required `name` after it. The reader must
  // therefore find the exact end of what it skips, or it would miss `name` and fail.
  const auto with_other = [](std::string_view value) {
    return std::string(R"({"instances":[{"id":"a","other":)") + std::string(value) +
           R"(,"name":"A"}]})";
  };
  // A thousand balanced levels must still be read. The table also has 100,000 unclosed brackets,
  // which must come back as a refusal and not exhaust the stack.
  const std::string deep = std::string(1'000, '[') + std::string(1'000, ']');
  const std::vector<std::pair<std::string, bool>> cases = {
      {" \n\t{}\r\n ", true},
      {"\xEF\xBB\xBF{}", true},
      {R"({"instances":[{"i\u0064":"a","n\u0061me":"A"}],"selectedId":null})", true},
      {R"({"x":1,"x":[],"instances":[],"y":{"instances":5}})", true},
      {with_name(R"(\u0041\u00e9\u20AC\ud83d\udce6\"\\\/\b\f\n\r\t\u0000)"), true},
      {with_name("Zoë \x7f 📦 \xF4\x8F\xBF\xBF \xEF\xBF\xBF"), true},
      {with_name(R"(\ud800)"), false},
      {with_name(R"(\udc00)"), false},
      {with_name(R"(\ud800\u0041)"), false},
      {with_name(R"(\x)"), false},
      {with_name(R"(\u12g4)"), false},
      {with_name("a\x01"
                 "b"),
       false},
      {with_name("a\tb"), false},
      {with_name(std::string("a\0b", 3)), false},
      {with_name("\xff"), false},
      {with_name("\xC0\x80"), false},
      {with_name("\xED\xA0\x80"), false},
      {with_name("a\xE2\x82"), false},
      {with_name("\xF4\x90\x80\x80"), false},
      {with_name("\x80"), false},
      {"{\"instances\":[],\"\xff\":1}", false},
      {with_other(R"([0,-0,12.5e3,1E+2,-1e-400,true,false,null,"\u00e9",{"a":{"b":[]}},[],{}])"),
       true},
      {with_other("1e308"), true},
      {with_other("1e309"), false},
      {with_other("01"), false},
      {with_other("1."), false},
      {with_other("+1"), false},
      {with_other("0x1"), false},
      {with_other("truex"), false},
      {with_other("nul"), false},
      {with_other(deep), true},
      {with_other(std::string(100'000, '[')), false},
      {with_other("[}"), false},
      {with_other("{\"a\":1,}"), false},
      {with_other("[1 2]"), false},
      {"", false},
      {"  ", false},
      {"\xEF\xBB{}", false},
      {"\f{}", false},
      {"{} x", false},
      {"{}{}", false},
      {std::string("{}\0x", 4), false},
      {std::string("{}\0", 3), false},
      {"{", false},
      {R"({"instances":[)" + instance + ",]}", false},
      {R"({"instances":[] "selectedId":null})", false},
      {R"({instances:[]})", false},
      {"{'instances':[]}", false},
  };
  for (const auto& [text, reads] : cases) {
    // The message is cut to 120 characters to keep the very long bracket cases from flooding the
    // output.
    EXPECT_EQ(parse_store(text).has_value(), reads) << text.substr(0, 120);
  }
  // Also checks the decoded value, not just that it reads. The 19 bytes are 1 for A, 2 for é, 3
  // for €, 4 for the surrogate pair joined into one character, and 9 for the single-byte escapes.
  // The last of these is a NUL, hence the explicit length.
  EXPECT_EQ(parse_store(with_name(R"(\u0041\u00e9\u20AC\ud83d\udce6\"\\\/\b\f\n\r\t\u0000)"))
                ->instances[0]
                .name,
            std::string_view("A\u00e9\u20ac\U0001F4E6\"\\/\b\f\n\r\t\0", 19));
}

TEST_F(StoreCommandTest, ListingWithoutAFileCreatesTheDirectoryOnly) {
  EXPECT_EQ(ok("list_instances"), empty_answer);
  EXPECT_TRUE(std::filesystem::is_directory(config()));
  // The directory must stay empty: a listing leaves neither a store nor a lock file behind.
  EXPECT_TRUE(std::filesystem::is_empty(config()));
}

TEST_F(StoreCommandTest, FileThatDoesNotReadAsAStoreListsAsEmpty) {
  // One sample for each way of being unreadable: text after the value, a repeated field, no bytes
  // at all, bytes that are not UTF-8, and an instance without a name. The listing reports no error
  // for them, so the caller cannot tell such a file from a missing one.
  for (const char* text : {R"({"instances":[{"id":"a","name":"A"}]} trailing)",
                           R"({"instances":[],"instances":[{"id":"a","name":"A"}]})", "",
                           "\xff\xfe", R"({"instances":[{"id":"a"}]})"}) {
    put(file(), text);
    EXPECT_EQ(ok("list_instances"), empty_answer) << text;
    EXPECT_EQ(slurp(file()), text) << "a read never writes";
  }
}

TEST_F(StoreCommandTest, SaveAppendsOrReplacesInPlace) {
  ok("save_instance", R"({"instance":{"id":"a","name":"A","url":"u1"}})");
  ok("save_instance", R"({"instance":{"id":"b","name":"B","kind":"hosted","hasToken":true}})");
  ok("select_instance", R"({"id":"b"})");
  // The record "a" is matched by id and keeps its first place although it was saved last. All its
  // fields come from the new record, and the selection of "b" is left alone.
  EXPECT_EQ(ok("save_instance",
               R"({"instance":{"id":"a","name":"A2","url":"u2","kind":"x","hasToken":true}})"),
            R"({"instances":[{"id":"a","name":"A2","url":"u2","kind":"x","hasToken":true},)"
            R"({"id":"b","name":"B","url":"","kind":"hosted","hasToken":true}],"selectedId":"b"})");
  // Ids are compared with case, so "A" does not match "a" and is appended as a third record.
  EXPECT_EQ(
      ok("save_instance", R"({"instance":{"id":"A","name":"upper"}})"),
      R"({"instances":[{"id":"a","name":"A2","url":"u2","kind":"x","hasToken":true},)"
      R"({"id":"b","name":"B","url":"","kind":"hosted","hasToken":true},)"
      R"({"id":"A","name":"upper","url":"","kind":"selfHosted","hasToken":false}],"selectedId":"b"})");
  // Both sides are parsed because the file is indented and the answer is compact; only their
  // content can be equal.
  EXPECT_EQ(*parse_store(slurp(file())), *parse_store(ok("list_instances")));
  EXPECT_TRUE(vault.calls().empty()) << "no token argument, no keychain";
}

TEST_F(StoreCommandTest, TokenArgumentDecidesHasToken) {
  struct Case {
    const char* args;
    bool has_token;
    std::vector<std::string> calls;
  };
  // The cases run in order on one vault. An absent or null token leaves `hasToken` as the caller
  // gave it and does not touch the vault. A non-empty token is stored and sets it to true even
  // over a given false; an empty one forgets the item and sets it to false. The fourth case
  // removes what the third stored, which leaves the fifth nothing to remove.
  const Case cases[] = {
      {R"({"instance":{"id":"a","name":"A","hasToken":true}})", true, {}},
      {R"({"instance":{"id":"a","name":"A","hasToken":true},"token":null})", true, {}},
      {R"({"instance":{"id":"a","name":"A","hasToken":false},"token":" t0k\u00e9n "})",
       true,
       {"store a"}},
      {R"({"instance":{"id":"a","name":"A","hasToken":true},"token":""})", false, {"forget a"}},
      // Forgetting a token that is not there is no failure.
      {R"({"instance":{"id":"a","name":"A","hasToken":true},"token":""})", false, {"forget a"}},
  };
  for (const auto& c : cases) {
    // Clears the call log so that each case is compared with its own calls only; the stored items
    // stay for the next case.
    vault.forget_calls();
    auto store = parse_store(ok("save_instance", c.args));
    ASSERT_TRUE(store.has_value());
    EXPECT_EQ(store->instances.at(0).has_token, c.has_token) << c.args;
    EXPECT_EQ(vault.calls(), c.calls) << c.args;
    if (c.calls == std::vector<std::string>{"store a"}) {
      EXPECT_EQ(vault.items()["a"], " t0kén ");
    }
  }
  EXPECT_TRUE(vault.items().empty());
  // Searches for the part of the token before the é, which would match whether or not that letter
  // had been escaped in the file.
  EXPECT_EQ(slurp(file()).find("t0k"), std::string::npos);
}

TEST_F(StoreCommandTest, AVaultFailureWritesNothing) {
  ok("save_instance", R"({"instance":{"id":"a","name":"A"}})");
  const auto before = slurp(file());

  vault.store_failure = "Platform secure storage failure: no service";
  auto answer = call("save_instance", R"({"instance":{"id":"b","name":"B"},"token":"s"})");
  EXPECT_EQ(answer.error(),
            "could not store the token: Platform secure storage failure: no service");

  // An empty id is reported as an unusable address, ahead of the store failure set above. Storing
  // and forgetting give the same text, since both have to open the address first.
  answer = call("save_instance", R"({"instance":{"id":"","name":"B"},"token":"s"})");
  EXPECT_EQ(answer.error(), "keychain unavailable: Attribute user is invalid: cannot be empty");
  answer = call("save_instance", R"({"instance":{"id":"","name":"B"},"token":""})");
  EXPECT_EQ(answer.error(), "keychain unavailable: Attribute user is invalid: cannot be empty");

  // The bridge refuses a malformed instance before the command runs.
  answer = call("save_instance", R"({"instance":{"name":"B"},"token":"s"})");
  // The refusal names the argument and the command, then gives the parser's own reason. The same
  // `missing field` text comes up when a file is read.
  EXPECT_EQ(answer.error(),
            "invalid args `instance` for command `save_instance`: missing field `id`");
  answer = call("save_instance", R"({"instance":{"id":"b","name":"B"},"token":7})");
  EXPECT_EQ(answer.error(),
            "invalid args `token` for command `save_instance`: invalid type: integer `7`, expected "
            "a string");
  // One comparison covers all the refusals above, as any of them that wrote would have changed
  // these bytes.
  EXPECT_EQ(slurp(file()), before);
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));

  // An empty id without a token is an ordinary record.
  EXPECT_EQ(
      parse_store(ok("save_instance", R"({"instance":{"id":"","name":"E"}})"))->instances.size(),
      2u);
}

TEST_F(StoreCommandTest, DeleteAndSelect) {
  ok("save_instance", R"({"instance":{"id":"a","name":"A"},"token":"ta"})");
  ok("save_instance", R"({"instance":{"id":"b","name":"B"},"token":"tb"})");
  // Saving again without a token replaces the record but leaves the stored token, so the delete
  // below still has "ta" to remove.
  ok("save_instance", R"({"instance":{"id":"a","name":"again"}})");
  ok("select_instance", R"({"id":"a"})");

  // Every instance with the id goes, the selection with it, and its token.
  std::string file_with_duplicates =
      R"({"instances":[{"id":"a","name":"1"},{"id":"b","name":"B"},{"id":"a","name":"2"}],"selectedId":"a"})";
  // Written directly, because saving replaces a record with the same id and so could not produce
  // the two entries for "a".
  put(file(), file_with_duplicates);
  // "b" is answered with `hasToken` false although the vault holds "tb": the flag comes from the
  // file, which lacks it here, and is not looked up in the vault.
  EXPECT_EQ(
      ok("delete_instance", R"({"id":"a"})"),
      R"({"instances":[{"id":"b","name":"B","url":"","kind":"selfHosted","hasToken":false}],"selectedId":null})");
  EXPECT_EQ(vault.items().count("a"), 0u);
  EXPECT_EQ(vault.items().at("b"), "tb");

  // An unknown id still rewrites the file and still forgets a token under it.
  vault.put("ghost", "g");
  // With the file gone first, its existence afterwards can only come from the delete.
  std::filesystem::remove(file());
  EXPECT_EQ(ok("delete_instance", R"({"id":"ghost"})"), empty_answer);
  EXPECT_TRUE(std::filesystem::exists(file()));
  EXPECT_EQ(vault.items().count("ghost"), 0u);
  // Missing items and an unusable id are ignored.
  EXPECT_EQ(ok("delete_instance", R"({"id":"ghost"})"), empty_answer);
  // Deleting tolerates the empty id that makes saving with a token fail, since the vault's outcome
  // is not passed on.
  EXPECT_EQ(ok("delete_instance", R"({"id":""})"), empty_answer);
  EXPECT_EQ(call("delete_instance").error(),
            "invalid args `id` for command `delete_instance`: command delete_instance missing "
            "required key id");

  struct Select {
    const char* args;
    const char* selected;
  };
  // The selected id need not belong to any instance: "demo" is taken with an empty list. A missing
  // id and a null one both clear the selection, whereas `delete_instance` refuses a missing id.
  // Extra arguments are ignored.
  for (const Select& s :
       {Select{R"({"id":"demo"})", R"("demo")"}, Select{"{}", "null"},
        Select{R"({"id":"x","more":1})", R"("x")"}, Select{R"({"id":null})", "null"}}) {
    EXPECT_EQ(ok("select_instance", s.args),
              std::string(R"({"instances":[],"selectedId":)") + s.selected + "}");
    EXPECT_EQ(slurp(file()),
              std::string("{\n  \"instances\": [],\n  \"selectedId\": ") + s.selected + "\n}");
  }
  const auto selected = ok("select_instance", R"({"id":"selected"})");
  // A change answers with the same text that a listing gives afterwards, so a caller need not list
  // again.
  EXPECT_EQ(selected, ok("list_instances"));
}

TEST_F(StoreCommandTest, FileSystemFaultsAreReportedAndChangeNothing) {
  // A regular file where the configuration directory should be.
  put(root_ / "blocker", "x");
  // The directory is worked out anew for each command, so changing the variable in mid-test
  // redirects the next call.
  setenv("XDG_CONFIG_HOME", (root_ / "blocker").c_str(), 1);
  const std::string directory = (root_ / "blocker" / std::string(settings::identifier)).string();
  EXPECT_EQ(call("select_instance", R"({"id":"a"})").error(),
            "could not create " + directory + ": Not a directory");
  EXPECT_EQ(call("delete_instance", R"({"id":"a"})").error(),
            "could not create " + directory + ": Not a directory");
  // The same fault that fails a change is hidden by a listing, which answers as if there were no
  // store.
  EXPECT_EQ(ok("list_instances"), empty_answer);
  setenv("XDG_CONFIG_HOME", root_.c_str(), 1);

  ok("save_instance", R"({"instance":{"id":"a","name":"A"}})");
  const auto before = slurp(file());

  // The temporary file cannot be written: the system's text, and no prefix.
  {
    // Exceeding the file size limit raises SIGXFSZ, which ends the process by default. Ignoring it
    // turns the failed write into an error code that the store can report.
    const auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered, so it can be raised again without privileges. Ten bytes are
    // fewer than even an empty store needs.
    small.rlim_cur = 10;
    setrlimit(RLIMIT_FSIZE, &small);
    const auto refused = call("select_instance", R"({"id":"a"})");
    // The limit and the signal setting apply to the whole process, so both are put back before any
    // expectation can write output.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(refused.error(), "File too large");
    EXPECT_EQ(slurp(file()), before);
    // Frees the temporary name, as the next step creates a directory there.
    std::filesystem::remove(file().string() + ".tmp");
  }

  // The temporary file cannot be created.
  std::filesystem::create_directory(file().string() + ".tmp");
  EXPECT_EQ(call("select_instance", R"({"id":"a"})").error(), "Is a directory");
  EXPECT_EQ(slurp(file()), before);
  std::filesystem::remove(file().string() + ".tmp");

  // A directory where the store should be: the rename fails.
  std::filesystem::remove(file());
  std::filesystem::create_directory(file());
  // The file inside shows that the directory is neither emptied nor moved aside by the failed
  // rename.
  put(file() / "inside", "kept");
  EXPECT_EQ(call("save_instance", R"({"instance":{"id":"b","name":"B"}})").error(),
            "Is a directory");
  EXPECT_EQ(slurp(file() / "inside"), "kept");
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".unreadable"));
  EXPECT_EQ(ok("list_instances"), empty_answer);

  // A stale temporary file is simply overwritten by the next write.
  std::filesystem::remove_all(file());
  // The stale content is longer than the new store. If it were not discarded, its leftover bytes
  // would follow the JSON and the file would no longer parse.
  put(file().string() + ".tmp", std::string(10000, 'z'));
  ok("select_instance", R"({"id":"b"})");
  // The extra parentheses keep the macro from taking the comma inside the braces as an argument
  // separator.
  EXPECT_EQ(*parse_store(slurp(file())), (Store{{}, "b"}));
}

TEST_F(StoreCommandTest, AFileThatCannotBeReadIsKeptBeforeItIsReplaced) {
  const std::string kept = file().string() + ".unreadable";
  // The comma after the only instance makes the whole text unreadable, which is the kind of slip a
  // hand edit leaves.
  const std::string typo =
      R"({"instances":[{"id":"a","name":"Mine","url":"https://box.example"},]})";
  put(file(), typo);
  // The change starts from an empty store, so "a" is selected while its instance now exists only
  // in the kept copy.
  EXPECT_EQ(ok("select_instance", R"({"id":"a"})"), R"({"instances":[],"selectedId":"a"})");
  EXPECT_EQ(slurp(kept), typo);

  // A good store is not kept again; a later unreadable one replaces the old copy.
  ok("select_instance", R"({"id":"b"})");
  // The file just replaced was readable. Copying it as well would have overwritten the user's text
  // with a store that needs no rescue.
  EXPECT_EQ(slurp(kept), typo);
  put(file(), R"({"instances":[],"instances":[]})");
  ok("delete_instance", R"({"id":"b"})");
  EXPECT_EQ(slurp(kept), R"({"instances":[],"instances":[]})");

  // Nothing to keep from an empty file.
  std::filesystem::remove(kept);
  // Whitespace alone does not read as a store either, but it holds nothing worth a copy.
  put(file(), " \n");
  ok("select_instance", R"({"id":"c"})");
  EXPECT_FALSE(std::filesystem::exists(kept));

  // A vault failure keeps nothing either: nothing at all is written.
  put(file(), "not json");
  vault.store_failure = "refused";
  EXPECT_FALSE(
      call("save_instance", R"({"instance":{"id":"a","name":"A"},"token":"t"})").has_value());
  // The vault is reached before the file is moved or replaced, so its refusal leaves the
  // unreadable text in place under its own name.
  EXPECT_FALSE(std::filesystem::exists(kept));
  EXPECT_EQ(slurp(file()), "not json");
}

// Uses lstat so that a symbolic link shows as a link and not as its target. A path that cannot be
// examined gives 0, which matches neither the regular file type nor the 0600 expected below.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode;
}

// The store's files are the user's alone, and a link planted at the
// temporary name neither receives the write nor becomes the store.
TEST_F(StoreCommandTest, FilesAreTheUsersOnlyAndPlantedLinksAreNotFollowed) {
  // Under this mask an ordinary new file would be readable by others (0644), so the 0600 found
  // below must come from the store itself. The mask is process-wide and is restored before the
  // checks.
  const auto old_mask = umask(022);
  const std::filesystem::path victim = root_ / "victim";
  put(victim, "precious");
  put(file(), "not a store");
  std::filesystem::create_symlink(victim, file().string() + ".tmp");
  ok("select_instance", R"({"id":"a"})");
  umask(old_mask);

  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_TRUE(S_ISREG(mode_of(file()))) << "the store is a file of its own";
  EXPECT_EQ(*parse_store(slurp(file())), (Store{{}, "a"}));
  EXPECT_EQ(mode_of(file()) & 0777, 0600u);
  EXPECT_EQ(mode_of(file().string() + ".unreadable") & 0777, 0600u);
  EXPECT_EQ(slurp(file().string() + ".unreadable"), "not a store");
  // `exists` follows links and the victim is still there, so a link left at this name would be
  // noticed.
  EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));
}

// A copy of an unreadable store that cannot be kept does not block changes.
TEST_F(StoreCommandTest, AFailureToKeepTheUnreadableCopyDoesNotBlockChanges) {
  put(file(), "not a store");
  // A directory with something in it cannot be replaced by a file, so the copy has nowhere to go.
  std::filesystem::create_directories(file().string() + ".unreadable/inside");
  EXPECT_EQ(ok("select_instance", R"({"id":"a"})"), R"({"instances":[],"selectedId":"a"})");
  EXPECT_EQ(*parse_store(slurp(file())), (Store{{}, "a"}));
}

// dorv, dorv-cmd and a second launch share the file: changes made by
// several processes at once are all kept.
TEST_F(ConfigDirTest, ChangesFromSeveralProcessesAreNeverLost) {
  constexpr int processes = 4;
  constexpr int per_process = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      MemoryVault unused;
      for (int i = 0; i < per_process; ++i) {
        // Each process has its own letter, giving a0 to a24 up to d0 to d24. No save replaces
        // another's record, so a lost update shows as a missing one.
        const std::string id = std::string(1, static_cast<char>('a' + p)).append(std::to_string(i));
        if (!save_instance(unused, Instance{id, "n", "", "selfHosted", false}, std::nullopt)) {
          _exit(1);
        }
      }
      // Leaves without running destructors, exit handlers or the fixture's teardown, which belong
      // to the parent. The exit code is the child's only report.
      _exit(0);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // All children have ended by now, so the count is final: 4 times 25 is 100.
  EXPECT_EQ(read_store().instances.size(), std::size_t{processes * per_process});
}

// Another process's change that never ends (the lock is per open file, so a
// second open here stands for it): a change gives up at its deadline, with
// the sentence, before it touches the vault or the file.
TEST_F(StoreCommandTest, AChangeGivesUpOnALockHeldTooLong) {
  // This change also creates the lock file, which the open below expects to exist as it does not
  // pass O_CREAT.
  ok("select_instance", R"({"id":"a"})");
  const std::string before = slurp(file());
  dorv::FileDescriptor held(::open((file().string() + std::string(lock_suffix)).c_str(), O_RDWR));
  ASSERT_TRUE(held);
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

  const auto started = std::chrono::steady_clock::now();
  // The lower bound shows that it really waits until the deadline, the upper one that it does not
  // overshoot by as much again.
  auto waited = lock_store(started + std::chrono::milliseconds(300));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error(), store_busy);
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(600));

  // The commands wait the full store_lock_wait: one of them, at its length.
  auto answer = call("save_instance", R"({"instance":{"id":"b","name":"B"},"token":"t"})");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), store_busy);
  EXPECT_TRUE(vault.calls().empty());
  EXPECT_EQ(slurp(file()), before);

  // Closing the only descriptor of that open file releases its lock.
  held.reset();
  // A deadline that has already come still allows one attempt, so a free lock is taken. The result
  // is a temporary, and its lock is gone before the command on the next line needs it.
  EXPECT_TRUE(lock_store(std::chrono::steady_clock::now()).has_value());
  EXPECT_EQ(ok("select_instance", R"({"id":"b"})"), R"({"instances":[],"selectedId":"b"})");
}

TEST_F(ConfigDirTest, ChangesFromSeveralThreadsAreNeverLost) {
  constexpr int per_thread = 40;
  MemoryVault unused;
  // (Built by appending: g++ 12 warns falsely on `"s" + std::to_string(i)`.)
  auto numbered = [](std::string_view prefix, int n) {
    return std::string(prefix).append(std::to_string(n));
  };
  auto saver = [&](std::string_view prefix) {
    for (int i = 0; i < per_thread; ++i) {
      auto saved = save_instance(
          unused, Instance{numbered(prefix, i), "n", "", "selfHosted", false}, std::nullopt);
      // A fatal assertion returns only from this lambda: it ends the one thread's loop, and the
      // join below still works.
      ASSERT_TRUE(saved.has_value()) << saved.error();
    }
  };
  std::thread first(saver, "a");
  std::thread second(saver, "b");
  // Selections run on this thread while the other two save, so both kinds of change compete for
  // the same file.
  for (int i = 0; i < per_thread; ++i) ASSERT_TRUE(select_instance(numbered("s", i)).has_value());
  first.join();
  second.join();
  const Store store = read_store();
  EXPECT_EQ(store.instances.size(), 2u * per_thread);
  // Only this thread selects, and in order, so the last value must be "s39". A save that wrote
  // back a store read too early would bring an older selection back.
  EXPECT_EQ(store.selected_id, numbered("s", per_thread - 1));
}

}  // namespace
}  // namespace dorv::store
