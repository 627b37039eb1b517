#pragma once
// Links of the program's own URL schemes: those it was started with, and the one a second launch
// brings, which it announces as the event "deep-link://new-url".

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/support/error.hpp"

namespace shell::services {

class DeepLinkService {
  public:
    using Emit = std::function<void(std::string event, std::string payload)>;

    // settings: the "deep-link" plugin settings, {"desktop":{"schemes":["vexa"]}}; null or a
    // missing "desktop" means no schemes. argv: the program's arguments, the program path first.
    static Result<std::unique_ptr<DeepLinkService>> create(const nlohmann::json& settings,
                                                           const std::vector<std::string>& argv);

    const std::vector<std::string>& schemes() const { return schemes_; }

    // Whether the text is a link of one of the configured schemes.
    bool is_link(const std::string& text) const { return parse_link(text).has_value(); }

    // The current links (their full texts), or nothing when there are none.
    std::optional<std::vector<std::string>> current_links() const;

    // A launch of exactly the program path and one link of a configured scheme makes that link
    // the only current one and emits it; any other launch changes nothing.
    void handle_second_launch(const std::vector<std::string>& args, const Emit& emit);

  private:
    explicit DeepLinkService(std::vector<std::string> schemes);

    std::optional<std::string> parse_link(const std::string& text) const;

    std::vector<std::string> schemes_;
    mutable std::mutex mutex_;
    std::vector<std::string> links_;
};

}  // namespace shell::services
