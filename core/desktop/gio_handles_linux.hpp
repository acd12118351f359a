#pragma once
// Owning handles for the GIO/GLib objects the Linux desktop code (the Trash,
// reveal and the window host) uses, so every GObject reference, GError, GBytes and
// g_malloc'ed text is released on every way out.
#include <gio/gio.h>

#include <memory>

namespace quillmoor::gio {

struct ObjectUnref {
  void operator()(gpointer object) const noexcept { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct BytesUnref {
  void operator()(GBytes* bytes) const noexcept { g_bytes_unref(bytes); }
};
using Bytes = std::unique_ptr<GBytes, BytesUnref>;

struct CharsFree {
  void operator()(gchar* text) const noexcept { g_free(text); }
};
using Chars = std::unique_ptr<gchar, CharsFree>;

// Collects a GError from a call that takes a `GError**`:
//   gio::ErrorSlot slot; f(..., slot.out()); if (slot.error) ...
struct ErrorSlot {
  GError* raw = nullptr;
  Error error;
  GError** out() { return &raw; }
  ~ErrorSlot() {
    if (raw != nullptr && !error) g_error_free(raw);
  }
  // Takes ownership of what the call left; true when it failed.
  bool failed() {
    if (raw != nullptr) {
      error.reset(raw);
      raw = nullptr;
    }
    return static_cast<bool>(error);
  }
};

}  // namespace quillmoor::gio
