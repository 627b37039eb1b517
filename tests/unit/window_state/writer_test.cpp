// The window-state file written on the writer's own thread: the last state handed in is the one
// the file ends with, a flush waits for it, and ending the writer loses nothing handed in.

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/core/gobject_ptr.hpp"
#include "shell/services/window_state_writer.hpp"

namespace shell::services {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets its own temporary folder. The state file path is derived from a "config" folder
// inside it, which SetUp does not create.
class WindowStateWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GCharPtr dir(g_dir_make_tmp("window-state-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        root_ = dir.get();
        path_ = window_state_path((root_ / "config").string());
    }
    void TearDown() override { fs::remove_all(root_); }

    // Gives a distinct state for each n under the window name "main", so the loaded file shows
    // which submission was written.
    static WindowStates state_number(int n) {
        return {{"main", {.x = n, .y = n, .width = 900 + n, .height = 600}}};
    }

    fs::path root_;
    std::string path_;
};

TEST_F(WindowStateWriterTest, TheLastStateHandedInWins) {
    WindowStateWriter writer(path_);
    std::atomic<int> outcomes{0};
    for (int n = 1; n <= 200; ++n)
        writer.submit(state_number(n), [&](const Result<>& r) {
            if (r) ++outcomes;
        });
    ASSERT_TRUE(writer.flush(30s));
    EXPECT_EQ(WindowStateFile::load(path_), state_number(200));
    // Every caller hears of the write that covered its state, however many were folded into one.
    EXPECT_EQ(outcomes.load(), 200);
    // Listing the folder after the flush checks that writing leaves only the state file behind,
    // with no temporary or extra file.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{".window-state.json"});
}

TEST_F(WindowStateWriterTest, StatesFromSeveralThreadsEndWithTheLastOne) {
    WindowStateWriter writer(path_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&writer, t] {
            for (int n = 0; n < 50; ++n) writer.submit(state_number(t * 100 + n));
        });
    // Joining every thread before the last submit makes state 999 the last one handed in, however
    // the threads' submissions interleaved.
    for (auto& t : threads) t.join();
    writer.submit(state_number(999));
    ASSERT_TRUE(writer.flush(30s));
    EXPECT_EQ(WindowStateFile::load(path_), state_number(999));
}

TEST_F(WindowStateWriterTest, EndingTheWriterWritesWhatStillWaits) {
    {
        // The writer is destroyed at the closing brace without a flush, and the file must still
        // hold state 2.
        WindowStateWriter writer(path_);
        writer.submit(state_number(1));
        writer.submit(state_number(2));
    }
    EXPECT_EQ(WindowStateFile::load(path_), state_number(2));
}

TEST_F(WindowStateWriterTest, AFailedWriteIsReportedToItsCallerAndOnStandardError) {
    // A file where the folder should be.
    fs::create_directories(root_);
    // A plain file at the config path means the folder cannot be created, so the write must fail.
    std::ofstream(root_ / "config") << "not a folder";
    WindowStateWriter writer(path_);
    std::optional<Result<>> outcome;
    // The callback runs on the writer's thread, so the outcome is guarded while the test thread
    // reads it.
    std::mutex m;
    ::testing::internal::CaptureStderr();
    writer.submit(state_number(1), [&](const Result<>& r) {
        std::lock_guard lock(m);
        outcome = r;
    });
    // The flush still returns true after a failed write. It reports that the pending work
    // finished, not that it succeeded.
    ASSERT_TRUE(writer.flush(30s));
    std::string err = ::testing::internal::GetCapturedStderr();
    std::lock_guard lock(m);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(*outcome);
    EXPECT_TRUE(err.starts_with("could not save the window state: ")) << err;
    // One failed write gives exactly one line on standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST_F(WindowStateWriterTest, AFlushWithNothingHandedInReturnsAtOnce) {
    WindowStateWriter writer(path_);
    // A zero timeout is enough when nothing is pending, and no file is created.
    EXPECT_TRUE(writer.flush(0ms));
    EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace shell::services
