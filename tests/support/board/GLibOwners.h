// Move-only owners for the GLib objects the board holds: a GObject reference, a GError and a
// g_malloc'ed string are released exactly once, on every path.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace board {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

// Collects a GError from a call that takes a GError**; `Message()` is empty when none was set.
class GErrorSlot {
public:
    GError** Out() { return &raw_; }
    std::string Message() const { return raw_ != nullptr ? raw_->message : ""; }
    ~GErrorSlot() {
        if (raw_ != nullptr) {
            g_error_free(raw_);
        }
    }
    GErrorSlot() = default;
    GErrorSlot(const GErrorSlot&) = delete;
    GErrorSlot& operator=(const GErrorSlot&) = delete;

private:
    GError* raw_ = nullptr;
};

}  // namespace board
