#include <cstdio>

int main() {
  std::puts("FERRULE " FERRULE_VERSION);
  return 0;
}
