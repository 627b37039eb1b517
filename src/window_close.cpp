/*
 * Keeps the program alive on close: the main window's close request is cancelled and the window is
 * hidden instead.
 */
#include "src/window_close.hpp"

#include "src/report_failure.hpp"

namespace vexa {

void hide_main_on_close(const shell::WindowHandle& window, shell::webview::WindowEvent& event) {
    if (event.kind != shell::webview::WindowEventKind::CloseRequested) return;
    if (window.label() != "main") return;
    event.prevent_close();
    window.hide(report_failure("hide the main window"));
}

}  // namespace vexa
