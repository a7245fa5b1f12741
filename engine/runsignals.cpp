#include "engine/runsignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array<int, 3> kStopSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes into; -1 while no object is installed.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[kStopSignals.size()];

void onStopSignal(int signalNumber) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signalNumber);
  // Non-blocking: a full pipe already holds a signal to act on.
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

t_stopSignals::t_stopSignals(QObject* parent) : QObject(parent) {
  if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    // Another object holds the signals, or no pipe: the signals keep their
    // old effect.
    if (g_pipe[0] < 0) g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  m_installed = true;
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] {
    const bool first = m_caught == 0;
    drain();
    if (first && m_caught != 0) emit stopRequested(m_caught);
  });
  struct sigaction action = {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts carry on; the loop sees the pipe.
  action.sa_flags = SA_RESTART;
  for (size_t k = 0; k < kStopSignals.size(); ++k) {
    ::sigaction(kStopSignals[k], nullptr, &g_previous[k]);
    // Ignored when the program started (nohup, a background job of a
    // shell): the caller wants the run to go on, so it stays ignored.
    if (g_previous[k].sa_handler == SIG_IGN) continue;
    ::sigaction(kStopSignals[k], &action, nullptr);
  }
}

t_stopSignals::~t_stopSignals() {
  if (!m_installed) return;
  for (size_t k = 0; k < kStopSignals.size(); ++k) ::sigaction(kStopSignals[k], &g_previous[k], nullptr);
  delete m_notifier;
  m_notifier = nullptr;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void t_stopSignals::drain() {
  if (!m_installed) return;
  unsigned char byte = 0;
  while (::read(g_pipe[0], &byte, 1) == 1) {
    if (m_caught == 0) m_caught = byte;
  }
}

int t_stopSignals::caught() {
  drain();
  return m_caught;
}

QString t_stopSignals::name(int signalNumber) {
  switch (signalNumber) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signalNumber);
  }
}
