#pragma once
// Files the hosted application offers for download: a route of the fixture that answers with
// an attachment.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/support/app_fixture.hpp"

namespace vexa::testing {

// A body big enough to arrive in more than one chunk, different for every route.
inline std::string attachment_body(std::string_view route) {
    std::string body;
    for (int i = 0; body.size() < 200'000; ++i) body += fmt::format("{} line {}\n", route, i);
    return body;
}

// Answers path with its attachment_body and this Content-Disposition; returns the body.
inline std::string offer_attachment(AppFixture& app, const std::string& path,
                                    const std::string& disposition) {
    std::string body = attachment_body(path);
    app.set_route(
        path, Route{200, "application/octet-stream", body, {{"Content-Disposition", disposition}}});
    return body;
}

}  // namespace vexa::testing
