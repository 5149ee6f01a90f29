// A program that crashes on purpose: it says so, then writes through a null
// pointer. Under the rig it must end at once with a failing status, rather
// than wait in a crash debugger.
#include <cstdio>

int main() {
  std::printf("notilka-crash: writing through a null pointer\n");
  std::fflush(stdout);
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
