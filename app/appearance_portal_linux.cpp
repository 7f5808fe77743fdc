// Reads and watches one key of the XDG desktop portal's appearance settings
// over the session bus (GIO's D-Bus client).

#include "app/appearance_portal_linux.hpp"

#include <string_view>
#include <utility>

namespace dorv::app {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_settings = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
// A portal is started on demand; give it time, but never wait on it.
constexpr int portal_timeout_ms = 10'000;

// Hands `answered` the value itself: older portals wrap it in one more
// variant.
void answer_with(const AppearancePortalKey::ValueAnswered& answered, GVariant* value) {
  GVariantPtr inner(g_variant_ref(value));
  while (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT) != 0) {
    inner.reset(g_variant_get_variant(inner.get()));
  }
  answered(inner.get());
}

}  // namespace

AppearancePortalKey::AppearancePortalKey(const char* key, Answered answered)
    : AppearancePortalKey(appearance_namespace, key,
                          [answered = std::move(answered)](GVariant* value) {
                            std::optional<std::uint32_t> number;
                            if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32) != FALSE) {
                              number = g_variant_get_uint32(value);
                            }
                            answered(number);
                          }) {}

AppearancePortalKey::AppearancePortalKey(const char* name_space, const char* key,
                                         ValueAnswered answered)
    : namespace_(name_space), key_(key), answered_(std::move(answered)) {
  GErrorPtr error;
  bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus_) return;
  // Subscribed before asking, so that no change falls between the two.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus_.get(), portal_name, portal_settings, "SettingChanged", portal_path, namespace_,
      G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, this, nullptr);
  read("ReadOne");
}

AppearancePortalKey::~AppearancePortalKey() {
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void AppearancePortalKey::read(const char* method) {
  g_dbus_connection_call(bus_.get(), portal_name, portal_path, portal_settings, method,
                         g_variant_new("(ss)", namespace_, key_), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, cancellable_.get(), on_read,
                         this);
}

void AppearancePortalKey::on_read(GObject* bus, GAsyncResult* result, gpointer data) {
  GErrorPtr error;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.out()));
  if (!reply) {
    const bool cancelled = g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED) != 0;
    // ReadOne is newer than the portal's first version; Read answers the same.
    const bool old_portal =
        g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) != 0;
    if (cancelled) return;  // `data` is gone
    auto* self = static_cast<AppearancePortalKey*>(data);
    if (old_portal && !self->tried_read_) {
      self->tried_read_ = true;
      self->read("Read");
    }
    return;  // no portal, or no such setting: the caller's fallback holds
  }
  auto* self = static_cast<AppearancePortalKey*>(data);
  GVariantPtr value;
  g_variant_get(reply.get(), "(v)", value.out());
  answer_with(self->answered_, value.get());
}

void AppearancePortalKey::on_setting_changed(GDBusConnection* /*unused*/, const gchar* /*unused*/,
                                             const gchar* /*unused*/, const gchar* /*unused*/,
                                             const gchar* /*unused*/, GVariant* parameters,
                                             gpointer data) {
  if (g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")) == 0) return;
  auto* self = static_cast<AppearancePortalKey*>(data);
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  // The two texts are borrowed from `parameters`; the value is our own.
  GVariantPtr value;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, value.out());
  if (std::string_view(name_space) == self->namespace_ && std::string_view(key) == self->key_) {
    answer_with(self->answered_, value.get());
  }
}

}  // namespace dorv::app
