#include "src/deep_link_routes.hpp"

#include <cstdio>

#include "src/logic/deep_links.hpp"
#include "src/main_window.hpp"
#include "src/report_failure.hpp"

namespace vexa {

void route_deep_link(const shell::App& app, const shell::url::Url& link,
                     const shell::url::Url& base) {
    auto target = deep_link_target(link, base);
    if (!target) {
        std::fprintf(stderr, "%s\n", ignoring_line(link).c_str());
        return;
    }
    if (auto window = bring_main_window_forward(app))
        window->navigate(*target, report_failure("open the page in the main window"));
}

void route_opened_links(const shell::App& app, const shell::Event& event,
                        const shell::url::Url& base) {
    auto links = parse_opened_links(event.payload);
    if (!links) return;
    for (const auto& link : *links) route_deep_link(app, link, base);
}

void handle_second_instance(const shell::App& app, const shell::services::SecondLaunch& launch,
                            const shell::url::Url& base) {
    // A launch of exactly the program and one link of ours already reached route_deep_link
    // through the deep-link service's event; routing it again would load the target twice and,
    // for a sign-in callback, replay its one-time code.
    if (launch.args.size() == 2) {
        auto only = shell::url::Url::parse(launch.args[1]);
        if (only && only->scheme() == kDeepLinkScheme) return;
    }
    if (auto link = second_launch_link(launch.args)) {
        route_deep_link(app, *link, base);
        return;
    }
    (void)bring_main_window_forward(app);  // none: nothing to bring forward
}

}  // namespace vexa
