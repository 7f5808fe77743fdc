#pragma once

// One key of the XDG desktop portal's settings, read once and then watched
// through the portal's SettingChanged signal. Shared by the colour scheme and
// the contrast sources (keys of "org.freedesktop.appearance", which differ
// only in the key and in what they fall back to without a portal) and by the
// animation setting (a key of the desktop's own namespace).

#include <cstdint>
#include <functional>
#include <optional>

#include <gio/gio.h>

#include "platform/glib_handles.hpp"

namespace dorv::app {

class AppearancePortalKey {
 public:
  // The key's value as the portal reports it: its number, or nullopt when
  // it is not one.
  using Answered = std::function<void(std::optional<std::uint32_t>)>;
  // The key's value, unwrapped from the portal's variants; borrowed for the
  // call only.
  using ValueAnswered = std::function<void(GVariant*)>;

  // Asks without waiting. `answered` runs on the main loop when the portal
  // answers and at every change of the key; never when there is no portal
  // or it does not know the key. A key of "org.freedesktop.appearance":
  AppearancePortalKey(const char* key, Answered answered);
  // Any namespace's key (both names must outlive the reader):
  AppearancePortalKey(const char* name_space, const char* key, ValueAnswered answered);
  ~AppearancePortalKey();

  AppearancePortalKey(const AppearancePortalKey&) = delete;
  AppearancePortalKey& operator=(const AppearancePortalKey&) = delete;
  AppearancePortalKey(AppearancePortalKey&&) = delete;
  AppearancePortalKey& operator=(AppearancePortalKey&&) = delete;

 private:
  void read(const char* method);
  static void on_read(GObject* bus, GAsyncResult* result, gpointer data);
  static void on_setting_changed(GDBusConnection* /*unused*/, const gchar* /*unused*/,
                                 const gchar* /*unused*/, const gchar* /*unused*/,
                                 const gchar* /*unused*/, GVariant* parameters, gpointer data);

  const char* namespace_;
  const char* key_;
  ValueAnswered answered_;
  GObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  bool tried_read_ = false;
};

}  // namespace dorv::app
