#pragma once
// std::expected where the library offers it; otherwise a small stand-in with the subset this
// code base uses (construction from a value or an unexpected, has_value, operator bool, *, ->,
// value, error). Only the clang fuzzing build takes the stand-in.

#include <version>

#if defined(__cpp_lib_expected)
#include <expected>
namespace shell::compat {
using std::expected;
using std::unexpected;
}  // namespace shell::compat
#else
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace shell::compat {

template <class E>
class unexpected {
  public:
    explicit unexpected(E e) : e_(std::move(e)) {}
    E& error() & { return e_; }
    E&& error() && { return std::move(e_); }

  private:
    E e_;
};

template <class T, class E>
class expected {
  public:
    expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    // The constraints keep this converting constructor from taking another expected or an
    // unexpected, which go to the copy path or the constructor below.
    template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
        (!std::is_same_v<std::remove_cvref_t<U>, expected>)&&(
            !std::is_same_v<std::remove_cvref_t<U>, unexpected<E> >)expected(U&& v)
        : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    // Any unexpected<G> whose error converts to E is accepted, so fail's unexpected<Error> fits
    // every Result<T>.
    template <class G>
    expected(unexpected<G> u) : v_(std::in_place_index<1>, std::move(u).error()) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    T&& operator*() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& value() & { return check(), std::get<0>(v_); }
    const T& value() const& { return check(), std::get<0>(v_); }
    T&& value() && { return check(), std::get<0>(std::move(v_)); }
    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    template <class U>
    T value_or(U&& d) const& {
        // The default is cast to T, so a value of another type, such as a string literal for a
        // std::string, can be given.
        return has_value() ? **this : static_cast<T>(std::forward<U>(d));
    }

  private:
    void check() const {
        if (!has_value()) std::abort();
    }
    std::variant<T, E> v_;
};

template <class E>
class expected<void, E> {
  public:
    expected() = default;
    template <class G>
    expected(unexpected<G> u) : e_(std::move(u).error()), ok_(false) {}

    bool has_value() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void value() const {
        if (!ok_) std::abort();
    }
    E& error() & { return e_; }
    const E& error() const& { return e_; }

  private:
    E e_{};
    bool ok_ = true;
};

}  // namespace shell::compat
#endif
