#pragma once
// Parsing a URL the test knows to be valid.

#include <string_view>

#include <gtest/gtest.h>

#include "shell/support/url.hpp"

namespace vexa::testing {

inline shell::url::Url url(std::string_view text) {
    auto parsed = shell::url::Url::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error().text());
    return parsed ? *parsed : shell::url::Url();
}

}  // namespace vexa::testing
