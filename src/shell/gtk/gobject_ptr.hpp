#pragma once
// Owners for GLib reference counts: every GObject and boxed reference the
// backend holds goes through one of these, so no path forgets an unref.
#include <glib-object.h>

#include <memory>
#include <utility>

namespace shell::gtk {

// Shared owner of one GObject reference.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller already owns (a "transfer full" result).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Takes a new reference; a floating reference is sunk.
  static GObjectPtr ref(T* object) {
    if (object) g_object_ref_sink(G_OBJECT(object));
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(G_OBJECT(object_));
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(G_OBJECT(object));
  }
  [[nodiscard]] T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Unique owner of a reference that is released by a plain function
// (boxed types, GVariant, g_free'd memory).
template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* pointer) const {
    Release(pointer);
  }
};
template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

using GCharPtr = Owned<char, g_free>;
using GStrvPtr = Owned<char*, g_strfreev>;

}  // namespace shell::gtk
