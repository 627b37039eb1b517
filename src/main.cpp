#include "src/run.hpp"

int main() {
    vexa::executable_main();
}
