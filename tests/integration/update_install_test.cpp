// Installing a newer release over the running AppImage, from the tray's check and from the
// background check, and restarting into it from the page and from the tray.

#include <gtest/gtest.h>

#include "tests/integration/update_session.hpp"
#include "tests/support/wait.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto first_check_deadline = 45s;  // the background check waits 10 s after start

std::vector<std::pair<std::string, std::string>> update_events(const UpdateSession& u) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : u.events())
        if (e.event != "listening") out.emplace_back(e.event, e.text);
    return out;
}

// The program restarts into the new file with its own arguments, and the old process ends.
void expect_restarted_into_update(UpdateSession& u) {
    auto status = u.program().wait_exit(30s);
    ASSERT_TRUE(status) << "the old process did not end\n" << u.program().output_text();
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    EXPECT_TRUE(wait_until([&] { return read_whole_file(u.marker()) == "--from-test\n"; }, 10s))
        << "the new program file did not run with the same arguments; it wrote \""
        << read_whole_file(u.marker()) << "\"";
}

TEST(UpdateInstallTest, InteractiveCheckInstallsQuietlyAndThePageRestartsIntoTheUpdate) {
    auto session = UpdateSession::start();
    ASSERT_TRUE(session) << session.error().text();
    auto& u = **session;
    const std::string package = u.recording_package();
    ASSERT_TRUE(u.serve_signed_release("0.2.0", package));

    auto clicked = u.click_tray_item("Check for Updates…");
    ASSERT_TRUE(clicked) << clicked.error().text();
    ASSERT_TRUE(u.wait_for_event([](const PageEvent& e) { return e.event == "updateReady"; }))
        << u.program().output_text();
    using Events = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(update_events(u), (Events{{"status", R"({"status":"checking","version":"0.1.10"})"},
                                        {"ready", R"("0.2.0")"},
                                        {"updateReady", R"("0.2.0")"}}));

    EXPECT_EQ(read_whole_file(u.appimage()), package);
    EXPECT_EQ(file_mode(u.appimage()), UpdateSession::package_mode);
    auto relabelled = u.wait_for_tray_item("Restart to Update to 0.2.0");
    EXPECT_TRUE(relabelled) << relabelled.error().text();
    auto feed_requests = u.feed().feed_requests();
    ASSERT_FALSE(feed_requests.empty());
    EXPECT_EQ(feed_requests.back().header("Accept"), "application/json");

    u.allow_restart();
    expect_restarted_into_update(u);
    EXPECT_TRUE(u.stderr_lines_with("update check failed").empty()) << u.program().output_text();
    // The check had ended long before the process did: a notification would be in by now.
    EXPECT_TRUE(u.desktop().notifications()->notifications().empty());
}

TEST(UpdateInstallTest, BackgroundCheckInstallsAndNotifiesAndTheTrayRestartsIntoTheUpdate) {
    std::string package;
    auto session = UpdateSession::start([&](UpdateSession& u) {
        package = u.recording_package();
        return u.serve_signed_release("0.2.0", package);
    });
    ASSERT_TRUE(session) << session.error().text();
    auto& u = **session;
    auto* notifications = u.desktop().notifications();
    ASSERT_TRUE(notifications->wait_for_notifications(1, first_check_deadline))
        << u.program().output_text();
    auto shown = notifications->notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "vexa 0.2.0 is ready");
    EXPECT_EQ(shown[0].body, "Restart vexa to finish updating.");
    // Only the click on the notification itself, which every notification of the program has.
    EXPECT_EQ(shown[0].actions, (std::vector<std::string>{"default", ""}));

    ASSERT_TRUE(u.wait_for_event([](const PageEvent& e) { return e.event == "updateReady"; }));
    using Events = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(update_events(u), (Events{{"ready", R"("0.2.0")"}, {"updateReady", R"("0.2.0")"}}))
        << "a background check tells the page only of the installed update";
    EXPECT_EQ(read_whole_file(u.appimage()), package);
    EXPECT_EQ(file_mode(u.appimage()), UpdateSession::package_mode);

    auto feed_requests = u.feed().feed_requests();
    ASSERT_EQ(feed_requests.size(), 1u);
    EXPECT_EQ(feed_requests[0].method, "GET");
    EXPECT_EQ(feed_requests[0].header("Accept"), "application/json");
    EXPECT_FALSE(feed_requests[0].header("User-Agent").value_or("").empty());
    auto package_requests = u.feed().server().requests();
    ASSERT_EQ(package_requests.size(), 2u);
    EXPECT_EQ(package_requests[1].header("Accept"), "application/octet-stream");

    auto relabelled = u.wait_for_tray_item("Restart to Update to 0.2.0");
    ASSERT_TRUE(relabelled) << relabelled.error().text();
    // The process may end before it answers the click.
    (void)u.click_tray_item("Restart to Update to 0.2.0");
    expect_restarted_into_update(u);
    EXPECT_EQ(notifications->notifications().size(), 1u);
}

}  // namespace
}  // namespace vexa::testing
