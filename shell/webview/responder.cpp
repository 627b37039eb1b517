/*
 * Sends one reply envelope per call through the stored send function, which is cleared as it is
 * used, so resolve, reject, a move-assignment over a pending call and destruction together send at
 * most once. A moved-from Responder holds no function and sends nothing.
 */
#include "shell/webview/responder.hpp"

#include <utility>

#include "shell/webview/invoke_message.hpp"

namespace shell::webview {

Responder::Responder(std::function<void(std::string envelope)> send) : send_(std::move(send)) {}

Responder::Responder(Responder&& other) noexcept : send_(std::exchange(other.send_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        if (send_) answer(err_envelope(kNotAnswered));
        send_ = std::exchange(other.send_, nullptr);
    }
    return *this;
}

Responder::~Responder() {
    if (send_) answer(err_envelope(kNotAnswered));
}

void Responder::resolve(const nlohmann::json& value) {
    if (send_) answer(ok_envelope(value));
}

void Responder::reject(std::string_view text) {
    if (send_) answer(err_envelope(text));
}

void Responder::answer(std::string envelope) {
    // Cleared before sending so a send that re-enters sees the call as answered.
    auto send = std::exchange(send_, nullptr);
    send(std::move(envelope));
}

}  // namespace shell::webview
