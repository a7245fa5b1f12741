// The smallest script client: it names its script, takes the START line and
// reports success at once. No Qt, so that it starts in a millisecond; for
// measuring the engine itself. With --offline it only starts and exits.
// --stamps FILE appends START, END and EXIT lines with the monotonic clock, so
// a benchmark can check the order and the parallelism from the clients' side.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool sendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads up to and including the next line feed; false at the end of input.
bool readLine(int fd, std::string& line) {
  line.clear();
  char c = 0;
  for (;;) {
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n <= 0) return false;
    if (c == '\n') return true;
    line.push_back(c);
  }
}

int connectTo(const char* host, const char* port) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, port, &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    ::close(fd);
    fd = -1;
  }
  ::freeaddrinfo(found);
  return fd;
}

// One write per line on an O_APPEND file, so that lines of clients running
// side by side never mix.
void stamp(const char* file, const char* what, const std::string& id) {
  if (!file) return;
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  char line[256];
  const int n = std::snprintf(line, sizeof line, "%s %s %lld.%09ld\n", what, id.c_str(),
                              static_cast<long long>(now.tv_sec), now.tv_nsec);
  if (n <= 0 || n >= static_cast<int>(sizeof line)) return;
  const int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line, static_cast<size_t>(n));
  (void)written;  // a lost stamp shows as a missing line in the check
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool offline = false;
  const char* stamps = nullptr;
  for (;;) {
    if (first < argc && std::strcmp(argv[first], "--offline") == 0) {
      offline = true;
      ++first;
    } else if (first + 1 < argc && std::strcmp(argv[first], "--stamps") == 0) {
      stamps = argv[first + 1];
      first += 2;
    } else {
      break;
    }
  }
  if (offline) {
    const std::string id = first < argc ? argv[first] : "-";
    stamp(stamps, "START", id);
    stamp(stamps, "END", id);
    stamp(stamps, "EXIT", id);
    return 0;
  }
  if (argc - first < 4) {
    std::fprintf(stderr, "usage: noopclient [--offline] [--stamps FILE] host port PID SUB_PID [logfile]\n");
    return 2;
  }
  const char* host = argv[first];
  const char* port = argv[first + 1];
  const std::string pid = argv[first + 2];
  const std::string subPid = argv[first + 3];
  const int fd = connectTo(host, port);
  if (fd < 0) return 1;
  std::string line;
  bool ok = sendAll(fd, "PID=" + pid + " && SUB_PID=" + subPid + "\n") && readLine(fd, line);
  if (ok) {
    stamp(stamps, "START", pid);
    stamp(stamps, "END", pid);
  }
  ok = ok &&
       sendAll(fd, "MESSAGE=FINISHED && PID=" + pid + " && SUB_PID=" + subPid +
                       " && STATUS=0 && RERUN_COUNT=1 && TIME_PGM=0 && TIME_SCRIPT=0\n") &&
       readLine(fd, line);
  ::close(fd);
  if (ok) stamp(stamps, "EXIT", pid);
  return ok ? 0 : 1;
}
