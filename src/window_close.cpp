#include "src/window_close.hpp"

namespace vexa {

void hide_main_on_close(const shell::WindowHandle& window, shell::webview::WindowEvent& event) {
    if (event.kind != shell::webview::WindowEventKind::CloseRequested) return;
    if (window.label() != "main") return;
    event.prevent_close();
    (void)window.hide();
}

}  // namespace vexa
