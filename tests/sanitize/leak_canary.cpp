// Leaks on purpose: the sanitizer build must report it, which shows that leak
// checking is on for the unit tests that run beside it.
#include <cstdio>

int main() {
    volatile int* leaked = new int(42);
    std::printf("%d\n", *leaked);
    leaked = nullptr;
    return 0;
}
