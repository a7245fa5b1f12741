#ifndef MENU_TESTS_CORE_TST_REMOTE_SERVER_H
#define MENU_TESTS_CORE_TST_REMOTE_SERVER_H

// The stand-in remote file server as a real process, for the tests of the
// remote side: started on a free port over a root of the test's own, with
// its request log read back. It ends when its standard input closes, which
// happens at the latest when the test process ends, however it ends.

#include <functional>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include "tests/timescale.h"

// A port that nothing listens on, for connections that must be refused.
inline quint16 unusedPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

class t_tvxServer {
 public:
  static inline const int kWait = testtime::ms(60000);

  t_tvxServer() = default;
  t_tvxServer(const t_tvxServer&) = delete;
  t_tvxServer& operator=(const t_tvxServer&) = delete;
  ~t_tvxServer() { stop(); }

  // The log of requests is always on.
  bool start(const QString& root, const QStringList& options = QStringList(),
             const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    m_process.setProcessEnvironment(env);
    m_process.start(QStringLiteral(TVXSERVER_PATH),
                    options + QStringList{QStringLiteral("--verbose"), root, QStringLiteral("0")});
    if (!m_process.waitForStarted(kWait)) return false;
    m_process.setReadChannel(QProcess::StandardOutput);
    while (!m_process.canReadLine()) {
      if (!m_process.waitForReadyRead(kWait)) return false;
    }
    const QByteArray line = m_process.readLine();
    if (!line.startsWith("PORT ")) return false;
    bool ok = false;
    port = line.mid(5).trimmed().toUShort(&ok);
    m_process.setReadChannel(QProcess::StandardError);
    return ok && port != 0;
  }

  // Ends the server as a harness does, by closing its standard input.
  bool stop() {
    if (m_process.state() == QProcess::NotRunning) return true;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kWait)) {
      m_process.kill();
      m_process.waitForFinished(kWait);
      return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }

  // The first lines of the requests logged since the last call, waiting
  // until there are at least atLeast of them (false when they never come).
  bool takeRequests(int atLeast, QStringList* requests) {
    for (;;) {
      parse();
      if (m_requests.size() >= atLeast) break;
      if (!m_process.waitForReadyRead(kWait)) {
        parse();
        if (m_requests.size() < atLeast) {
          *requests = m_requests;
          m_requests.clear();
          return false;
        }
        break;
      }
    }
    *requests = m_requests;
    m_requests.clear();
    return true;
  }

  // The requests that action sends, told apart from the ones before and
  // after it by the marker requests that probe(marker) sends around it
  // (false when a marker never reaches the server).
  bool requestsOf(const std::function<void(const QString&)>& probe,
                  const std::function<void()>& action, QStringList* seen) {
    seen->clear();
    probe(QStringLiteral("marker-%1").arg(++m_marker));
    if (!drainUpTo(QStringLiteral("marker-%1").arg(m_marker), nullptr)) return false;
    action();
    probe(QStringLiteral("marker-%1").arg(++m_marker));
    return drainUpTo(QStringLiteral("marker-%1").arg(m_marker), seen);
  }

  // Everything the server wrote on its standard error so far.
  QByteArray log() {
    parse();
    return m_log;
  }

  quint16 port = 0;

 private:
  void parse() {
    m_pending += m_process.readAllStandardError();
    const QByteArray prefix = QByteArrayLiteral("tvxserver: request: ");
    for (;;) {
      const qsizetype end = m_pending.indexOf('\n');
      if (end < 0) break;
      const QByteArray line = m_pending.left(end);
      m_log += line + '\n';
      m_pending.remove(0, end + 1);
      if (line.startsWith(prefix)) m_requests.append(QString::fromLatin1(line.mid(prefix.size())));
    }
  }

  bool drainUpTo(const QString& marker, QStringList* before) {
    for (;;) {
      QStringList lines;
      if (!takeRequests(1, &lines)) return false;
      for (const QString& l : lines) {
        if (l.contains(marker)) return true;
        if (before) before->append(l);
      }
    }
  }

  QProcess m_process;
  int m_marker = 0;
  QByteArray m_pending;
  QByteArray m_log;
  QStringList m_requests;
};

#endif
