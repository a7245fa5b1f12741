// Writes one synthetic input file of the benchmarks.
// Usage: menu_benchgen KEYWORDS FILE

#include <cstdio>
#include <cstdlib>

#include "bench/generator.h"

int main(int argc, char** argv) {
  const int keywords = argc == 3 ? std::atoi(argv[1]) : 0;
  if (keywords <= 0) {
    std::fprintf(stderr, "usage: %s KEYWORDS FILE\n", argv[0]);
    return 2;
  }
  if (!benchgen::writeBytes(QString::fromLocal8Bit(argv[2]), benchgen::inputFile(keywords))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
