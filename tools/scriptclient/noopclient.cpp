// The smallest script client: it names its script, takes the START line and
// reports success at once. No Qt, so that it starts in a millisecond; for
// measuring the engine itself. With --offline it only starts and exits.

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  if (argc > 1 && std::strcmp(argv[1], "--offline") == 0) return 0;
  if (argc - first < 4) {
    std::fprintf(stderr, "usage: noopclient [--offline] host port PID SUB_PID [logfile]\n");
    return 2;
  }
  const char* host = argv[first];
  const char* port = argv[first + 1];
  const std::string pid = argv[first + 2];
  const std::string subPid = argv[first + 3];
  const int fd = connectTo(host, port);
  if (fd < 0) return 1;
  std::string line;
  bool ok = sendAll(fd, "PID=" + pid + " && SUB_PID=" + subPid + "\n") && readLine(fd, line) &&
            sendAll(fd, "MESSAGE=FINISHED && PID=" + pid + " && SUB_PID=" + subPid +
                            " && STATUS=0 && RERUN_COUNT=1 && TIME_PGM=0 && TIME_SCRIPT=0\n") &&
            readLine(fd, line);
  ::close(fd);
  return ok ? 0 : 1;
}
