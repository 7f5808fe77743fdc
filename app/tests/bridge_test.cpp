/*
 * Checks how a command table turns a name and JSON arguments into one answer: how arguments are
 * decoded, which failure text comes back, which thread runs the handler and which caller may reach
 * it. test_table() holds small handlers that echo what they decoded or throw, while
 * application_commands() is the application's real table, used for the demo chart, grants and
 * callers. The fixture owns the runtime, the loop and the App, and the test's own thread is the
 * owner: answers of background and serial commands reach it only while it drives loop.run_until.
 * Tests that only ask resolve or read the entries need no App and do without the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/bridge.hpp"
#include "app/page_operations.hpp"
#include "chart/demo_chart.hpp"
#include "store/vault.hpp"

namespace dorv {

// A record shaped like the store's instance, for the argument shapes that no
// real command of this build has yet.
struct TestRecord {
  std::string id;
  std::string name;
};

// The specialisation has to stand before test_table(), whose save_like entry decodes a TestRecord:
// C++ requires it to be declared before the first use that would instantiate it.
template <>
Result<TestRecord> decode<TestRecord>(const Json& value) {
  TestRecord r;
  // read_record writes straight into r's members. Its failure text, such as "missing field `id`",
  // is passed on unchanged, and the table puts "invalid args `instance` for command `save_like`: "
  // in front of it.
  auto ok = read_record(value, "TestRecord", {field("id", r.id), field("name", r.name)});
  if (!ok) return fail(ok.error());
  return r;
}

namespace app {
namespace {

class BridgeTest : public ::testing::Test {
 protected:
  // The order of these members matters: app is built from the three before it, so it comes last
  // and is destroyed first.
  Runtime runtime{2};
  QueueLoop loop;
  std::unique_ptr<store::TokenVault> vault = store::make_token_vault();
  App app{runtime, loop, *vault};

  // Dispatches and waits on this thread (the owner) for the one answer.
  Answer call(const CommandTable& table, std::string_view name, std::string_view args = "{}") {
    // Empty means not answered yet, which is different from an answer that holds a failure.
    std::optional<Answer> answer;
    // args must be valid JSON, since the parse result is dereferenced unchecked. The return value
    // is ignored because a refusal or decoding failure also arrives through the callback.
    table.dispatch(app, name, *parse_json(args), [&](Answer a) { answer = std::move(a); });
    // The callback writes to a local by reference, so this function may not return before it has
    // run. An immediate command has answered by now; the other kinds need the loop to deliver the
    // answer on this thread.
    loop.run_until([&] { return answer.has_value(); });
    return *answer;
  }
};

// Each entry lists its argument specs in the order of the handler's parameters after App&. The
// spec, not the parameter name, gives the JSON key: fetch_like's parameter id is read from
// "instanceId".
CommandTable test_table() {
  return CommandTable({
      immediate(
          "delete_like",
          [](App&, std::string id) -> Answer {
            return json_text(Json{{"id", id}});
          },
          Required<std::string>{"id"}),
      immediate(
          "select_like",
          [](App&, std::optional<std::string> id) -> Answer {
            // A missing key and an explicit null both arrive as an empty optional, so both answer
            // null.
            return json_text(id ? Json(*id) : Json(nullptr));
          },
          Optional<std::string>{"id"}),
      immediate(
          "save_like",
          [](App&, TestRecord r, std::optional<std::string> token) -> Answer {
            return json_text(Json{{"id", r.id}, {"token", token ? Json(*token) : Json(nullptr)}});
          },
          Required<TestRecord>{"instance"}, Optional<std::string>{"token"}),
      background(
          "fetch_like",
          [](App&, std::string url, std::string id) -> asio::awaitable<Answer> {
            // A thread id has no JSON form, so its hash travels as a number and the test compares
            // hashes. The strings are parameters taken by value and so live in the coroutine's
            // frame, whichever thread resumes it.
            co_return json_text(
                Json{{"url", url},
                     {"id", id},
                     {"thread", std::hash<std::thread::id>{}(std::this_thread::get_id())}});
          },
          Required<std::string>{"url"}, Required<std::string>{"instanceId"}),
      serial(
          "store_like",
          [](App&, std::string id) -> Answer {
            // The first request waits longest: its answer must still come first.
            if (id == "0") std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return json_text(Json{
                {"id", id}, {"thread", std::hash<std::thread::id>{}(std::this_thread::get_id())}});
          },
          Required<std::string>{"id"}),
      serial("throws_serially", [](App&) -> Answer { throw std::runtime_error("slow fire"); }),
      immediate("throws", [](App&) -> Answer { throw std::runtime_error("disk on fire"); }),
      background("throws_later",
                 [](App&) -> asio::awaitable<Answer> { throw std::runtime_error("late fire"); }),
  });
}

// The chart is compared as parsed JSON, so layout cannot fail the first check. The search for a
// line break then tests the layout on its own.
TEST_F(BridgeTest, DemoChartAnswersTheSampleThroughTheRealTable) {
  auto answer = call(application_commands(), "demo_chart");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*parse_json(answer->text), *chart::demo_chart());
  EXPECT_EQ(answer->text.find('\n'), std::string::npos) << "answers are compact";
}

// The names differ from real ones by case or a trailing space, are empty, or are simply unknown;
// none may be matched loosely.
TEST_F(BridgeTest, UnknownNamesAreNotTakenAndMatchingIsCaseSensitive) {
  const auto table = application_commands();
  for (const char* name : {"Demo_Chart", "demo_chart ", "", "List_Instances", "nope"}) {
    std::optional<Answer> answer;
    // A false return still comes with an answer. The loop is not driven here, so the callback must
    // have run before dispatch returns.
    EXPECT_FALSE(table.dispatch(app, name, Json::object(), [&](Answer a) { answer = a; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error(), "Command " + std::string(name) + " not found");
  }
}

TEST_F(BridgeTest, DecodesArgumentsInTableOrder) {
  // One of answer and failure is set in each case, and a non-null answer selects the success
  // branch below.
  struct Case {
    const char* command;
    const char* args;
    const char* answer;   // success JSON, or nullptr
    const char* failure;  // failure text, or nullptr
  };
  // For a required argument, a missing key and a null fail with different texts: "missing required
  // key id" against "invalid type: null". Keys that no spec names are ignored, as "extra" and
  // "other" show.
  const Case cases[] = {
      {"delete_like", R"({"id":"a1"})", R"({"id":"a1"})", nullptr},
      {"delete_like", R"({"id":"a1","extra":[1,2]})", R"({"id":"a1"})", nullptr},
      {"delete_like", "{}", nullptr,
       "invalid args `id` for command `delete_like`: command delete_like missing required key id"},
      {"delete_like", R"({"id":null})", nullptr,
       "invalid args `id` for command `delete_like`: invalid type: null, expected a string"},
      {"delete_like", R"({"id":7})", nullptr,
       "invalid args `id` for command `delete_like`: invalid type: integer `7`, expected a string"},
      {"select_like", "{}", "null", nullptr},
      {"select_like", R"({"id":null})", "null", nullptr},
      {"select_like", R"({"id":"x","other":true})", R"("x")", nullptr},
      {"select_like", R"({"id":false})", nullptr,
       "invalid args `id` for command `select_like`: invalid type: boolean `false`, expected a "
       "string"},
      {"save_like", R"({"instance":{"id":"i","name":"n"}})", R"({"id":"i","token":null})", nullptr},
      {"save_like", R"({"instance":{"id":"i","name":"n"},"token":null})",
       R"({"id":"i","token":null})", nullptr},
      {"save_like", R"({"instance":{"id":"i","name":"n"},"token":"t"})",
       R"({"id":"i","token":"t"})", nullptr},
      {"save_like", R"({"instance":{"name":"n"}})", nullptr,
       "invalid args `instance` for command `save_like`: missing field `id`"},
      {"save_like", R"({"token":"t"})", nullptr,
       "invalid args `instance` for command `save_like`: command save_like missing required key "
       "instance"},
      // The first argument in table order fails first.
      {"save_like", R"({"token":5,"instance":{"name":"n"}})", nullptr,
       "invalid args `instance` for command `save_like`: missing field `id`"},
      {"save_like", R"({"instance":{"id":"i","name":"n"},"token":5})", nullptr,
       "invalid args `token` for command `save_like`: invalid type: integer `5`, expected a "
       "string"},
      {"fetch_like", R"({"url":"http://x"})", nullptr,
       "invalid args `instanceId` for command `fetch_like`: command fetch_like missing required "
       "key instanceId"},
      {"fetch_like", R"({"instanceId":"i"})", nullptr,
       "invalid args `url` for command `fetch_like`: command fetch_like missing required key url"},
  };
  const auto table = test_table();
  for (const auto& c : cases) {
    auto answer = call(table, c.command, c.args);
    if (c.answer != nullptr) {
      ASSERT_TRUE(answer.has_value()) << c.command << " " << c.args << ": " << answer.error();
      // The answer is compared as text, so key order and the lack of spaces are part of what is
      // expected.
      EXPECT_EQ(answer->text, c.answer) << c.command << " " << c.args;
    } else {
      ASSERT_FALSE(answer.has_value()) << c.command << " " << c.args;
      EXPECT_EQ(answer.error(), c.failure) << c.command << " " << c.args;
    }
  }
}

TEST_F(BridgeTest, BackgroundCommandsRunOnTheRuntimeAndAnswerOnTheOwner) {
  const auto table = test_table();
  EXPECT_EQ(table.find("fetch_like")->runs_as(), RunsAs::background);
  EXPECT_EQ(table.find("delete_like")->runs_as(), RunsAs::immediate);

  // This test calls dispatch itself rather than call(), because it has to look at the state
  // between dispatch and the loop.
  std::optional<Answer> answer;
  // Starts as the id of no thread, so the comparison below can hold only if the callback ran and
  // recorded its own thread.
  std::thread::id answered_on;
  table.dispatch(app, "fetch_like", *parse_json(R"({"url":"u","instanceId":"i"})"), [&](Answer a) {
    answered_on = std::this_thread::get_id();
    answer = std::move(a);
  });
  // Not a race: even if the handler has already finished on the runtime, its answer waits until
  // this thread runs the loop.
  EXPECT_FALSE(answer.has_value()) << "a background command returns at once";
  loop.run_until([&] { return answer.has_value(); });
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  auto body = *parse_json((*answer)->text);
  EXPECT_EQ(body["url"], "u");
  // The handler ran on another thread than this one, although its answer was delivered here.
  EXPECT_NE(body["thread"].get<std::size_t>(),
            std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

// Serial commands leave the caller's thread at once, run one at a time on one
// other thread, and answer on the caller's thread in the order they were asked.
TEST_F(BridgeTest, SerialCommandsAnswerInRequestOrderFromOneWorker) {
  const auto table = test_table();
  EXPECT_EQ(table.find("store_like")->runs_as(), RunsAs::serial);
  std::vector<Json> answers;
  // A set, so that five callbacks on one thread leave a single element.
  std::set<std::thread::id> answered_on;
  for (int i = 0; i < 5; ++i) {
    table.dispatch(app, "store_like", Json{{"id", std::to_string(i)}}, [&](Answer a) {
      answered_on.insert(std::this_thread::get_id());
      answers.push_back(*parse_json(a->text));
    });
  }
  EXPECT_TRUE(answers.empty()) << "a serial command returns at once";
  // The callbacks refer to the locals above, so all five answers have to be in before the test may
  // end.
  loop.run_until([&] { return answers.size() == 5; });
  EXPECT_EQ(answered_on, std::set{std::this_thread::get_id()});
  std::set<std::size_t> ran_on;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Request 0 sleeps 50 ms and the others do not. Were they run side by side and answered as
    // they finished, "1" would come before "0" and this would fail.
    EXPECT_EQ(answers[i]["id"], std::to_string(i));
    ran_on.insert(answers[i]["thread"].get<std::size_t>());
  }
  // One distinct hash over five answers means one worker ran them all; the next check shows that
  // it is not the caller's thread.
  EXPECT_EQ(ran_on.size(), 1u);
  EXPECT_FALSE(ran_on.contains(std::hash<std::thread::id>{}(std::this_thread::get_id())));
}

// Covers a throw in each of the three kinds of command. The exception's what() becomes the failure
// text with nothing added.
TEST_F(BridgeTest, NoExceptionCrossesTheBridge) {
  const auto table = test_table();
  EXPECT_EQ(call(table, "throws").error(), "disk on fire");
  EXPECT_EQ(call(table, "throws_serially").error(), "slow fire");
  EXPECT_EQ(call(table, "throws_later").error(), "late fire");
}

// resolve is given neither an App nor arguments, so the grants are tested without touching a
// window or the updater.
TEST(Grants, RefuseEveryOperationNotListed) {
  const auto table = application_commands();
  for (const char* granted :
       {"window.set_theme", "window.start_dragging", "window.toggle_maximize", "event.listen",
        "event.unlisten", "updater.check", "updater.download_and_install", "process.restart"}) {
    EXPECT_TRUE(table.resolve(Caller::page, granted).has_value()) << granted;
  }
  // Among the refused names are one that differs from a granted one only by case, and
  // updater.update, which dorv-cmd may call but the page may not.
  for (const char* refused : {"window.close", "window.hide", "window.show", "window.set_size",
                              "process.exit", "Window.set_theme", "updater.update"}) {
    auto checked = table.resolve(Caller::page, refused);
    ASSERT_FALSE(checked.has_value()) << refused;
    EXPECT_EQ(checked.error(), "Command " + std::string(refused) + " not allowed by ACL");
  }
}

// The one table: every name once; each entry answers through a handler that
// decodes its arguments, or is listed on purpose without one; and who may call
// it decides what each caller is answered.
TEST(CommandTableEntries, EveryEntryHasAHandlerOrIsListedWithoutOne) {
  const auto table = application_commands();
  std::set<std::string_view> names;
  for (const auto& command : table.commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_TRUE(names.insert(command.name).second) << "listed twice";
    if (command.has_handler()) {
      // A handler that no caller could reach would be a mistake in the table.
      EXPECT_NE(command.callers, CalledBy::nobody);
      const bool immediate_body = std::holds_alternative<ImmediateBody>(command.body);
      // Immediate and serial entries both hold an ImmediateBody, a plain function; they differ
      // only in where it runs. Background entries alone hold the other kind of body.
      EXPECT_EQ(immediate_body, command.where != RunsAs::background);
      // A handler that acts on the page has no page to act on in dorv-cmd.
      if (command.needs_page) {
        EXPECT_EQ(command.callers, CalledBy::page);
      }
    } else {
      // Listed for the page without a handler in this build, or refused.
      EXPECT_TRUE(command.callers == CalledBy::page || command.callers == CalledBy::nobody);
    }
  }
  // The store waits on a lock, disk syncs and the keychain: never immediate.
  for (const char* store_command :
       {"list_instances", "save_instance", "delete_instance", "select_instance"}) {
    EXPECT_EQ(table.find(store_command)->runs_as(), RunsAs::serial) << store_command;
  }
}

// For a name not in the table, the page's answer depends on the name's form: "no.such_operation"
// is "not allowed by ACL", while "no_such_command" is "not found". dorv-cmd gets "not found" for
// both.
TEST(CommandTableEntries, EachCallerIsAnsweredByWhatTheTableAllowsIt) {
  struct Case {
    const char* name;
    std::optional<std::string> from_page;      // nullopt: the page may call it
    std::optional<std::string> from_dorv_cmd;  // nullopt: dorv-cmd may call it
  };
  const Case cases[] = {
      {"list_instances", std::nullopt, std::nullopt},
      {"autostart.set", std::nullopt, std::nullopt},
      {"updater.check", std::nullopt, std::nullopt},
      // The page's own operations.
      {"window.set_theme", std::nullopt, "Command window.set_theme not found"},
      {"event.listen", std::nullopt, "Command event.listen not found"},
      {"process.restart", std::nullopt, "Command process.restart not found"},
      {"app.version", std::nullopt, "Command app.version not found"},
      // dorv-cmd's own.
      {"updater.update", "Command updater.update not allowed by ACL", std::nullopt},
      // Listed for the page without a handler here.
      {"webview.position", "Command webview.position not found",
       "Command webview.position not found"},
      // Refused to everyone.
      {"window.close", "Command window.close not allowed by ACL", "Command window.close not found"},
      // Unknown names.
      {"no_such_command", "Command no_such_command not found", "Command no_such_command not found"},
      {"no.such_operation", "Command no.such_operation not allowed by ACL",
       "Command no.such_operation not found"},
      {"", "Command  not found", "Command  not found"},
  };
  const auto table = application_commands();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto from_page = table.resolve(Caller::page, c.name);
    const auto from_dorv_cmd = table.resolve(Caller::dorv_cmd, c.name);
    // The expectation is the other way round from the result: an expected text means refusal, and
    // no text means that resolve must succeed.
    EXPECT_EQ(from_page.has_value(), !c.from_page.has_value());
    if (c.from_page) {
      EXPECT_EQ(from_page.error(), *c.from_page);
    }
    EXPECT_EQ(from_dorv_cmd.has_value(), !c.from_dorv_cmd.has_value());
    if (c.from_dorv_cmd) {
      EXPECT_EQ(from_dorv_cmd.error(), *c.from_dorv_cmd);
    }
  }
}

// dispatch takes no caller here and answers the page's own operations with the text dorv-cmd gets
// from resolve.
TEST_F(BridgeTest, APageOperationIsNotRunForDorvCmd) {
  const auto table = application_commands();
  for (const char* name : {"window.set_theme", "event.listen", "process.restart"}) {
    std::optional<Answer> answer;
    // The arguments include keys for a theme and an event, yet the answer is "not found" and not
    // "invalid args": the refusal does not depend on what was passed.
    EXPECT_FALSE(table.dispatch(app, name, Json{{"theme", "dark"}, {"event", "x"}, {"handler", 1}},
                                [&](Answer a) { answer = a; }));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->error(), "Command " + std::string(name) + " not found");
  }
}

}  // namespace
}  // namespace app
}  // namespace dorv
