/*
 * Exercises the rule that a Completion delivers exactly one outcome to its callback. The first
 * settle wins. Dropping or overwriting a pending one delivers the kNotCompleted error. A
 * moved-from one settles nothing, and all SharedCompletion copies share one delivery.
 */
#include "shell/core/completion.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace shell {
namespace {

// What one Completion delivered, in order.
struct Heard {
    std::vector<std::string> outcomes;  // "ok 3" or "err <text>"
    Completion<int> completion() {
        return [this](Result<int> r) {
            outcomes.push_back(r ? "ok " + std::to_string(*r) : "err " + r.error().text());
        };
    }
};

TEST(Completion, SettlesExactlyOnceWhateverHappensToIt) {
    // This is the outcome a pending Completion delivers when it is destroyed or replaced without
    // being settled.
    const std::string dropped = "err " + std::string(kNotCompleted);
    struct Case {
        const char* name;
        std::function<void(Completion<int>)> use;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"settled", [](Completion<int> c) { c.settle(3); }, {"ok 3"}},
        {"settled twice",
         [](Completion<int> c) {
             c.settle(fail("first"));
             c.settle(4);
         },
         {"err first"}},
        {"dropped", [](Completion<int>) {}, {dropped}},
        {"moved, then settled",
         [](Completion<int> c) {
             Completion<int> other = std::move(c);
             // c has been moved from, so this settle reaches no callback; only other's value is
             // heard.
             c.settle(1);
             other.settle(2);
         },
         {"ok 2"}},
        {"overwritten while pending",
         [](Completion<int> c) { c = Completion<int>([](Result<int>) {}); },
         {dropped}},
        {"shared by copies",
         [](Completion<int> c) {
             SharedCompletion<int> a(std::move(c));
             SharedCompletion<int> b = a;
             b.settle(5);
             a.settle(6);
         },
         {"ok 5"}},
        {"shared, all copies dropped",
         [](Completion<int> c) { SharedCompletion<int> a(std::move(c)); },
         {dropped}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        // The Completion is passed by value, so it is destroyed when use returns; the dropped
        // cases deliver then, before the outcomes are compared.
        c.use(heard.completion());
        EXPECT_EQ(heard.outcomes, c.heard);
    }
}

TEST(Completion, ACallbackThatSettlesAgainIsNotHeardTwice) {
    int calls = 0;
    Completion<int>* self = nullptr;
    Completion<int> c([&](Result<int>) {
        ++calls;
        // This settle re-enters from inside the callback and must be ignored, so calls stays at 1
        // instead of recursing.
        self->settle(9);
    });
    self = &c;
    c.settle(1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(c.pending());
}

TEST(Completion, AnEmptyOneWaitsForNothing) {
    Completion<> nobody;
    // A default-constructed Completion has no callback, so it is not pending and the settles below
    // reach nobody.
    EXPECT_FALSE(nobody.pending());
    nobody.settle({});
    nobody.settle(fail("ignored"));
}

}  // namespace
}  // namespace shell
