#pragma once
// Glob patterns over window labels, web-view labels and page URLs: `*` is any run of
// characters ("/" included, so "https://host/*" covers every path), `?` one character,
// `[a-z]` / `[!a-z]` a class. Everything else matches itself, byte for byte.

#include <memory>
#include <string>
#include <string_view>

#include "shell/support/error.hpp"

namespace shell::acl {

class GlobPattern {
  public:
    static Result<GlobPattern> compile(std::string_view text);

    bool matches(std::string_view subject) const;
    const std::string& text() const;

  private:
    struct Compiled;
    explicit GlobPattern(std::shared_ptr<const Compiled> compiled);

    // Shared so that grants made from one capability pattern share one matcher.
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace shell::acl
