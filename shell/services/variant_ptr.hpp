#pragma once
// Owned GVariant references. adopt_variant sinks a floating reference, so a value from
// g_variant_new* and a reply from g_dbus_connection_call_sync are held the same way.

#include <glib.h>

#include <memory>

namespace shell::services {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

inline VariantPtr adopt_variant(GVariant* v) {
    return VariantPtr(v ? g_variant_ref_sink(v) : nullptr);
}

}  // namespace shell::services
