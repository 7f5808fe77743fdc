/*
 * Drives PageTransport as the page would, by request name or by raw message text, and checks the
 * answers and the scripts it produces. The fixture uses the real command table with a fake window
 * that records what it is told, and collects scripts in a list instead of evaluating them.
 * Requests may be answered later from the loop, so the helpers turn the loop until the answer is
 * there. Events need no such wait: emit runs its script before it returns, so the list can be
 * checked at once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/transport.hpp"
#include "chart/demo_chart.hpp"
#include "dorv/settings.hpp"
#include "store/vault.hpp"

namespace dorv::app {
namespace {

class TransportTest : public ::testing::Test {
 protected:
  Runtime runtime{1};
  QueueLoop loop;
  std::unique_ptr<store::TokenVault> vault = store::make_token_vault();
  App app{runtime, loop, *vault};
  CommandTable commands = application_commands();
  std::vector<std::string> scripts;
  // Counts what the page's window operations ask of the window.
  struct CountingWindow final : PageWindow {
    int theme_changes = 0;
    // Starts dark, so a test that sets the light theme sees a real change.
    bool dark = true;
    void set_dark(bool d) override {
      ++theme_changes;
      dark = d;
    }
    bool is_dark() const override { return dark; }
    void start_dragging() override {}
    void toggle_maximize() override {}
    bool is_visible() const override { return true; }
    bool is_maximized() const override { return false; }
    bool is_focused() const override { return false; }
    int scale_factor() const override { return 1; }
    // Kept apart from dark, so a test can make the desktop's preference and the page's theme
    // disagree.
    ColorScheme scheme = ColorScheme::dark;
    ColorScheme desktop_color_scheme() const override { return scheme; }
    Contrast contrast = Contrast::normal;
    Contrast desktop_contrast() const override { return contrast; }
    double zoom = 1.0;
    void set_zoom(double level) override { zoom = level; }
  } window;
  // Declared after app, commands and window, which it keeps references to, so it is destroyed
  // before them.
  PageTransport transport{app, commands, window,
                          [this](std::string script) { scripts.push_back(std::move(script)); }};

  // The responder writes into a local by reference, so this must not return before the answer has
  // arrived. args has to be valid JSON, since the parse result is used unchecked; malformed text
  // belongs in message().
  Answer call(std::string_view name, std::string_view args = "{}") {
    std::optional<Answer> answer;
    transport.request(name, *parse_json(args), [&](Answer a) { answer = std::move(a); });
    loop.run_until([&] { return answer.has_value(); });
    return *answer;
  }

  // Same wait as call(), but the text goes through the transport's own parsing, so it may be
  // anything.
  Answer message(std::string_view text) {
    std::optional<Answer> answer;
    transport.handle_message(text, [&](Answer a) { answer = std::move(a); });
    loop.run_until([&] { return answer.has_value(); });
    return *answer;
  }
};

TEST_F(TransportTest, RoutesNamesToCommandsShellOperationsOrRefusals) {
  struct Case {
    std::string_view name;
    std::optional<std::string> failure;  // nullopt: answered with success
  };
  // Three outcomes are told apart: a name nobody knows is "not found" (case counts, as Demo_Chart
  // shows), a known name the page may not use is "not allowed by ACL", and a permitted name goes
  // on to have its arguments checked.
  const Case cases[] = {
      {"demo_chart", std::nullopt},
      {"window.set_theme", std::nullopt},
      {"event.listen",
       "invalid args `event` for command `event.listen`: command event.listen "
       "missing required key event"},
      {"no_such_command", "Command no_such_command not found"},
      {"Demo_Chart", "Command Demo_Chart not found"},
      {"window.close", "Command window.close not allowed by ACL"},
      {"window.hide", "Command window.hide not allowed by ACL"},
      {"process.exit", "Command process.exit not allowed by ACL"},
      {"window.set_size", "Command window.set_size not allowed by ACL"},
      // dorv-cmd's own.
      {"updater.update", "Command updater.update not allowed by ACL"},
      {"updater.download_and_install",
       "invalid args `rid` for command `updater.download_and_install`: command "
       "updater.download_and_install missing required key rid"},
      // Granted, but not an operation this shell has.
      {"webview.position", "Command webview.position not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only window.set_theme needs an argument to succeed. The empty object is also what makes
    // event.listen and updater.download_and_install report their missing key.
    const auto args = c.name == "window.set_theme" ? R"({"theme":"light"})" : "{}";
    const Answer answer = call(c.name, args);
    if (c.failure) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), *c.failure);
    } else {
      EXPECT_TRUE(answer) << answer.error();
    }
  }
  // One change in total shows that no other row reached the window's theme.
  EXPECT_EQ(window.theme_changes, 1);
  EXPECT_FALSE(window.dark);
}

TEST_F(TransportTest, WindowAndApplicationOperationsAnswerFromTheirHandlers) {
  ASSERT_TRUE(call("window.set_theme", R"({"theme":"light"})"));
  EXPECT_EQ(call("window.theme")->text, R"("light")");
  EXPECT_EQ(call("window.set_theme", R"({"theme":"blue"})").error(),
            "invalid args `theme` for command `window.set_theme`: unknown variant `blue`, "
            "expected `light` or `dark`");
  // The answer is JSON text, so the version arrives in quotes; parsing it gives the bare string to
  // compare.
  EXPECT_EQ(*parse_json(call("app.version")->text), std::string(settings::version));
  // The desktop's preference, apart from the theme the page set.
  window.scheme = ColorScheme::light;
  EXPECT_EQ(call("system.color_scheme")->text, R"("light")");
  EXPECT_EQ(call("window.theme")->text, R"("light")");
  ASSERT_TRUE(call("window.set_theme", R"({"theme":"dark"})"));
  // The page is dark now while the desktop still says light, so an answer taken from the window's
  // theme would fail here.
  EXPECT_EQ(call("system.color_scheme")->text, R"("light")");
  // The desktop's contrast, and the page's zoom level within its range.
  EXPECT_EQ(call("system.contrast")->text, R"("normal")");
  window.contrast = Contrast::more;
  EXPECT_EQ(call("system.contrast")->text, R"("more")");
  ASSERT_TRUE(call("window.set_zoom", R"({"level":1.25})"));
  EXPECT_EQ(window.zoom, 1.25);
  // One level above the range, one below it and one that is no number; all three get the same
  // sentence.
  for (const char* args : {R"({"level":9})", R"({"level":0})", R"({"level":"big"})"}) {
    EXPECT_EQ(call("window.set_zoom", args).error(),
              "invalid args `level` for command `window.set_zoom`: expected a number from 0.25 "
              "to 5")
        << args;
  }
  // A refused level never reaches the window: the accepted 1.25 is still in place.
  EXPECT_EQ(window.zoom, 1.25);
}

TEST_F(TransportTest, DemoChartThroughAMessageIsTheSampleChart) {
  const Answer answer = message(R"({"cmd":"demo_chart","args":{}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*parse_json(answer->text), *chart::demo_chart());
}

TEST_F(TransportTest, MalformedMessagesAreRefusedWithASentence) {
  // The first and last texts do not parse, "[]" parses but is no object, and the other two lack a
  // cmd that is a string.
  for (const auto text : {"", "[]", R"({"args":{}})", R"({"cmd":5})", "{\"cmd\":"}) {
    SCOPED_TRACE(text);
    const Answer answer = message(text);
    ASSERT_FALSE(answer);
    EXPECT_FALSE(answer.error().empty());
  }
  // Absent arguments are an empty object.
  EXPECT_TRUE(message(R"({"cmd":"demo_chart"})"));
}

TEST_F(TransportTest, EventsReachEveryListenerUntilItUnsubscribes) {
  transport.emit("tray://refresh", JsonText{"null"});
  EXPECT_TRUE(scripts.empty()) << "no listener, no script";

  ASSERT_TRUE(call("event.listen", R"({"event":"tray://refresh","handler":1})"));
  ASSERT_TRUE(call("event.listen", R"({"event":"tray://refresh","handler":2})"));
  ASSERT_TRUE(call("event.listen", R"({"event":"other","handler":3})"));
  transport.emit("tray://refresh", JsonText{"null"});
  // Two listeners share one script, which carries both ids. Handler 3 listens to another event and
  // is left out.
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(
      scripts[0],
      R"(window.__DORV_IPC_EVENT__&&window.__DORV_IPC_EVENT__("tray://refresh",[1,2],null);)");

  // eventId is the number that was given as handler when listening; removing 1 leaves [2] for the
  // next emit.
  ASSERT_TRUE(call("event.unlisten", R"({"event":"tray://refresh","eventId":1})"));
  // Unknown ids and events are no failure.
  ASSERT_TRUE(call("event.unlisten", R"({"event":"never","eventId":9})"));
  // The payload is already JSON text and goes into the script unchanged, closing tag included.
  transport.emit("tray://refresh", JsonText{R"({"a":"</script>"})"});
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(
      scripts[1],
      R"(window.__DORV_IPC_EVENT__&&window.__DORV_IPC_EVENT__("tray://refresh",[2],{"a":"</script>"});)");

  // The page may emit too; its payload goes to every listener of the event.
  ASSERT_TRUE(call("event.emit", R"({"event":"other","payload":[1,"x"]})"));
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[2],
            R"(window.__DORV_IPC_EVENT__&&window.__DORV_IPC_EVENT__("other",[3],[1,"x"]);)");

  // Handler 2 is still subscribed at this point, so the count of 0 comes from the forgetting.
  transport.forget_listeners();
  EXPECT_EQ(transport.listener_count("tray://refresh"), 0u);
}

TEST_F(TransportTest, EventArgumentsAreChecked) {
  struct Case {
    std::string_view name, args, failure;
  };
  // Each row breaks one argument: a forbidden character in the event name, a missing key, or a
  // value of the wrong type. The failure text names the argument and the command.
  const Case cases[] = {
      {"event.listen", R"({"event":"a b","handler":1})",
       "invalid args `event` for command `event.listen`: Event name must include only "
       "alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"event.listen", R"({"event":"\");alert(1);//","handler":1})",
       "invalid args `event` for command `event.listen`: Event name must include only "
       "alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"event.listen", R"({"event":"x"})",
       "invalid args `handler` for command `event.listen`: command event.listen missing required "
       "key handler"},
      {"event.listen", R"({"event":"x","handler":"1"})",
       "invalid args `handler` for command `event.listen`: invalid type: string \"1\", expected "
       "i64"},
      {"event.unlisten", R"({"event":5,"eventId":1})",
       "invalid args `event` for command `event.unlisten`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Answer answer = call(c.name, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.failure);
  }
  // Two rows named the valid event "x" but had a bad handler; neither may leave a listener behind.
  EXPECT_EQ(transport.listener_count("x"), 0u);
}

TEST(PageBridgeScript, NamesTheMessageHandlerAndDefinesThePageApi) {
  const std::string script = page_bridge_script("dorv");
  // The handler name is used as a quoted property key, so the quotes are part of what is looked
  // for.
  EXPECT_NE(script.find(R"(window.webkit.messageHandlers["dorv"])"), std::string::npos);
  EXPECT_NE(script.find("\"__DORV_IPC__\""), std::string::npos);
  EXPECT_NE(script.find("\"__DORV_IPC_EVENT__\""), std::string::npos);
}

}  // namespace
}  // namespace dorv::app
