#pragma once

// Owning handles for GLib C values (GObjects, GVariants, GBytes, GErrors,
// GLib-allocated text), for every Linux part that talks to a GLib-based
// service or toolkit. Each is a dorv::Handle: see base/handle.hpp for what
// may go in one (owned references only, never a borrowed pointer).

#include <glib-object.h>

#include "base/handle.hpp"

namespace dorv {

template <class T>
using GObjectPtr = Handle<T*, g_object_unref>;
using GVariantPtr = Handle<GVariant*, g_variant_unref>;
using GBytesPtr = Handle<GBytes*, g_bytes_unref>;
using GErrorPtr = Handle<GError*, g_error_free>;
using GCharPtr = Handle<gchar*, g_free>;

}  // namespace dorv
