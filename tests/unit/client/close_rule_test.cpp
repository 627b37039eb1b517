// The program's close rule in a real shell App: a window manager's close request on the window
// labelled exactly "main" hides it and keeps it; every other label closes; other window events
// change nothing.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "context/app_context.hpp"
#include "context/embedded_assets.hpp"
#include "shell/app/builder.hpp"
#include "src/window_close.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/x11_window.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;
using shell::webview::WindowEvent;
using shell::webview::WindowEventKind;

constexpr auto deadline = 20s;

GMainContext* main_context() {
    return g_main_context_default();
}

// Runs what is pending on the main loop now, so a posted request would have taken effect.
void drain_main_loop() {
    for (int i = 0; i < 200 && g_main_context_iteration(main_context(), FALSE); ++i) {
    }
}

// One App for the whole binary, as the program has one: built with the program's close rule as
// its only window-event listener and no services, its folders in a temporary home.
class CloseRuleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto made = TempHome::create();
        ASSERT_TRUE(made) << made.error().text();
        home_ = new TempHome(std::move(*made));
        for (const auto& entry : home_->env()) {
            auto eq = entry.find('=');
            std::string name = entry.substr(0, eq);
            if (name == "HOME" || name.starts_with("XDG_"))
                setenv(name.c_str(), entry.substr(eq + 1).c_str(), 1);
        }
        shell::Builder builder;
        builder.on_window_event(hide_main_on_close);
        auto built = builder.build(build_app_context(embedded_assets(), {"com.vexa.client", ""}));
        ASSERT_TRUE(built) << built.error().text();
        ASSERT_TRUE(built->app) << "the build ended the process with " << built->exit_code;
        app_ = new shell::App(*built->app);
    }

    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        delete home_;
        home_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(app_) << "no App (needs an X server: xvfb-run)";
        auto x = X11Session::open();
        ASSERT_TRUE(x) << x.error().text();
        x11 = std::move(*x);
    }

    // A shown window labelled `label` (its web view too), found on the X server by its title.
    // Test processes run side by side on one X server: a title of this process's own.
    static std::string unique_title(const std::string& title) {
        return title + " #" + std::to_string(getpid());
    }

    X11WindowId open_window(const std::string& label, const std::string& plain_title) {
        const std::string title = unique_title(plain_title);
        shell::webview::WindowOptions o;
        o.label = label;
        o.webview_label = label;
        o.title = title;
        o.width = 400;
        o.height = 300;
        o.first_url = "about:blank";
        auto made = app_->create_window(std::move(o));
        EXPECT_TRUE(made) << made.error().text();
        auto id = x11->wait_for_window(title, deadline, main_context());
        EXPECT_TRUE(id) << "no X window titled " << title;
        if (!id) return 0;
        EXPECT_TRUE(x11->wait_for_viewable(*id, true, deadline, main_context()));
        return *id;
    }

    // What a request to the window labelled `label` settles with: success while the window is
    // open, "the window is closed" once it is. The request is a script that does nothing.
    static shell::Result<> probe(const std::string& label) {
        auto handle = app_->webview_window(label);
        if (!handle) return shell::fail("no window labelled " + label);
        std::optional<shell::Result<>> outcome;
        handle->eval("void 0", [&](shell::Result<> r) { outcome = std::move(r); });
        // On the main thread the request has run when the call returns.
        if (!outcome) return shell::fail("the request did not settle");
        return *outcome;
    }

    static void expect_closed(const std::string& label) {
        auto probed = probe(label);
        ASSERT_FALSE(probed) << "the window labelled " << label << " is open";
        EXPECT_EQ(probed.error().text(), "the window is closed");
    }

    // This process's GTK top level titled `plain_title` (see unique_title), or null.
    static GtkWidget* toplevel(const std::string& plain_title) {
        const std::string title = unique_title(plain_title);
        std::unique_ptr<GList, decltype(&g_list_free)> all(gtk_window_list_toplevels(),
                                                           g_list_free);
        for (GList* item = all.get(); item; item = item->next) {
            const char* t = gtk_window_get_title(GTK_WINDOW(item->data));
            if (t && title == t) return GTK_WIDGET(item->data);
        }
        return nullptr;
    }

    static inline TempHome* home_ = nullptr;
    static inline shell::App* app_ = nullptr;
    std::unique_ptr<X11Session> x11;
};

TEST_F(CloseRuleTest, CloseRequestOnMainHidesTheSameWindow) {
    X11WindowId id = open_window("main", "close-rule main");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(x11->request_close(id));
    EXPECT_TRUE(x11->wait_for_viewable(id, false, deadline, main_context()));
    EXPECT_TRUE(x11->exists(id));
    auto probed = probe("main");
    EXPECT_TRUE(probed) << probed.error().text();

    // The same window comes back.
    auto handle = app_->webview_window("main");
    ASSERT_TRUE(handle);
    std::optional<shell::Result<>> shown;
    handle->show([&](shell::Result<> r) { shown = std::move(r); });
    // On the main thread the request has run when the call returns.
    ASSERT_TRUE(shown && *shown);
    EXPECT_TRUE(x11->wait_for_viewable(id, true, deadline, main_context()));
    EXPECT_EQ(x11->find_window(unique_title("close-rule main")), id);
}

TEST_F(CloseRuleTest, CloseRequestOnAnyOtherLabelClosesTheWindow) {
    // Differs only in case; begins with "main". (The shell builds no window without a label,
    // so an empty label cannot reach the rule.)
    for (const std::string label : {"Main", "main2", "MAIN", "mai"}) {
        SCOPED_TRACE("label \"" + label + "\"");
        std::string title = "close-rule [" + label + "]";
        X11WindowId id = open_window(label, title);
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(x11->request_close(id));
        EXPECT_TRUE(x11->wait_until_gone(id, deadline, main_context()));
        expect_closed(label);
    }
}

TEST_F(CloseRuleTest, OtherEventsOnMainChangeNothing) {
    if (!app_->webview_window("main")) open_window("main", "close-rule main");
    auto handle = app_->webview_window("main");
    ASSERT_TRUE(handle);
    std::optional<shell::Result<>> shown;
    handle->show([&](shell::Result<> r) { shown = std::move(r); });
    // On the main thread the request has run when the call returns.
    ASSERT_TRUE(shown && *shown);
    GtkWidget* widget = toplevel("close-rule main");
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(
        wait_until([&] { return gtk_widget_get_visible(widget); }, deadline, main_context()));

    for (auto kind : {WindowEventKind::Resized, WindowEventKind::Moved, WindowEventKind::Focused,
                      WindowEventKind::Destroyed, WindowEventKind::ScaleChanged,
                      WindowEventKind::ThemeChanged, WindowEventKind::FileDrop}) {
        SCOPED_TRACE(static_cast<int>(kind));
        WindowEvent event{kind};
        hide_main_on_close(*handle, event);
        drain_main_loop();
        EXPECT_FALSE(event.close_prevented());
        EXPECT_TRUE(gtk_widget_get_visible(widget));
        auto probed = probe("main");
        EXPECT_TRUE(probed) << probed.error().text();
    }

    // The same call with a close request does act: the rule is reached with this handle.
    WindowEvent close{WindowEventKind::CloseRequested};
    hide_main_on_close(*handle, close);
    EXPECT_TRUE(close.close_prevented());
    EXPECT_TRUE(
        wait_until([&] { return !gtk_widget_get_visible(widget); }, deadline, main_context()));
}

}  // namespace
}  // namespace vexa::testing
