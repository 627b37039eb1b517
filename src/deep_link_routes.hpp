#pragma once
// Where "vexa" links come in: the navigation filter, the deep-link event, a second launch and
// the links the program was started with. All of them end in route_deep_link.

#include "shell/app/app.hpp"
#include "shell/core/events.hpp"
#include "shell/services/single_instance.hpp"
#include "shell/support/url.hpp"

namespace vexa {

// "vexa://open" raises the window on the base URL; "vexa://gmail/callback?..." hands the
// sign-in result to the hosted application; every other link: "ignoring deep link {}".
void route_deep_link(const shell::App& app, const shell::url::Url& link,
                     const shell::url::Url& base);

// The listener of "deep-link://new-url": a JSON array of URL texts.
void route_opened_links(const shell::App& app, const shell::Event& event,
                        const shell::url::Url& base);

// A second launch of the program, handed over by the single-instance service.
void handle_second_instance(const shell::App& app, const shell::services::SecondLaunch& launch,
                            const shell::url::Url& base);

}  // namespace vexa
