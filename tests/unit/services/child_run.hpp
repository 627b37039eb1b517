#pragma once
// Runs one test of this binary in a child process with extra environment, for tests of code that
// reads its environment once per process (GIO's XDG folders, the session bus address).

#include <chrono>
#include <map>
#include <string>

namespace vexa::testing {

struct ChildRun {
    bool finished = false;  // false when the deadline passed and the child was killed
    int exit_status = -1;
    std::string out;
    std::string err;
};

// test_name: "Suite.DISABLED_Name"; disabled tests run only when asked for like this.
ChildRun run_test_in_child(const std::string& test_name,
                           const std::map<std::string, std::string>& environment,
                           std::chrono::milliseconds timeout);

}  // namespace vexa::testing
