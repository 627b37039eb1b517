#pragma once
// RAII for GLib handles: GObjectPtr owns one reference, GCharPtr owns a g_malloc'd string,
// GHandle one of GLib's other owned types, ErrorPtr a GError. Copying a GObjectPtr takes another
// reference; moving steals it.

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace shell {

template <class T>
class GObjectPtr {
  public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
    static GObjectPtr ref(T* p) {
        return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
    }

    GObjectPtr(const GObjectPtr& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~GObjectPtr() {
        if (p_) g_object_unref(p_);
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() { return std::exchange(p_, nullptr); }
    void reset() { *this = GObjectPtr(); }

  private:
    explicit GObjectPtr(T* p) : p_(p) {}
    T* p_ = nullptr;
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

inline std::string take_string(char* s) {
    GCharPtr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

// One owned handle of a GLib type that is not a GObject, released with its own function.
template <class T, void (*Release)(T*)>
struct GReleaser {
    void operator()(T* p) const { Release(p); }
};
template <class T, void (*Release)(T*)>
using GHandle = std::unique_ptr<T, GReleaser<T, Release>>;

using GBytesPtr = GHandle<GBytes, g_bytes_unref>;
using GUriPtr = GHandle<GUri, g_uri_unref>;
using GStrvPtr = GHandle<gchar*, g_strfreev>;
using GMainContextPtr = GHandle<GMainContext, g_main_context_unref>;
using GMainLoopPtr = GHandle<GMainLoop, g_main_loop_unref>;

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};

// Owned GError; pass out_param() to a GLib call that reports failures.
class ErrorPtr {
  public:
    GError** out_param() {
        e_.reset();
        return &raw_;
    }
    explicit operator bool() { return adopt_() != nullptr; }
    // The error itself, for g_error_matches; owned here.
    const GError* get() { return adopt_(); }
    std::string text() {
        GError* e = adopt_();
        return e ? std::string(e->message) : std::string();
    }
    ~ErrorPtr() { adopt_(); }

  private:
    GError* adopt_() {
        if (raw_) {
            e_.reset(raw_);
            raw_ = nullptr;
        }
        return e_.get();
    }
    GError* raw_ = nullptr;
    std::unique_ptr<GError, GErrorDeleter> e_;
};

}  // namespace shell
