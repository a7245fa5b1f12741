// One libFuzzer target: the check named by FUZZ_CHECK on every input. A
// property that does not hold ends the run like a crash, with its text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzcheck::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QString broken = fuzzcheck::FUZZ_CHECK(bytes);
  if (!broken.isEmpty()) {
    std::fprintf(stderr, "property broken: %s\n", qPrintable(broken));
    std::abort();
  }
  return 0;
}
