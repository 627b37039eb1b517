// Every run of this binary gets a session bus of its own, so that tests running side by side
// never meet on well-known names such as org.freedesktop.Notifications.

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace vexa::testing {
namespace {

class PrivateBus : public ::testing::Environment {
  public:
    void SetUp() override {
        // A child run that tests life without a bus sets this and brings its own address.
        if (g_getenv("VEXA_TEST_NO_PRIVATE_BUS")) return;
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    void TearDown() override {
        if (!bus_) return;
        g_test_dbus_stop(bus_);
        g_object_unref(bus_);
        bus_ = nullptr;
    }

  private:
    GTestDBus* bus_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const private_bus =
    ::testing::AddGlobalTestEnvironment(new PrivateBus);

}  // namespace
}  // namespace vexa::testing
