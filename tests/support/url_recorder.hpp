#pragma once
// The desktop's default handler as the tests see it: a desktop entry in a temporary home, made
// the default for the schemes the program hands to the opener, whose command appends each URL it
// is given as one line to a file. Create it before the program starts, so GIO finds it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/support/error.hpp"
#include "tests/support/temp_home.hpp"

namespace vexa::testing {

class UrlRecorder {
  public:
    // The schemes it is the default handler for, besides extra_schemes.
    static constexpr std::string_view default_schemes[] = {"http", "https", "mailto", "tel",
                                                           "file"};

    // Writes the handler's script and desktop entry under home.data() and the defaults into
    // home.config()/mimeapps.list.
    static shell::Result<UrlRecorder> create(const TempHome& home,
                                             const std::vector<std::string>& extra_schemes = {});

    // Every URL received so far, in order (only whole lines).
    std::vector<std::string> urls() const;

    // Waits until the handler received exactly this text; true when it did.
    bool wait_for_url(std::string_view text, std::chrono::milliseconds deadline) const;

    const std::filesystem::path& log_file() const { return log_; }

  private:
    explicit UrlRecorder(std::filesystem::path log) : log_(std::move(log)) {}
    std::filesystem::path log_;
};

}  // namespace vexa::testing
