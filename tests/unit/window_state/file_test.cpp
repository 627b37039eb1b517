/*
 * Tests for WindowStateFile, which saves the window-state map under each window's label to one
 * JSON file and loads it back. Each test gets a fresh temporary root whose config folder is not
 * created beforehand, and window_state_path names the file inside it. Saving replaces the file by
 * a rename, leaving no temporary file whether it succeeds or fails. Loading treats a missing file
 * as no state with no message. An unusable file also counts as no state, with exactly one stderr
 * line that starts with "window state: ".
 */
#include "shell/services/window_state.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shell/core/gobject_ptr.hpp"

namespace shell::services {
namespace {

namespace fs = std::filesystem;

class WindowStateFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // g_dir_make_tmp creates a unique folder and returns a newly allocated path, which
        // GCharPtr frees.
        GCharPtr dir(g_dir_make_tmp("window-state-XXXXXX", nullptr));
        ASSERT_TRUE(dir);
        root_ = dir.get();
        folder_ = root_ / "config" / "com.example.app";
        path_ = window_state_path(folder_.string());
    }
    // Removes the whole root, including any folders a test made inside it.
    void TearDown() override { fs::remove_all(root_); }

    // Binary mode writes the bytes unchanged, including the \r\n and NUL bytes of the binary case.
    void write(const std::string& bytes) {
        fs::create_directories(folder_);
        std::ofstream(path_, std::ios::binary) << bytes;
    }

    // Loads and returns what was written on standard error meanwhile.
    std::string load_noting_stderr(WindowStates& states) {
        ::testing::internal::CaptureStderr();
        states = WindowStateFile::load(path_);
        return ::testing::internal::GetCapturedStderr();
    }

    std::vector<std::string> folder_entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder_)) names.push_back(e.path().filename());
        return names;
    }

    fs::path root_, folder_;
    std::string path_;
};

// Sets every property away from its default, and includes a negative x and a label with a space.
const WindowStates kTwoWindows = {
    {"main", {.x = 10, .y = 20, .width = 1280, .height = 820, .maximized = true}},
    {"other label",
     {.x = -5,
      .y = 7,
      .width = 900,
      .height = 600,
      .visible = false,
      .decorated = false,
      .fullscreen = true}},
};

TEST_F(WindowStateFileTest, SavedStatesLoadBackWithAllProperties) {
    // The folder does not exist yet, and saving must succeed anyway.
    ASSERT_TRUE(WindowStateFile::save(path_, kTwoWindows));
    EXPECT_EQ(fs::path(path_).filename(), ".window-state.json");
    WindowStates loaded;
    EXPECT_EQ(load_noting_stderr(loaded), "");
    EXPECT_EQ(loaded, kTwoWindows);
}

TEST_F(WindowStateFileTest, AMissingFileIsNoStateAndNoComplaint) {
    // Prefilled, so the test shows that loading replaces the map rather than merging into it.
    WindowStates loaded{{"stale", {}}};
    EXPECT_EQ(load_noting_stderr(loaded), "");
    EXPECT_TRUE(loaded.empty());
}

TEST_F(WindowStateFileTest, SavingReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(WindowStateFile::save(path_, kTwoWindows));
    WindowStates one = {{"main", {.x = 1, .y = 2, .width = 3, .height = 4}}};
    ASSERT_TRUE(WindowStateFile::save(path_, one));
    EXPECT_EQ(WindowStateFile::load(path_), one);
    // The only entry left is the state file, with no temporary file beside it.
    EXPECT_EQ(folder_entries(), std::vector<std::string>{".window-state.json"});
}

TEST_F(WindowStateFileTest, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
    ASSERT_TRUE(WindowStateFile::save(path_, kTwoWindows));
    // The rename cannot go over a non-empty directory, so the write fails at its last step.
    std::string blocked = window_state_path((folder_ / "sub").string());
    // A non-empty directory sits at the target path, so the closing rename must fail.
    fs::create_directories(fs::path(blocked) / "occupied");
    auto saved = WindowStateFile::save(blocked, kTwoWindows);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text().find("could not replace"), std::string::npos)
        << saved.error().text();
    // The blocking directory is still the only entry, so no temporary file was left behind.
    EXPECT_EQ(fs::directory_iterator(folder_ / "sub")->path().filename(), ".window-state.json");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "sub"), fs::directory_iterator()), 1);
    // The earlier, valid file is untouched.
    EXPECT_EQ(WindowStateFile::load(path_), kTwoWindows);
}

// Each case must load as no state and write exactly one line that starts with "window state: ".
TEST_F(WindowStateFileTest, AnUnusableFileIsNoStateWithOneLine) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"corrupt", "{\"main\": {\"x\": oops}}"},
        {"truncated", "{\"main\": {\"x\": 10, \"y\""},
        {"empty", ""},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"not an object", "[1, 2, 3]"},
        {"wrong type", "{\"main\": {\"width\": \"wide\"}}"},
        {"not a whole number", "{\"main\": {\"width\": 1280.5}}"},
        {"beyond int", "{\"main\": {\"width\": 2147483648}}"},
        {"below int", "{\"main\": {\"x\": -2147483649}}"},
        {"flag not a bool", "{\"main\": {\"maximized\": 1}}"},
        {"state not an object", "{\"main\": 5}"},
        {"too large",
         "{\"main\": {}, \"pad\": \"" + std::string(kWindowStateFileLimit, 'x') + "\"}"},
    };
    for (const auto& c : cases) {
        write(c.bytes);
        WindowStates loaded;
        std::string err = load_noting_stderr(loaded);
        EXPECT_TRUE(loaded.empty()) << c.name;
        EXPECT_TRUE(err.starts_with("window state: ")) << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name << ": " << err;
    }
}

TEST_F(WindowStateFileTest, ADirectoryInPlaceOfTheFileIsNoStateWithOneLine) {
    fs::create_directories(path_);
    WindowStates loaded;
    std::string err = load_noting_stderr(loaded);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(err.starts_with("window state: ")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Members left out of a state take the WindowState defaults.
TEST_F(WindowStateFileTest, KeysLeftOutKeepTheirDefaults) {
    write(R"({"main": {"width": 800, "height": 600}})");
    WindowStates loaded = WindowStateFile::load(path_);
    EXPECT_EQ(loaded, (WindowStates{{"main", {.width = 800, .height = 600}}}));
}

}  // namespace
}  // namespace shell::services
