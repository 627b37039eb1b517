#pragma once
// What a web-view window is built from, and the events its hooks receive.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shell/support/error.hpp"
#include "shell/support/url.hpp"

namespace shell::webview {

class WebViewWindow;

// The features a page asked for with window.open (as far as the engine tells them).
struct WindowFeatures {
    std::optional<int> x, y, width, height;
    bool resizable = true;
    bool fullscreen = false;
};

// What the engine says of how a navigation or a new-window request came about.
struct NavigationInfo {
    // Started by the user's own action (a click, a key), as the engine reports it. False for
    // scripts on timers, frames loading by themselves, redirects, and for every navigation judged
    // at its response or its failure.
    bool user_gesture = false;
    // With a gesture: which press of a mouse button or a key on the window it came from,
    // counting from 1 (one press can start many navigations: a page's click handler may open
    // frames and windows at will). 0 without a gesture.
    std::uint64_t user_action = 0;
};

enum class NewWindowAnswer {
    Default,  // let the engine do what it does without a handler (it opens no window)
    Refuse,   // no window
};

struct DownloadRequested {
    std::string url;
    std::filesystem::path destination;  // proposed; the handler may replace it
};

struct DownloadFinished {
    std::string url;
    std::optional<std::filesystem::path> path;
    bool success = false;
};

using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;

enum class WindowEventKind {
    CloseRequested,
    Resized,
    Moved,
    Focused,
    Destroyed,
    ScaleChanged,
    ThemeChanged,
    FileDrop
};

struct WindowEvent {
    explicit WindowEvent(WindowEventKind k) : kind(k) {}

    WindowEventKind kind;
    int width = 0, height = 0;                 // Resized
    int x = 0, y = 0;                          // Moved
    bool focused = false;                      // Focused: gained (true) or lost (false)
    int scale = 1;                             // ScaleChanged
    bool dark = false;                         // ThemeChanged: the theme prefers dark
    std::vector<std::filesystem::path> paths;  // FileDrop

    // For CloseRequested: keep the window open. Read after the listener returns.
    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

  private:
    bool close_prevented_ = false;
};

// Straight-alpha RGBA pixels, row after row without padding.
struct Icon {
    std::vector<uint8_t> rgba;
    int width = 0;
    int height = 0;
};

struct WindowOptions {
    std::string label;
    std::string webview_label;
    std::string title;
    int width = 800, height = 600;  // inner size, logical units
    int min_width = 0, min_height = 0;
    std::string first_url;
    // Injected at document start into the top frame only.
    std::vector<std::string> main_frame_scripts;
    // The origins (ASCII serializations) whose top documents may call commands: only they, and
    // the asset scheme's pages, get the invoke channel's page script and key.
    std::vector<std::string> invoke_origins;
    // Navigations; false cancels and the current page stays. Unset lets everything load.
    // An http(s) target is asked for the main frame only, when its response arrives (the engine
    // tells the main frame apart only there), so its request has been sent by then, unless the
    // user's action started it, which is asked at once. Other schemes are asked before loading,
    // for every frame.
    std::function<bool(const url::Url&, const NavigationInfo&)> on_navigation;
    // "_blank" links and window.open. Unset refuses.
    std::function<NewWindowAnswer(const url::Url&, const WindowFeatures&, const NavigationInfo&)>
        on_new_window;
    // For a DownloadRequested, false cancels the download. The shell claims the destination by
    // creating it, and asks again (a few times) when something is there already, so a download
    // never replaces or removes a file it did not create.
    std::function<bool(DownloadEvent&)> on_download;
    std::function<void(WindowEvent&)> on_event;
    std::optional<Icon> icon;
    // Where downloads are proposed to go (the suggested file name inside it).
    std::filesystem::path download_dir;
    bool visible = true;  // shown as soon as it is built
    // Runs once the window and its web view exist, before the first page loads (the invoke channel
    // attaches here). An error fails the build.
    std::function<Result<>(WebViewWindow&)> on_built;
};

}  // namespace shell::webview
