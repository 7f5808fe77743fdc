// The computer's return on Linux: logind announces sleep and wake with
// PrepareForSleep(true/false) on the system bus; GIO's network monitor tells
// when the network is available again.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <gio/gio.h>

#include "platform/glib_handles.hpp"
#include "app/return_policy.hpp"
#include "app/return_watch.hpp"

namespace dorv::app {
namespace {

constexpr const char* logind_name = "org.freedesktop.login1";
constexpr const char* logind_path = "/org/freedesktop/login1";
constexpr const char* logind_manager = "org.freedesktop.login1.Manager";

// GLib's callbacks get this object's raw address, so it can be neither copied nor moved, and the
// destructor detaches what is still attached.
class GioReturnWatch final : public ReturnWatch {
 public:
  explicit GioReturnWatch(std::function<void()> read_again)
      : read_again_(std::move(read_again)),
        monitor_(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default()))),
        policy_(g_network_monitor_get_network_available(monitor_.get()) != 0),
        cancel_(g_cancellable_new()) {
    g_signal_connect(monitor_.get(), "network-changed", G_CALLBACK(on_network_changed), this);
    // The system bus may be slow or absent: connect without holding up start-up.
    g_bus_get(G_BUS_TYPE_SYSTEM, cancel_.get(), on_system_bus, this);
  }

  ~GioReturnWatch() override {
    // A bus request still under way then finishes with an error, and on_system_bus returns before
    // it touches the destroyed object.
    g_cancellable_cancel(cancel_.get());
    g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    if (system_bus_ && subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(system_bus_.get(), subscription_);
    }
    if (timer_ != 0) g_source_remove(timer_);
  }
  GioReturnWatch(const GioReturnWatch&) = delete;
  GioReturnWatch& operator=(const GioReturnWatch&) = delete;
  GioReturnWatch(GioReturnWatch&&) = delete;
  GioReturnWatch& operator=(GioReturnWatch&&) = delete;

 private:
  static void on_system_bus(GObject* /*unused*/, GAsyncResult* result, gpointer data) {
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) return;  // no system bus, or the watch is gone (cancelled)
    auto* self = static_cast<GioReturnWatch*>(data);
    // The finish call gives a reference of our own, which the handle takes over; the destructor
    // needs the connection to unsubscribe.
    self->system_bus_.reset(bus);
    self->subscription_ = g_dbus_connection_signal_subscribe(
        bus, logind_name, logind_manager, "PrepareForSleep", logind_path, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep, self, nullptr);
  }

  static void on_prepare_for_sleep(GDBusConnection* /*unused*/, const gchar* /*unused*/,
                                   const gchar* /*unused*/, const gchar* /*unused*/,
                                   const gchar* /*unused*/, GVariant* parameters, gpointer data) {
    // g_variant_get needs a value that matches its format, so a signal of another shape is dropped
    // first.
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)")) == 0) return;
    gboolean going_to_sleep = TRUE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    // True announces the sleep, false the wake; only the wake goes to the policy.
    if (going_to_sleep != 0) return;
    auto* self = static_cast<GioReturnWatch*>(data);
    self->answer(self->policy_.woke(ReturnPolicy::Clock::now()));
  }

  static void on_network_changed(GNetworkMonitor* /*unused*/, gboolean available, gpointer data) {
    auto* self = static_cast<GioReturnWatch*>(data);
    self->answer(self->policy_.network_changed(available != 0, ReturnPolicy::Clock::now()));
  }

  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<GioReturnWatch*>(data);
    // Cleared before answer(), which may then set a new timer. GLib drops this source on return,
    // so the destructor must not find its id here.
    self->timer_ = 0;
    self->answer(self->policy_.due(ReturnPolicy::Clock::now()));
    return G_SOURCE_REMOVE;
  }

  void answer(bool read_now) {
    if (read_now && read_again_) read_again_();
    // A held read: wake up when it is due.
    const auto pending = policy_.pending();
    // One timer at a time. If the held time has moved later meanwhile, the running timer fires
    // early, due() says no, and this function sets another for the remainder.
    if (timer_ != 0 || !pending) return;
    // Rounded up, so that the timer does not fire just before the held time: 2.4 ms left becomes 3
    // ms. A time already past gives a negative count, which is raised to 0 because as an unsigned
    // interval it would be a huge wait.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*pending - ReturnPolicy::Clock::now());
    timer_ =
        g_timeout_add(static_cast<guint>(std::max<std::int64_t>(wait.count(), 0)), on_timer, this);
  }

  std::function<void()> read_again_;
  // Declared before the policy, whose initial network state is read from it.
  GObjectPtr<GNetworkMonitor> monitor_;
  ReturnPolicy policy_;
  GObjectPtr<GCancellable> cancel_;
  GObjectPtr<GDBusConnection> system_bus_;
  guint subscription_ = 0;
  guint timer_ = 0;
};

}  // namespace

std::unique_ptr<ReturnWatch> watch_for_return(std::function<void()> read_again) {
  return std::make_unique<GioReturnWatch>(std::move(read_again));
}

}  // namespace dorv::app
