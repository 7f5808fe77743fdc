/*
 * Runs the start-up steps against a shell that logs what it is asked to do, so a test compares a
 * list of strings instead of opening a window. The fixture builds a fresh App for each test, and
 * start_up is given either the application's own steps or three made-up ones whose outcomes the
 * test picks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell.hpp"
#include "app/startup.hpp"
#include "store/vault.hpp"

namespace dorv::app {
namespace {

class RecordingShell final : public Shell {
 public:
  // Entries stand in call order; an emit keeps the event name but drops the payload.
  std::vector<std::string> calls;
  using Shell::show_window;
  void show_window(Activation) override { calls.push_back("show_window"); }
  void emit(std::string event, JsonText) override { calls.push_back("emit " + event); }
  void quit() override { calls.push_back("quit"); }
};

struct StartupTest : ::testing::Test {
  // Members are built in this order, so app comes last: it is made from the others.
  Runtime runtime{1};
  QueueLoop loop;
  RecordingShell shell;
  std::unique_ptr<store::TokenVault> vault = store::make_token_vault();
  App app{runtime, loop, *vault, &shell};
};

TEST_F(StartupTest, ApplicationStepsEndByShowingTheWindow) {
  const auto steps = startup_steps();
  ASSERT_TRUE(start_up(app, steps));
  EXPECT_EQ(shell.calls, std::vector<std::string>{"show_window"});
}

TEST_F(StartupTest, TheFirstFailingStepEndsStartUpWithItsText) {
  std::vector<std::string> ran;
  // The inner lambda copies name and outcome because it runs after this one has returned; ran
  // outlives both.
  auto step = [&](std::string_view name, Result<void> outcome) {
    return StartupStep{name, [&ran, name, outcome](App&) {
                         ran.emplace_back(name);
                         return outcome;
                       }};
  };
  for (std::size_t failing = 0; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    ran.clear();
    std::vector<StartupStep> steps;
    for (std::size_t i = 0; i < 3; ++i) {
      const char* names[] = {"one", "two", "three"};
      steps.push_back(step(names[i], i == failing
                                         ? Result<void>(fail(std::string("broke ") + names[i]))
                                         : Result<void>()));
    }
    const auto outcome = start_up(app, steps);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), std::string("broke ") + steps[failing].name.data());
    // With failing = 1, "one" and "two" run, so ran holds 2 names and the error is "broke two".
    EXPECT_EQ(ran.size(), failing + 1) << "no step after the failing one runs";
  }
}

TEST_F(StartupTest, WithoutAWindowStartUpStillSucceeds) {
  App headless{runtime, loop, *vault};
  EXPECT_TRUE(start_up(headless, startup_steps()));
}

TEST(RunFailure, MessageAndStatus) {
  EXPECT_EQ(run_failure_message("the icon could not be decoded"),
            "error while running Dorv: the icon could not be decoded");
  EXPECT_EQ(exit_status_run_failure, 101);
}

}  // namespace
}  // namespace dorv::app
