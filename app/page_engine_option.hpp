#pragma once

#include <glib.h>

namespace dorv::app {

// The page's process runs without JavaScriptCore's top tier (FTL). The page
// redraws up to a thousand rows every half minute for as long as Dorv runs;
// the FTL compiles its hot functions again over the first thousands of
// renders, and the web process keeps a few MiB more for good after them,
// where the tiers below it draw a new chart as fast.
//
// JavaScriptCore reads its options from its process's environment, so the
// page's process is given the option through ours while WebKit starts it.
// It is set before any thread exists (adding a variable may move the
// environment's table under a reader) and taken out once the page's process
// has started, so nothing started later (a browser, a restarted Dorv)
// inherits it. A value already in the environment is left as it is.
class PageEngineOptionWhileStarting {
 public:
  PageEngineOptionWhileStarting() : set_here_(g_getenv(name) == nullptr) {
    if (set_here_) g_setenv(name, "0", TRUE);
  }
  ~PageEngineOptionWhileStarting() {
    if (set_here_) g_unsetenv(name);
  }
  PageEngineOptionWhileStarting(const PageEngineOptionWhileStarting&) = delete;
  PageEngineOptionWhileStarting& operator=(const PageEngineOptionWhileStarting&) = delete;

 private:
  static constexpr const char* name = "JSC_useFTLJIT";
  bool set_here_;
};

}  // namespace dorv::app
