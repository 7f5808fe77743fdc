// The status item as an Ayatana AppIndicator: a StatusNotifierItem whose menu
// is exported over D-Bus (com.canonical.dbusmenu). GTK main thread only.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "dorv/settings.hpp"
#include "platform/glib_handles.hpp"
#include "tray/indicator.hpp"

namespace dorv::tray {
namespace {

// The status item's id; its D-Bus paths are derived from it
// (/org/ayatana/NotificationItem/main and …/Menu).
constexpr const char* indicator_id = "main";
constexpr const char* item_path_prefix = "/org/ayatana/NotificationItem/";
// The icons are written under these names into a private folder that the
// indicator names as its icon theme path; panels that want symbolic icons
// find the "-symbolic" variant beside the coloured one.
constexpr const char* icon_name = "dorv-tray";
constexpr const char* symbolic_icon_name = "dorv-tray-symbolic";
constexpr mode_t private_folder_mode = 0700;
// Where each native item keeps the id of the menu item it shows.
constexpr const char* item_id_key = "dorv-item-id";

// A menu owned by us: destroyed (not merely unreferenced) when dropped,
// because a GtkMenu lives inside its own popup window that GTK keeps alive.
void destroy_menu(GtkWidget* menu) {
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}
using MenuPtr = Handle<GtkWidget*, destroy_menu>;

// Decodes a PNG completely; the failure is the decoder's own text.
Result<void> decode_png(std::span<const unsigned char> png) {
  GError* raw_error = nullptr;
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &raw_error));
  if (!loader) return fail(GErrorPtr(raw_error)->message);
  const bool written =
      gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw_error) != 0;
  GErrorPtr write_error(raw_error);
  raw_error = nullptr;
  // Always close: a loader dropped unclosed complains on standard error.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr) != 0;
  GErrorPtr close_error(raw_error);
  if (!written) return fail(write_error->message);
  if (!closed) return fail(close_error->message);
  if (gdk_pixbuf_loader_get_pixbuf(loader.get()) == nullptr) {
    return fail("the tray icon holds no image");
  }
  return {};
}

// A real directory (not a link) of this user that nobody else may change.
bool is_private_folder(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 07777) == private_folder_mode;
}

// Where the icon files go. `made` holds the folder when it is a temporary
// one of this process, so that it goes when the status item does.
struct IconFolder {
  std::string path;
  TemporaryFolder made;
};

// A private folder for the icon files: the user's runtime folder (or cache
// folder when there is none), under the application's identifier. A folder
// found there that someone else could have made or changed is not used
// (a link to elsewhere, another owner, open permissions): the icons then go
// to a fresh private temporary folder instead.
Result<IconFolder> icon_folder() {
  const std::string identifier(settings::identifier);
  const GCharPtr parent(g_build_filename(g_get_user_runtime_dir(), identifier.c_str(), nullptr));
  const GCharPtr path(g_build_filename(parent.get(), "tray", nullptr));
  if (g_mkdir_with_parents(path.get(), private_folder_mode) == 0 &&
      is_private_folder(parent.get()) && is_private_folder(path.get())) {
    return IconFolder{path.get(), {}};
  }
  GErrorPtr error;
  const GCharPtr fresh(g_dir_make_tmp("dorv-tray-XXXXXX", error.out()));
  if (!fresh) return fail("could not create the tray icon folder: " + std::string(error->message));
  return IconFolder{fresh.get(), TemporaryFolder(fresh.get())};
}

// Panels that show status items register as the StatusNotifierWatcher on the
// session bus; stock GNOME has none without its AppIndicator extension.
bool status_item_host_present() {
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
  if (!reply) return false;
  gboolean present = FALSE;
  g_variant_get(reply.get(), "(b)", &present);
  return present != 0;
}

Result<void> write_icon(const std::string& folder, const char* name,
                        std::span<const unsigned char> png) {
  const std::string file = std::string(name) + ".png";
  const GCharPtr path(g_build_filename(folder.c_str(), file.c_str(), nullptr));
  GError* raw_error = nullptr;
  if (g_file_set_contents(path.get(), reinterpret_cast<const gchar*>(png.data()),
                          static_cast<gssize>(png.size()), &raw_error) == 0) {
    return fail("could not save the tray icon: " + std::string(GErrorPtr(raw_error)->message));
  }
  return {};
}

// A panel that speaks StatusNotifierItem reads the menu over D-Bus only, so
// the menu is exported straight as dbusmenu items: no widgets, a fraction of
// the main-thread time of a GtkMenu. Without such a panel the indicator falls
// back to a classic tray icon that pops up a GtkMenu; only then is the menu
// also built from widgets (which the indicator then exports itself).
class AyatanaIndicator final : public TrayHost {
 public:
  AyatanaIndicator(MenuActions actions, TemporaryFolder icon_folder)
      : icon_folder_(std::move(icon_folder)), actions_(std::move(actions)) {}

  AyatanaIndicator(const AyatanaIndicator&) = delete;
  AyatanaIndicator& operator=(const AyatanaIndicator&) = delete;
  AyatanaIndicator(AyatanaIndicator&&) = delete;
  AyatanaIndicator& operator=(AyatanaIndicator&&) = delete;

  ~AyatanaIndicator() override {
    if (indicator_) g_signal_handlers_disconnect_by_data(indicator_.get(), this);
    // The indicator drops its own reference to the menu; ours destroys it.
    indicator_.reset();
    gtk_menu_.reset();
    server_.reset();
  }

  Result<void> show(const std::string& icon_folder, const TrayMenu& first_menu) {
    const std::string menu_path = std::string(item_path_prefix) + indicator_id + "/Menu";
    server_.reset(dbusmenu_server_new(menu_path.c_str()));
    if (!server_) return fail("could not create the status item's menu");
    indicator_.reset(app_indicator_new_with_path(
        indicator_id, icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder.c_str()));
    if (!indicator_) return fail("could not create the status item");
    g_object_set(indicator_.get(), "dbus-menu-server", server_.get(), nullptr);
    const std::string title(settings::product_name);
    app_indicator_set_title(indicator_.get(), title.c_str());
    app_indicator_set_icon_full(indicator_.get(), icon_name, title.c_str());
    g_signal_connect(indicator_.get(), APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                     G_CALLBACK(on_connection_changed), this);
    // Until a panel answers, the menu also exists as widgets for the fallback.
    if (auto shown = set_menu(first_menu); !shown) return shown;
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
    return {};
  }

  Result<void> set_menu(const TrayMenu& menu) override {
    if (panel_connected_) {
      auto root = build_exported(menu);
      if (!root) return fail(std::move(root.error()));
      dbusmenu_server_set_root(server_.get(), root->get());
    } else {
      auto widgets = build_widgets(menu);
      if (!widgets) return fail(std::move(widgets.error()));
      app_indicator_set_menu(indicator_.get(), GTK_MENU(widgets->get()));
      // The previous menu is destroyed only now that the new one is in place.
      gtk_menu_ = std::move(*widgets);
    }
    current_ = menu;
    return {};
  }

 private:
  // dbusmenu reads "_" as a mnemonic mark; a literal one is written "__".
  static std::string dbusmenu_label(std::string_view label) {
    std::string escaped;
    escaped.reserve(label.size());
    for (const char c : label) {
      if (c == '_') escaped.push_back('_');
      escaped.push_back(c);
    }
    return escaped;
  }

  Result<GObjectPtr<DbusmenuMenuitem>> build_exported(const TrayMenu& menu) {
    GObjectPtr<DbusmenuMenuitem> root(dbusmenu_menuitem_new());
    if (!root) return fail("could not create the tray menu");
    dbusmenu_menuitem_property_set(root.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                   DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (const TrayItem& item : menu.items) {
      const GObjectPtr<DbusmenuMenuitem> entry(dbusmenu_menuitem_new());
      if (!entry) return fail("could not create a tray menu item");
      if (item.kind == ItemKind::separator) {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(entry.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                       dbusmenu_label(item.label).c_str());
        if (!item.enabled) {
          dbusmenu_menuitem_property_set_bool(entry.get(), DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
        }
        g_object_set_data_full(G_OBJECT(entry.get()), item_id_key, g_strdup(item.id.c_str()),
                               g_free);
        // Disabled items get no handler: a D-Bus click still activates them.
        if (item.enabled) {
          g_signal_connect(entry.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                           G_CALLBACK(on_exported_activated), this);
        }
      }
      dbusmenu_menuitem_child_append(root.get(), entry.get());
    }
    return root;
  }

  Result<MenuPtr> build_widgets(const TrayMenu& menu) {
    GtkWidget* raw = gtk_menu_new();
    if (raw == nullptr) return fail("could not create the tray menu");
    MenuPtr native(GTK_WIDGET(g_object_ref_sink(raw)));
    for (const TrayItem& item : menu.items) {
      GtkWidget* widget = item.kind == ItemKind::separator
                              ? gtk_separator_menu_item_new()
                              : gtk_menu_item_new_with_label(item.label.c_str());
      if (widget == nullptr) return fail("could not create a tray menu item");
      if (item.kind == ItemKind::text) {
        gtk_widget_set_sensitive(widget, item.enabled ? TRUE : FALSE);
        g_object_set_data_full(G_OBJECT(widget), item_id_key, g_strdup(item.id.c_str()), g_free);
        if (item.enabled)
          g_signal_connect(widget, "activate", G_CALLBACK(on_widget_activated), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(native.get()), widget);
      gtk_widget_show(widget);
    }
    return native;
  }

  void chosen(GObject* item, std::uint32_t timestamp) {
    const auto* id = static_cast<const char*>(g_object_get_data(item, item_id_key));
    if (id != nullptr) handle_menu_event(id, actions_, timestamp);
  }

  // The panel's click comes with the time it happened, on the display's clock.
  static void on_exported_activated(DbusmenuMenuitem* item, guint timestamp, gpointer self) {
    if (dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED) == 0) return;
    static_cast<AyatanaIndicator*>(self)->chosen(G_OBJECT(item), timestamp);
  }

  static void on_widget_activated(GtkMenuItem* item, gpointer self) {
    if (gtk_widget_get_sensitive(GTK_WIDGET(item)) == 0) return;
    static_cast<AyatanaIndicator*>(self)->chosen(G_OBJECT(item), gtk_get_current_event_time());
  }

  // A panel came or went: rebuild the current menu in the form it needs.
  static void on_connection_changed(AppIndicator* /*indicator*/, gboolean connected,
                                    gpointer data) {
    auto* self = static_cast<AyatanaIndicator*>(data);
    if (self->panel_connected_ == static_cast<bool>(connected)) return;
    self->panel_connected_ = connected != 0;
    (void)self->set_menu(self->current_);
  }

  // First, so that it is removed after the indicator that shows its icons.
  TemporaryFolder icon_folder_;
  MenuActions actions_;
  GObjectPtr<DbusmenuServer> server_;
  GObjectPtr<AppIndicator> indicator_;
  MenuPtr gtk_menu_;  // the fallback's widgets, kept while the indicator may show them
  TrayMenu current_;
  bool panel_connected_ = false;
};

}  // namespace

Result<std::unique_ptr<TrayHost>> create_indicator(const TrayIcons& icons,
                                                   const TrayMenu& first_menu,
                                                   MenuActions actions) {
  if (auto decoded = decode_png(icons.png); !decoded) return fail(std::move(decoded.error()));
  if (auto decoded = decode_png(icons.symbolic_png); !decoded) {
    return fail(std::move(decoded.error()));
  }
  auto folder = icon_folder();
  if (!folder) return fail(std::move(folder.error()));
  if (auto written = write_icon(folder->path, icon_name, icons.png); !written) {
    return fail(std::move(written.error()));
  }
  if (auto written = write_icon(folder->path, symbolic_icon_name, icons.symbolic_png); !written) {
    return fail(std::move(written.error()));
  }
  auto indicator = std::make_unique<AyatanaIndicator>(std::move(actions), std::move(folder->made));
  if (auto shown = indicator->show(folder->path, first_menu); !shown) {
    return fail(std::move(shown.error()));
  }
  // Said once, at start-up: the window works either way.
  if (!status_item_host_present()) {
    std::cerr << "Dorv: this desktop shows no status items (no StatusNotifierWatcher on the "
                 "session bus), so the status item falls back to a classic tray icon or is "
                 "absent; on GNOME, install and enable gnome-shell-extension-appindicator\n";
  }
  return std::unique_ptr<TrayHost>(std::move(indicator));
}

}  // namespace dorv::tray
