#pragma once
// The outcome of work that finishes later (a request carried to the main thread, a cookie
// write, a call to another process). A Completion settles exactly once: the first settle() is
// delivered, later ones are ignored, and one dropped unsettled delivers kNotCompleted, so a
// caller that waits for the outcome always hears of it. An empty Completion (the default) means
// that nobody waits: its outcome is discarded.

#include <concepts>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/support/error.hpp"

namespace shell {

inline constexpr std::string_view kNotCompleted = "the request was dropped before it finished";

template <class T = void>
class Completion {
  public:
    using Callback = std::function<void(Result<T>)>;

    Completion() = default;
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, Completion> && std::invocable<F&, Result<T>>)
        Completion(F&& done)
        : done_(std::forward<F>(done)) {}  // NOLINT: a callable converts
    Completion(Completion&& other) noexcept : done_(std::exchange(other.done_, nullptr)) {}
    Completion& operator=(Completion&& other) noexcept {
        if (this != &other) {
            drop();
            done_ = std::exchange(other.done_, nullptr);
        }
        return *this;
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    ~Completion() { drop(); }

    // Delivers the outcome once; cleared first, so a callback that settles again is ignored.
    void settle(Result<T> outcome) {
        if (auto done = std::exchange(done_, nullptr)) done(std::move(outcome));
    }
    // Whether someone still waits for the outcome.
    bool pending() const { return static_cast<bool>(done_); }

  private:
    void drop() {
        if (done_) settle(fail(std::string(kNotCompleted)));
    }

    Callback done_;
};

// A Completion as a copyable value, for handing through std::function: every copy shares the
// one outcome, which the last copy to go delivers as kNotCompleted when nobody settled it.
template <class T = void>
class SharedCompletion {
  public:
    explicit SharedCompletion(Completion<T> done)
        : done_(std::make_shared<Completion<T>>(std::move(done))) {}
    void settle(Result<T> outcome) const { done_->settle(std::move(outcome)); }
    bool pending() const { return done_->pending(); }

  private:
    std::shared_ptr<Completion<T>> done_;
};

}  // namespace shell
