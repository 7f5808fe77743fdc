/*
 * Checks the path of the tray menu from the page's JSON to the status item: layout, decoding,
 * click dispatch and the `update_tray` command. The layout tests compare menus as short strings,
 * while the command tests go through the real command table with a recording host in place of a
 * status item. That host keeps each accepted menu, so a test can tell both what was delivered and
 * that nothing was delivered.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/bridge.hpp"
#include "store/vault.hpp"
#include "tray/indicator.hpp"
#include "tray/menu.hpp"
#include "tray/update_tray.hpp"

namespace dorv::tray {
namespace {

// One item as "id|label|on" (or "off"), a separator as "---".
std::vector<std::string> describe(const TrayMenu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) {
    if (item.kind == ItemKind::separator) {
      // The output reduces a separator to "---", so stray fields on one would go unnoticed unless
      // checked here.
      EXPECT_TRUE(item.id.empty() && item.label.empty() && !item.enabled);
      out.push_back("---");
    } else {
      out.push_back(item.id + "|" + item.label + "|" + (item.enabled ? "on" : "off"));
    }
  }
  return out;
}

// Appends the five items that end each menu, so a case spells out only the title and the readings
// part.
std::vector<std::string> with_commands(std::vector<std::string> head) {
  for (const char* tail :
       {"---", "refresh|Read the chart|on", "open|Open Dorv|on", "---", "quit|Quit Dorv|on"}) {
    head.push_back(tail);
  }
  return head;
}

struct MenuCase {
  const char* name;
  std::string title;
  std::vector<TrayLine> lines;
  std::vector<std::string> want;
};

TEST(BuildTrayMenu, LaysOutTitleReadingsAndCommands) {
  std::vector<TrayLine> eight;
  std::vector<std::string> eight_want = {"header|Demo|off", "---"};
  // Digit "3", for example, gives package "pkg3" and value "300" with no trail, and expects
  // "r3|pkg3   300|off".
  for (const char* digit : {"0", "1", "2", "3", "4", "5", "6", "7"}) {
    eight.push_back({std::string("pkg") + digit, std::string(digit) + "00", ""});
    eight_want.push_back(std::string("r") + digit + "|pkg" + digit + "   " + digit + "00|off");
  }
  // Texts must come through verbatim: outer spaces, a lone-space trail and an empty title are
  // kept. Only a trail of length zero drops its gap.
  const std::vector<MenuCase> cases = {
      {"no readings",
       "Dorv",
       {},
       with_commands({"header|Dorv|off", "---", "empty|No readings yet.|off"})},
      {"line with trail",
       "Demo",
       {{"acme-cli", "4,127", "+617"}},
       with_commands({"header|Demo|off", "---", "r0|acme-cli   4,127   +617|off"})},
      {"line without trail: no trailing spaces",
       "Demo",
       {{"acme-cli", "4,127", ""}},
       with_commands({"header|Demo|off", "---", "r0|acme-cli   4,127|off"})},
      {"an em dash trail is not empty",
       "Demo",
       {{"acme-cli", "4,127", "\u2014"}},
       with_commands({"header|Demo|off", "---", "r0|acme-cli   4,127   \u2014|off"})},
      {"held tag and texts taken as they are",
       "Demo",
       {{"  odd_name ", "awaiting", "held 4h"}, {"", "", " "}},
       with_commands({"header|Demo|off", "---", "r0|  odd_name    awaiting   held 4h|off",
                      "r1|       |off"})},  // both gaps stay
      {"eight lines get r0 to r7 in order", "Demo", eight, with_commands(eight_want)},
      {"title with a middle dot, verbatim",
       "Demo \u00b7 last run 14:37",
       {},
       with_commands(
           {"header|Demo \u00b7 last run 14:37|off", "---", "empty|No readings yet.|off"})},
      {"empty title stays empty",
       "",
       {},
       with_commands({"header||off", "---", "empty|No readings yet.|off"})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(build_tray_menu(c.title, c.lines)), c.want) << c.name;
  }
}

TEST(DecodeTrayLine, NeedsAllThreeTextsAndIgnoresOthers) {
  struct Case {
    const char* json;
    // Empty when decoding must fail; `failure` then holds the exact error text, and is null
    // otherwise.
    std::optional<TrayLine> want;
    const char* failure;
  };
  const std::vector<Case> cases = {
      {R"({"package":"a","value":"1","trail":""})", TrayLine{"a", "1", ""}, nullptr},
      {R"({"trail":"+1","extra":5,"value":"1","package":"a"})", TrayLine{"a", "1", "+1"}, nullptr},
      {R"({"package":"a","value":"1"})", std::nullopt, "missing field `trail`"},
      {R"({"value":"1","trail":""})", std::nullopt, "missing field `package`"},
      {R"({"package":"a","value":1,"trail":""})", std::nullopt,
       "invalid type: integer `1`, expected a string"},
      {R"({"package":"a","value":"1","trail":null})", std::nullopt,
       "invalid type: null, expected a string"},
      {R"({"package":"a","package":"b","value":"1","trail":""})", std::nullopt,
       "duplicate field `package`"},
      {R"("a   1")", std::nullopt, "invalid type: string \"a   1\", expected struct TrayLine"},
  };
  for (const auto& c : cases) {
    // The parse result is used unchecked, so each `json` must be well-formed. The duplicate
    // `package` therefore has to get through the parser and be reported by the decoder.
    auto line = decode<TrayLine>(*parse_json(c.json));
    if (c.want) {
      ASSERT_TRUE(line.has_value()) << c.json << ": " << line.error();
      EXPECT_EQ(*line, *c.want) << c.json;
    } else {
      ASSERT_FALSE(line.has_value()) << c.json;
      EXPECT_EQ(line.error(), c.failure) << c.json;
    }
  }
}

TEST(HandleMenuEvent, RunsOnlyTheThreeCommands) {
  std::vector<std::string> ran;
  const MenuActions actions{
      [&](std::uint32_t timestamp) { ran.push_back("open@" + std::to_string(timestamp)); },
      [&] { ran.push_back("quit"); }, [&] { ran.push_back("refresh"); }};
  // "Open" and "refresh " differ from real ids only by case and a trailing space, which pins the
  // exact comparison. The ids of disabled items and the empty id must run nothing either.
  for (const char* id :
       {"open", "quit", "refresh", "header", "r0", "r7", "empty", "Open", "refresh ", ""}) {
    handle_menu_event(id, actions, 4242);
  }
  // The click's time reaches the window, for the window manager's focus rule.
  EXPECT_EQ(ran, (std::vector<std::string>{"open@4242", "quit", "refresh"}));
  handle_menu_event("open", MenuActions{});  // no callback given: nothing happens
}

// A status item that records the menus it is given, and can refuse them.
class RecordingHost final : public TrayHost {
 public:
  Result<void> set_menu(const TrayMenu& menu) override {
    // Refusal comes before recording, so `menus` holds accepted menus only.
    if (refuse) return fail("the panel went away");
    menus.push_back(menu);
    return {};
  }
  std::vector<TrayMenu> menus;
  bool refuse = false;
};

// Runs `update_tray` through the command table against a recording host. Members are initialized
// in declaration order, so the runtime, loop, host and vault must stay above `app`, which is
// constructed from them.
class UpdateTrayCommand : public ::testing::Test {
 protected:
  Runtime runtime{1};
  QueueLoop loop;
  RecordingHost host;
  std::unique_ptr<store::TokenVault> vault = store::make_token_vault();
  app::App app{runtime, loop, *vault, nullptr, &host};
  app::CommandTable table = app::application_commands();

  app::Answer call(std::string_view args) {
    std::optional<app::Answer> answer;
    // The callback writes to a local variable, so the command has to answer before `call` returns;
    // a later answer would write to a dead object.
    table.dispatch(app, "update_tray", *parse_json(args),
                   [&](app::Answer a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value()) << "update_tray answers at once";
    return *answer;
  }
};

TEST_F(UpdateTrayCommand, RebuildsTheWholeMenuAndAnswersNull) {
  // The extra key "ignored" must not make the call fail.
  auto answer = call(R"({"title":"Demo · last run 14:37","lines":[
      {"package":"acme-cli","value":"4,127","trail":"+617"},
      {"package":"acme-py","value":"awaiting","trail":""}],"ignored":1})");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(answer->text, "null");
  ASSERT_EQ(host.menus.size(), 1u);
  EXPECT_EQ(host.menus[0], build_tray_menu("Demo · last run 14:37", {{"acme-cli", "4,127", "+617"},
                                                                     {"acme-py", "awaiting", ""}}));
  // A second call with no lines must deliver a complete new menu, with none of the earlier
  // readings left in it.
  ASSERT_TRUE(call(R"({"title":"Dorv","lines":[]})").has_value());
  ASSERT_EQ(host.menus.size(), 2u);
  EXPECT_EQ(host.menus[1], build_tray_menu("Dorv", {}));
}

TEST_F(UpdateTrayCommand, BadArgumentsFailBeforeAnythingIsBuilt) {
  // One bad line fails the whole call: in the first case the first line is valid and the second
  // lacks its trail. When both arguments are wrong, as in the last case, the error names `title`.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({"title":"Demo","lines":[{"package":"a","value":"1","trail":""},{"package":"b","value":"2"}]})",
       "invalid args `lines` for command `update_tray`: missing field `trail`"},
      {R"({"title":"Demo","lines":{"package":"a","value":"1","trail":""}})",
       "invalid args `lines` for command `update_tray`: invalid type: map, expected a sequence"},
      {R"({"title":"Demo","lines":null})",
       "invalid args `lines` for command `update_tray`: invalid type: null, expected a sequence"},
      {R"({"title":"Demo"})",
       "invalid args `lines` for command `update_tray`: command update_tray missing required key "
       "lines"},
      {R"({"lines":[]})",
       "invalid args `title` for command `update_tray`: command update_tray missing required key "
       "title"},
      {R"({"title":7,"lines":"x"})",
       "invalid args `title` for command `update_tray`: invalid type: integer `7`, expected a "
       "string"},
  };
  for (const auto& [args, failure] : cases) {
    auto answer = call(args);
    ASSERT_FALSE(answer.has_value()) << args;
    EXPECT_EQ(answer.error(), failure);
  }
  // The host outlives the loop, so this covers all the cases at once: none of them got as far as
  // `set_menu`.
  EXPECT_TRUE(host.menus.empty());
}

TEST_F(UpdateTrayCommand, PassesTheStatusItemsFailureOnUnchanged) {
  host.refuse = true;
  auto answer = call(R"({"title":"Demo","lines":[]})");
  ASSERT_FALSE(answer.has_value());
  // The host's own words come back without the "invalid args" prefix that argument errors carry.
  EXPECT_EQ(answer.error(), "the panel went away");
}

TEST(UpdateTray, WithoutAStatusItemIsASilentSuccess) {
  // The line is a valid reading, so success here comes from the null host and not from empty
  // input.
  EXPECT_TRUE(update_tray(nullptr, "Demo", {{"a", "1", ""}}).has_value());
}

}  // namespace
}  // namespace dorv::tray
