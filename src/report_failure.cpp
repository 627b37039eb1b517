/*
 * Builds completions that print a failed window request's error on stderr and do nothing on
 * success.
 */
#include "src/report_failure.hpp"

#include <cstdio>
#include <utility>

namespace vexa {

shell::Completion<> report_failure(std::string what) {
    return [what = std::move(what)](shell::Result<> outcome) {
        if (!outcome)
            std::fprintf(stderr, "could not %s: %s\n", what.c_str(),
                         outcome.error().text().c_str());
    };
}

}  // namespace vexa
