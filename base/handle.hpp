#pragma once

// One owner for every C resource: a pointer from a C library (a GObject, a
// GVariant, a GError, a curl handle, an archive reader, a loaded library's
// value), a file descriptor, a temporary folder. Handle<T, Release> holds a
// value of T and calls Release on it once, when dropped or replaced; the
// empty value (nullptr, -1 for a descriptor, an empty path) is never released.
//
// Only what the code created, or was handed with ownership ("transfer full"
// in GLib's words), goes into a handle. A borrowed pointer
// (gtk_settings_get_default(), a string read with g_variant_get's "&s")
// stays a plain pointer: releasing it would free what its owner still uses.
//
//   Handle<GVariant*, g_variant_unref> reply(g_dbus_connection_call_sync(…));
//   Handle<GError*, g_error_free> error;  call(…, error.out());

#include <filesystem>
#include <functional>
#include <system_error>
#include <type_traits>
#include <utility>

namespace dorv {

// What a handle of T holds when it owns nothing.
template <class T>
struct EmptyHandle {
  static T value() { return T{}; }
};
struct NoDescriptor {
  static int value() { return -1; }
};

template <class T, auto Release, class Empty = EmptyHandle<T>>
class Handle {
 public:
  Handle() = default;
  explicit Handle(T value) noexcept : value_(std::move(value)) {}
  Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, Empty::value())) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, Empty::value()));
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  [[nodiscard]] const T& get() const noexcept { return value_; }
  [[nodiscard]] explicit operator bool() const noexcept { return value_ != Empty::value(); }

  T operator->() const noexcept requires std::is_pointer_v<T> { return value_; }
  auto& operator*() const noexcept requires std::is_pointer_v<T> { return *value_; }

  // Releases what is held (if anything) and holds `value`.
  void reset(T value = Empty::value()) noexcept {
    T old = std::exchange(value_, std::move(value));
    if (old != Empty::value()) std::invoke(Release, old);
  }

  // Gives up ownership without releasing.
  [[nodiscard]] T release() noexcept { return std::exchange(value_, Empty::value()); }

  // Releases now and answers what the release call answered (close()'s
  // result, for one): for a caller that must hear of a late failure. Only
  // while holding something.
  auto release_now() noexcept {
    return std::invoke(Release, std::exchange(value_, Empty::value()));
  }

  // For a C call that hands ownership back through a pointer argument
  // (GError**, an out parameter): empties the handle first.
  [[nodiscard]] T* out() noexcept {
    reset();
    return &value_;
  }

 private:
  T value_ = Empty::value();
};

// A file descriptor, closed when dropped. Answers close()'s errno (0 when it
// closed cleanly), which release_now passes on.
int close_descriptor(int fd) noexcept;
using FileDescriptor = Handle<int, close_descriptor, NoDescriptor>;

// A folder that this process made for itself, removed with all it holds
// when dropped; a failure to remove it is ignored.
void remove_folder(const std::filesystem::path& folder) noexcept;
using TemporaryFolder = Handle<std::filesystem::path, remove_folder>;

}  // namespace dorv
