/*
 * The process entry point; it returns the desktop client's exit code unchanged.
 */
#include "src/run.hpp"

int main() {
    return vexa::executable_main();
}
