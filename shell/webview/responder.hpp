#pragma once
// The answer handle of one page call. Every call settles exactly once: the first resolve or reject
// is sent, later ones are ignored, and a Responder dropped unanswered rejects the call.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace shell::webview {

inline constexpr std::string_view kNotAnswered = "the command was not answered";

class Responder {
  public:
    // `send` receives the reply envelope text (see invoke_message.hpp) exactly once.
    explicit Responder(std::function<void(std::string envelope)> send);
    Responder(Responder&& other) noexcept;
    Responder& operator=(Responder&& other) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();

    void resolve(const nlohmann::json& value);
    void reject(std::string_view text);
    bool answered() const { return !send_; }

  private:
    void answer(std::string envelope);

    std::function<void(std::string)> send_;
};

}  // namespace shell::webview
