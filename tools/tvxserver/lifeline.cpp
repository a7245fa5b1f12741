/*
 * Turns the end of standard input, or SIGTERM, SIGINT or SIGHUP, into one ended signal delivered
 * from the event loop. The handler writes the signal number as one byte into a socket pair kept at
 * file scope, where the handler can reach it. A notifier on the other end reads that byte. Setup
 * failures are kept in m_error and reported through ok.
 */
#include "tools/tvxserver/lifeline.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write one byte; the event loop does the rest.
int g_signalPipe[2] = {-1, -1};

void onSignal(int number) {
  // errno is saved and restored because write may change it under the interrupted code.
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

t_lifeline::t_lifeline(bool watchStdin, QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
    m_error = QStringLiteral("socketpair failed");
  } else {
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    m_signal = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signal, &QSocketNotifier::activated, this, &t_lifeline::slotSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
      if (::sigaction(number, &action, nullptr) != 0) m_error = QStringLiteral("sigaction failed");
    }
  }
  if (watchStdin) {
    m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(m_stdin, &QSocketNotifier::activated, this, &t_lifeline::slotStdin);
  }
}

t_lifeline::~t_lifeline() {
  // The notifier goes first and the handlers are reset before the descriptors close, so no handler
  // writes to a closed descriptor.
  delete m_signal;
  m_signal = nullptr;
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool t_lifeline::ok(QString* error) const {
  *error = m_error;
  return m_error.isEmpty();
}

// Whatever arrives on standard input is read and dropped; only its end counts.
void t_lifeline::slotStdin() {
  char buffer[4096];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  // Data or a transient error means keep watching. A read of 0 (end of file) or any other error
  // ends, and the notifier is disabled so ended fires once.
  if (n > 0 || (n < 0 && (errno == EINTR || errno == EAGAIN))) return;
  m_stdin->setEnabled(false);
  emit ended(n == 0 ? QStringLiteral("standard input closed")
                    : QStringLiteral("standard input unreadable"));
}

void t_lifeline::slotSignal() {
  char byte = 0;
  if (::read(g_signalPipe[0], &byte, 1) != 1) return;
  // The byte is the signal number, so SIGTERM reads "signal 15" on Linux.
  emit ended(QStringLiteral("signal %1").arg(static_cast<int>(byte)));
}
