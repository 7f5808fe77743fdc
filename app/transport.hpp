#pragma once

// The page's way in. A request (a name and a JSON object of arguments) goes to
// the command table as the page's: it is answered only when the table lists
// the name for the page, and the page's own operations (app/page_operations.hpp)
// act on this transport's window and listeners. The transport also keeps the
// page's event listeners, so that a native event reaches every one of them.
//
// Not thread-safe: used on the thread that delivers the page's requests (the
// GTK main thread in the application).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge.hpp"
#include "app/page_operations.hpp"

namespace dorv::app {

// Evaluates a script in the page (the shell's way of calling the page).
using ScriptRunner = std::function<void(std::string script)>;

class PageTransport final : public PageEvents {
 public:
  // `window`: what the page's window operations act on.
  PageTransport(App& app, const CommandTable& commands, PageWindow& window,
                ScriptRunner run_script);
  ~PageTransport() override = default;
  PageTransport(const PageTransport&) = delete;
  PageTransport& operator=(const PageTransport&) = delete;
  PageTransport(PageTransport&&) = delete;
  PageTransport& operator=(PageTransport&&) = delete;

  // Answers one request through `respond`.
  void request(std::string_view name, const Json& args, Responder respond);

  // One message as the page's injected script sends it:
  // {"cmd": name, "args": {…}} serialised as JSON text.
  void handle_message(std::string_view message, Responder respond);

  // Delivers `payload` to every listener of `event`; nothing happens when the
  // event has no listener.
  void emit(std::string_view event, const JsonText& payload) override;

  // Adds the page's handler id to `event` (once); removes it again.
  void listen(std::string_view event, std::int64_t handler) override;
  void unlisten(std::string_view event, std::int64_t handler) override;

  // Forgets every listener: a new document replaced the page.
  void forget_listeners() { listeners_.clear(); }

  [[nodiscard]] std::size_t listener_count(std::string_view event) const;

 private:
  App& app_;
  const CommandTable& commands_;
  PageScope scope_;
  ScriptRunner run_script_;
  // Event name → the page's handler ids, in the order they subscribed.
  std::map<std::string, std::vector<std::int64_t>, std::less<>> listeners_;
};

// The script the shell injects at document start: defines
// window.__DORV_IPC__ = { invoke(name, args), listen(event, handler) } over the
// script message handler named `message_handler`, and the dispatcher that
// native events call.
std::string page_bridge_script(std::string_view message_handler);

}  // namespace dorv::app
