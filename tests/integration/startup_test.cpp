// Start-up of the real program: a base URL that does not parse stops it before anything else,
// also while another instance runs; a good one sends the window to the hosted application.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/app_fixture.hpp"
#include "tests/support/program_process.hpp"
#include "tests/support/temp_home.hpp"

namespace vexa::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view bad_url_message = "VEXA_APP_URL is not a valid URL";

// How long the program may take to show the hosted application under a fresh X server.
constexpr auto page_deadline = 60s;

std::unique_ptr<ProgramProcess> start_program(const char* exe, const TempHome& home) {
    auto started = ProgramProcess::start(exe, {}, home.env(), home.home());
    EXPECT_TRUE(started) << started.error().text();
    return started ? std::move(*started) : nullptr;
}

bool is_app_page_load(const RequestRecord& r) {
    return r.method == "GET" && (r.path == "/company-platform" || r.path == "/company-platform/");
}

// The stop: the fixed text, ": ", the parser's fault; then an abort, with nothing else before.
void expect_bad_url_stop(ProgramProcess& program) {
    auto status = program.wait_exit(20s);
    ASSERT_TRUE(status) << "still running:\n" << program.output_text();
    EXPECT_TRUE(status->signaled) << program.output_text();
    EXPECT_EQ(status->signal, SIGABRT) << program.output_text();

    ASSERT_TRUE(program.wait_for_eof(10s));
    auto lines = program.lines(Stream::Stderr);
    ASSERT_FALSE(lines.empty()) << program.output_text();
    const std::string& line = lines.front();
    const std::string prefix = std::string(bad_url_message) + ": ";
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    EXPECT_GT(line.size(), prefix.size()) << "no fault after the message: " << line;
    // Stopped before any window or service started: no other output at all.
    EXPECT_EQ(lines.size(), 1u) << program.output_text();
    EXPECT_TRUE(program.lines(Stream::Stdout).empty()) << program.output_text();
}

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = TempHome::create();
        ASSERT_TRUE(made) << made.error().text();
        home = std::make_unique<TempHome>(std::move(*made));
        ASSERT_TRUE(home->write_user_dirs());
    }

    std::unique_ptr<TempHome> home;
};

TEST_F(StartupTest, EmptyBaseUrlStopsAtOnce) {
    auto program = start_program(VEXA_BADURL_EMPTY_EXE, *home);
    ASSERT_TRUE(program);
    expect_bad_url_stop(*program);
}

TEST_F(StartupTest, BarePathBaseUrlStopsAtOnce) {
    auto program = start_program(VEXA_BADURL_PATH_EXE, *home);
    ASSERT_TRUE(program);
    expect_bad_url_stop(*program);
}

TEST_F(StartupTest, FirstRequestCarriesTheDesktopCookie) {
    auto fixture = AppFixture::start(VEXA_TEST_APP_PORT);
    ASSERT_TRUE(fixture) << fixture.error().text();
    auto program = start_program(VEXA_LOOPBACK_EXE, *home);
    ASSERT_TRUE(program);

    auto first = (*fixture)->wait_for_request(is_app_page_load, page_deadline);
    ASSERT_TRUE(first) << "the base URL was never requested:\n" << program->output_text();
    EXPECT_NE(first->cookie().find("vexa_desktop=1"), std::string::npos)
        << "Cookie: " << first->cookie();
    EXPECT_TRUE(program->running()) << program->output_text();
}

TEST_F(StartupTest, BadBaseUrlStopsAtOnceWhileAnotherInstanceRuns) {
    auto fixture = AppFixture::start(VEXA_TEST_APP_PORT);
    ASSERT_TRUE(fixture) << fixture.error().text();
    auto running = start_program(VEXA_LOOPBACK_EXE, *home);
    ASSERT_TRUE(running);
    // The running instance is fully up once its window has asked for the hosted application.
    ASSERT_TRUE((*fixture)->wait_for_request(is_app_page_load, page_deadline))
        << running->output_text();

    for (const char* exe : {VEXA_BADURL_EMPTY_EXE, VEXA_BADURL_PATH_EXE}) {
        SCOPED_TRACE(exe);
        auto second = start_program(exe, *home);
        ASSERT_TRUE(second);
        expect_bad_url_stop(*second);
    }
    EXPECT_TRUE(running->running()) << running->output_text();
}

TEST_F(StartupTest, SecondLaunchEndsWithCodeZeroAndTheFirstRunsOn) {
    auto fixture = AppFixture::start(VEXA_TEST_APP_PORT);
    ASSERT_TRUE(fixture) << fixture.error().text();
    auto first = start_program(VEXA_LOOPBACK_EXE, *home);
    ASSERT_TRUE(first);
    ASSERT_TRUE((*fixture)->wait_for_request(is_app_page_load, page_deadline))
        << first->output_text();

    auto second = start_program(VEXA_LOOPBACK_EXE, *home);
    ASSERT_TRUE(second);
    auto status = second->wait_exit(30s);
    ASSERT_TRUE(status) << "the second launch keeps running:\n" << second->output_text();
    EXPECT_TRUE(status->exited) << second->output_text();
    EXPECT_EQ(status->code, 0) << second->output_text();
    EXPECT_TRUE(first->running()) << first->output_text();
}

}  // namespace
}  // namespace vexa::testing
