#include "src/run.hpp"

#include <cstdio>
#include <cstdlib>

namespace vexa {

void executable_main() {
    run_desktop_app();
}

void run_desktop_app() {
    std::fputs("vexa: start-up is not assembled yet\n", stderr);
    std::exit(1);
}

}  // namespace vexa
