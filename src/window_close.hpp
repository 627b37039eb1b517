#pragma once
// The program's close rule: closing the main window only hides it; the program lives on in the
// tray. Windows with any other label close as the shell's default has it.

#include "shell/app/app.hpp"
#include "shell/webview/window_options.hpp"

namespace vexa {

// The window-event listener: acts on close requests of the window labelled exactly "main".
void hide_main_on_close(const shell::WindowHandle& window, shell::webview::WindowEvent& event);

}  // namespace vexa
