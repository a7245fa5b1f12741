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

// The lines of one connection, read in blocks: a START line of a thousand
// bytes read byte by byte costs a thousand system calls, which a benchmark
// of the engine would count as the engine's.
class t_lineReader {
 public:
  explicit t_lineReader(int fd) : m_fd(fd) {}
  // Takes the next line without its line feed; false at the end of input.
  bool readLine(std::string& line) {
    for (;;) {
      const size_t lf = m_pending.find('\n');
      if (lf != std::string::npos) {
        line.assign(m_pending, 0, lf);
        m_pending.erase(0, lf + 1);
        return true;
      }
      char buf[4096];
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      m_pending.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int m_fd;
  std::string m_pending;  // bytes after the last line handed out
};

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
  t_lineReader reader(fd);
  std::string line;
  bool ok = sendAll(fd, "PID=" + pid + " && SUB_PID=" + subPid + "\n") && reader.readLine(line);
  if (ok) {
    stamp(stamps, "START", pid);
    stamp(stamps, "END", pid);
  }
  ok = ok &&
       sendAll(fd, "MESSAGE=FINISHED && PID=" + pid + " && SUB_PID=" + subPid +
                       " && STATUS=0 && RERUN_COUNT=1 && TIME_PGM=0 && TIME_SCRIPT=0\n") &&
       reader.readLine(line);
  ::close(fd);
  if (ok) stamp(stamps, "EXIT", pid);
  return ok ? 0 : 1;
}
