#pragma once

// The command table between the native side and its callers, the page and
// dorv-cmd: dispatch by exact name to the entries the caller may call,
// argument decoding in table order, answers as JSON text and failures as one
// sentence. No exception crosses this boundary.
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
#include <type_traits>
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

// Who sends a request: the page in the window, or dorv-cmd (and the tests and
// benchmarks that call the table the way it does).
enum class Caller { page, dorv_cmd };

// Who may call a command. `nobody` lists a name that is refused on purpose.
enum class CalledBy { nobody, page, dorv_cmd, both };

[[nodiscard]] constexpr bool may_call(CalledBy callers, Caller caller) {
  return callers == CalledBy::both ||
         (caller == Caller::page ? callers == CalledBy::page : callers == CalledBy::dorv_cmd);
}

// What the page's own operations act on (app/page_operations.hpp).
struct PageScope;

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

// A body decodes the arguments and runs the handler. `page` is the page that
// sent the request; null for dorv-cmd.
using ImmediateBody = std::function<Answer(App&, PageScope* page, const Json& args)>;
using BackgroundBody = std::function<asio::awaitable<Answer>(App&, PageScope* page, Json args)>;

// One entry of the command table.
struct Command {
  std::string_view name;
  RunsAs where;
  // An ImmediateBody for immediate and serial commands; nothing for a name
  // that is listed without a handler in this build.
  std::variant<std::monostate, ImmediateBody, BackgroundBody> body;
  CalledBy callers = CalledBy::both;
  // The handler acts on the page that asked (its window, its listeners).
  bool needs_page = false;

  [[nodiscard]] RunsAs runs_as() const { return where; }
  [[nodiscard]] bool has_handler() const { return !std::holds_alternative<std::monostate>(body); }
};

// Who may call a command, said in its table entry.
[[nodiscard]] inline Command for_page(Command command) {
  command.callers = CalledBy::page;
  return command;
}
[[nodiscard]] inline Command for_dorv_cmd(Command command) {
  command.callers = CalledBy::dorv_cmd;
  return command;
}
[[nodiscard]] inline Command for_both(Command command) {
  command.callers = CalledBy::both;
  return command;
}

// A name the page may call that this build has no handler for: answered
// "Command {name} not found".
[[nodiscard]] inline Command without_handler(std::string_view name) {
  return Command{name, RunsAs::immediate, std::monostate{}, CalledBy::page};
}

// A name listed so that it stays refused: nobody may call it.
[[nodiscard]] inline Command refused(std::string_view name) {
  return Command{name, RunsAs::immediate, std::monostate{}, CalledBy::nobody};
}

class CommandTable {
 public:
  explicit CommandTable(std::vector<Command> commands);

  [[nodiscard]] const Command* find(std::string_view name) const;

  // The entry `caller` may call under `name`, or the failure it is answered
  // with: for a name it may not call, the same sentence as for a name the
  // table does not have ("Command {name} not allowed by ACL" for a dotted
  // name from the page, "Command {name} not found" otherwise); "Command
  // {name} not found" for a name listed without a handler.
  [[nodiscard]] Result<const Command*> resolve(Caller caller, std::string_view name) const;

  // Answers one request of dorv-cmd through `respond`: at once for immediate
  // commands and refused names, later (posted to the app's owner loop) for
  // serial and background ones. Returns false when the name is refused.
  bool dispatch(App& app, std::string_view name, const Json& args, Responder respond) const;

  // The same for a request of the page; its operations act on `page`.
  bool dispatch_from_page(App& app, PageScope& page, std::string_view name, const Json& args,
                          Responder respond) const;

  // Lets the serial command in progress finish and drops the queued ones
  // unanswered: before anything they use (the app, the page) goes away.
  void stop_serial_work() const;

  [[nodiscard]] const std::vector<Command>& commands() const { return commands_; }

 private:
  bool dispatch_as(Caller caller, App& app, PageScope* page, std::string_view name,
                   const Json& args, Responder respond) const;

  std::vector<Command> commands_;
  // Made only when some command is serial.
  std::shared_ptr<SerialWorker> serial_worker_;
};

// Every command the page or dorv-cmd may call, and the names the page is
// refused, in table order (app/commands.cpp).
CommandTable application_commands();

// The bridge's own failure sentences, each built here only.
enum class BridgeFailure {
  not_found,     // "Command {name} not found"
  not_allowed,   // "Command {name} not allowed by ACL"
  missing_key,   // "invalid args `{key}` for command `{name}`: command {name} missing required key
                 // {key}"
  invalid_args,  // "invalid args `{key}` for command `{name}`: {detail}"
  malformed_request,  // "the page sent a malformed request"
  unnamed_request     // "the page sent a request without a command name"
};
[[nodiscard]] std::string bridge_failure(BridgeFailure failure, std::string_view name,
                                         std::string_view key = {}, std::string_view detail = {});

namespace detail {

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

// A handler takes `(App&, args…)`, or `(App&, PageScope&, args…)` when it acts
// on the page that asked.
template <class Handler, class... Specs>
constexpr bool takes_page =
    std::is_invocable_v<const Handler&, App&, PageScope&, typename Specs::value_type...>;

template <class Handler, class... Specs>
decltype(auto) call_handler(const Handler& handler, App& app, PageScope* page,
                            std::tuple<typename Specs::value_type...>&& values) {
  return std::apply(
      [&](auto&&... v) -> decltype(auto) {
        if constexpr (takes_page<Handler, Specs...>) {
          return handler(app, *page, std::move(v)...);
        } else {
          return handler(app, std::move(v)...);
        }
      },
      std::move(values));
}

template <class Handler, class... Specs>
Command decoding_command(std::string_view name, RunsAs where, Handler handler, Specs... specs) {
  return Command{name, where,
                 ImmediateBody([name, handler, specs = std::make_tuple(specs...)](
                                   App& app, PageScope* page, const Json& args) -> Answer {
                   auto values = detail::decode_args(name, args, specs);
                   if (!values) return fail(std::move(values.error()));
                   return call_handler<Handler, Specs...>(handler, app, page, std::move(*values));
                 }),
                 takes_page<Handler, Specs...> ? CalledBy::page : CalledBy::both,
                 takes_page<Handler, Specs...>};
}

}  // namespace detail

// An immediate command: the handler returns an Answer and runs on the thread
// that delivered the request. It must not wait (see above).
template <class Handler, class... Specs>
Command immediate(std::string_view name, Handler handler, Specs... specs) {
  return detail::decoding_command(name, RunsAs::immediate, std::move(handler), specs...);
}

// A serial command: the handler returns an Answer and runs, with its
// decoding, on the table's serial worker.
template <class Handler, class... Specs>
Command serial(std::string_view name, Handler handler, Specs... specs) {
  return detail::decoding_command(name, RunsAs::serial, std::move(handler), specs...);
}

// A background command: the handler is a coroutine returning an Answer;
// decoding and the handler run together as one task of the runtime.
template <class Handler, class... Specs>
Command background(std::string_view name, Handler handler, Specs... specs) {
  constexpr bool page = detail::takes_page<Handler, Specs...>;
  return Command{
      name, RunsAs::background,
      BackgroundBody([name, handler, specs = std::make_tuple(specs...)](
                         App& app, PageScope* page_scope, Json args) -> asio::awaitable<Answer> {
        return [](std::string_view command, Handler body, std::tuple<Specs...> arg_specs,
                  App& owner, PageScope* scope, Json request) -> asio::awaitable<Answer> {
          auto values = detail::decode_args(command, request, arg_specs);
          if (!values) co_return fail(std::move(values.error()));
          co_return co_await detail::call_handler<Handler, Specs...>(body, owner, scope,
                                                                     std::move(*values));
        }(name, handler, specs, app, page_scope, std::move(args));
      }),
      page ? CalledBy::page : CalledBy::both, page};
}

}  // namespace dorv::app
