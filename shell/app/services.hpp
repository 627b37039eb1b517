#pragma once
// The shell's six services, as the program registers them with the builder.

#include <functional>
#include <memory>
#include <string>

#include "shell/app/plugin.hpp"
#include "shell/services/single_instance.hpp"

namespace shell {

class App;

using SecondLaunchCallback = std::function<void(const App&, services::SecondLaunch)>;

// Owns the single-instance name on the session bus. A second launch hands its arguments and
// working directory to the running instance (whose callback runs on the service's own thread)
// and ends with exit code 0 right here, during the build.
std::unique_ptr<Plugin> single_instance_service(SecondLaunchCallback on_second_launch);

// Keeps the links of the configured schemes that the program was started with, and turns a
// second launch with exactly one such link into the event "deep-link://new-url".
std::unique_ptr<Plugin> deep_link_service();

// Desktop notifications over org.freedesktop.Notifications.
std::unique_ptr<Plugin> notification_service();

// Opens URLs with the desktop's default handler.
std::unique_ptr<Plugin> opener_service();

// Which window properties the window-state service keeps (all six by default).
struct WindowStateOptions {
    std::string file_name = ".window-state.json";
};
std::unique_ptr<Plugin> window_state_service(WindowStateOptions options = {});

// The application updater, configured from the "updater" plugin settings. ca_file: a PEM file
// the updater trusts besides the system's store (empty: the system's store alone).
std::unique_ptr<Plugin> updater_service(std::string ca_file = {});

}  // namespace shell
