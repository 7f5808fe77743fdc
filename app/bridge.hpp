#pragma once

// The command table between the page and the native side: dispatch by exact
// name, argument decoding in table order, answers as JSON text and failures as
// one sentence. No exception crosses this boundary.
//
// Where a command runs is part of its entry:
// - immediate: on the thread that delivered the request (the GTK thread in
//   the window). An immediate handler never waits on a lock, a disk sync or
//   another process (the keychain included): whatever may wait is serial or
//   background, so the window and the status item never freeze.
// - serial: on the table's one serial worker, one at a time, in the order the
//   requests came; the answers reach the caller's thread in that order. The
//   store's commands run here, so their read-change-write sequences never
//   overlap and the page sees the answers in the order it asked.
// - background: as a task of the asynchronous runtime; several at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/serial_worker.hpp"

#include "app/app.hpp"
#include "base/json.hpp"

namespace dorv::app {

// A command's answer: serialised JSON, or the failure text.
using Answer = Result<JsonText>;
// Receives the one answer to a request, on the thread that owns the caller.
using Responder = std::function<void(Answer)>;

enum class RunsAs { immediate, serial, background };

// An argument that must be present, decoded with decode<T>.
template <class T>
struct Required {
  using value_type = T;
  std::string_view key;
};

// An argument that may be absent or null (both taken as absent).
template <class T>
struct Optional {
  using value_type = std::optional<T>;
  std::string_view key;
};

using ImmediateBody = std::function<Answer(App&, const Json& args)>;
using BackgroundBody = std::function<asio::awaitable<Answer>(App&, Json args)>;

struct Command {
  std::string_view name;
  RunsAs where;
  // An ImmediateBody for immediate and serial commands.
  std::variant<ImmediateBody, BackgroundBody> body;

  RunsAs runs_as() const { return where; }
};

class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> commands);

  const Command* find(std::string_view name) const;

  // Answers one request through `respond`: at once for immediate commands and
  // unknown names, later (posted to the app's owner loop) for serial and
  // background ones. Returns false when the name is not in the table; the
  // answer is then "Command {name} not found".
  bool dispatch(App& app, std::string_view name, const Json& args, Responder respond) const;

  // Lets the serial command in progress finish and drops the queued ones
  // unanswered: before anything they use (the app, the page) goes away.
  void stop_serial_work() const;

 private:
  std::vector<Command> commands_;
  // Made only when some command is serial.
  std::shared_ptr<SerialWorker> serial_worker_;
};

// The commands of this build, in table order.
CommandTable application_commands();

// The bridge's own failure sentences, each built here only.
enum class BridgeFailure {
  not_found,    // "Command {name} not found"
  not_allowed,  // "Command {name} not allowed by ACL"
  missing_key,  // "invalid args `{key}` for command `{name}`: command {name} missing required key
                // {key}"
  invalid_args  // "invalid args `{key}` for command `{name}`: {detail}"
};
[[nodiscard]] std::string bridge_failure(BridgeFailure failure, std::string_view name,
                                         std::string_view key = {}, std::string_view detail = {});

namespace detail {

inline std::string invalid_args(std::string_view key, std::string_view command,
                                std::string_view detail) {
  return bridge_failure(BridgeFailure::invalid_args, command, key, detail);
}
const Json* member(const Json& args, std::string_view key);

template <class T>
bool decode_arg(std::string_view command, const Json& args, const Required<T>& spec, T& out,
                std::string& failure) {
  const Json* value = member(args, spec.key);
  if (value == nullptr) {
    failure = bridge_failure(BridgeFailure::missing_key, command, spec.key);
    return false;
  }
  auto decoded = decode<T>(*value);
  if (!decoded) {
    failure = bridge_failure(BridgeFailure::invalid_args, command, spec.key, decoded.error());
    return false;
  }
  out = std::move(*decoded);
  return true;
}

template <class T>
bool decode_arg(std::string_view command, const Json& args, const Optional<T>& spec,
                std::optional<T>& out, std::string& failure) {
  const Json* value = member(args, spec.key);
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  auto decoded = decode<T>(*value);
  if (!decoded) {
    failure = bridge_failure(BridgeFailure::invalid_args, command, spec.key, decoded.error());
    return false;
  }
  out = std::move(*decoded);
  return true;
}

// Decodes every argument in table order, stopping at the first failure.
template <class... Specs>
Result<std::tuple<typename Specs::value_type...>> decode_args(std::string_view command,
                                                              const Json& args,
                                                              const std::tuple<Specs...>& specs) {
  std::tuple<typename Specs::value_type...> values;
  std::string failure;
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (decode_arg(command, args, std::get<I>(specs), std::get<I>(values), failure) && ...);
  }
  (std::index_sequence_for<Specs...>{});
  if (!ok) return fail(std::move(failure));
  return values;
}

}  // namespace detail

namespace detail {

template <class Handler, class... Specs>
ImmediateBody decoding_body(std::string_view name, Handler handler, Specs... specs) {
  return [name, handler, specs = std::make_tuple(specs...)](App& app, const Json& args) -> Answer {
    auto values = detail::decode_args(name, args, specs);
    if (!values) return fail(std::move(values.error()));
    return std::apply([&](auto&&... v) { return handler(app, std::move(v)...); },
                      std::move(*values));
  };
}

}  // namespace detail

// An immediate command: `handler(App&, args…)` returns an Answer and runs on
// the thread that delivered the request. It must not wait (see above).
template <class Handler, class... Specs>
Command immediate(std::string_view name, Handler handler, Specs... specs) {
  return Command{name, RunsAs::immediate, detail::decoding_body(name, handler, specs...)};
}

// A serial command: `handler(App&, args…)` returns an Answer and runs, with
// its decoding, on the table's serial worker.
template <class Handler, class... Specs>
Command serial(std::string_view name, Handler handler, Specs... specs) {
  return Command{name, RunsAs::serial, detail::decoding_body(name, handler, specs...)};
}

// A background command: `handler(App&, args…)` is a coroutine returning an
// Answer; decoding and the handler run together as one task of the runtime.
template <class Handler, class... Specs>
Command background(std::string_view name, Handler handler, Specs... specs) {
  return Command{name, RunsAs::background,
                 BackgroundBody([name, handler, specs = std::make_tuple(specs...)](
                                    App& app, Json args) -> asio::awaitable<Answer> {
                   return [](std::string_view command, Handler body, std::tuple<Specs...> arg_specs,
                             App& owner, Json request) -> asio::awaitable<Answer> {
                     auto values = detail::decode_args(command, request, arg_specs);
                     if (!values) co_return fail(std::move(values.error()));
                     co_return co_await std::apply(
                         [&](auto&&... v) { return body(owner, std::move(v)...); },
                         std::move(*values));
                   }(name, handler, specs, app, std::move(args));
                 })};
}

}  // namespace dorv::app
