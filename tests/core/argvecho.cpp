// A child program for the runner tests: it writes what it received, one
// argument a line, into the file named by ARGVECHO_OUT. It is not a shell
// and interprets nothing; its extra habits are switched on by variables.
//
//   ARGVECHO_GO        wait until this file exists (gives up after a minute)
//   ARGVECHO_DELAY_MS  sleep before writing the report
//   ARGVECHO_CHATTY_MB write this many MB to stdout and to stderr first
//   ARGVECHO_STDIN     read standard input up to its end first
//
// The report: "key=value" lines, a line "--", then the arguments. It is
// written to a side file and renamed, so a reader never sees half of it.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string describe(int fd) {
  struct stat st {};
  struct stat null {};
  if (fstat(fd, &st) != 0) return "closed";
  if (S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev)
    return "null";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISREG(st.st_mode)) return "file";
  return "other";
}

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = std::getenv("ARGVECHO_OUT");
  if (!out || !*out) return 2;
  std::string report;
  report += "stdout=" + describe(1) + "\n";
  report += "stderr=" + describe(2) + "\n";

  if (const char* go = std::getenv("ARGVECHO_GO")) {
    bool seen = false;
    for (int i = 0; i < 6000 && !seen; ++i) {
      struct stat st {};
      seen = stat(go, &st) == 0;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    report += seen ? "go=seen\n" : "go=timeout\n";
  }
  if (const char* delay = std::getenv("ARGVECHO_DELAY_MS"))
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  if (const char* mb = std::getenv("ARGVECHO_CHATTY_MB")) {
    const std::vector<char> block(1 << 20, 'x');
    const int n = std::atoi(mb);
    bool ok = true;
    for (int i = 0; i < n && ok; ++i)
      ok = writeAll(1, block.data(), block.size()) && writeAll(2, block.data(), block.size());
    report += ok ? "chatty=written\n" : "chatty=failed\n";
  }
  if (std::getenv("ARGVECHO_STDIN")) {
    char buf[4096];
    while (read(0, buf, sizeof buf) > 0) {
    }
    report += "stdin=eof\n";
  }

  report += "--\n";
  for (int i = 1; i < argc; ++i) report += std::string(argv[i]) + "\n";

  const std::string side = std::string(out) + ".part";
  FILE* f = std::fopen(side.c_str(), "wb");
  if (!f) return 3;
  const bool ok = std::fwrite(report.data(), 1, report.size(), f) == report.size();
  if (std::fclose(f) != 0 || !ok) return 3;
  return std::rename(side.c_str(), out) == 0 ? 0 : 3;
}
