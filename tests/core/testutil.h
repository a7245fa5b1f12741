#ifndef MENU_TESTS_CORE_TESTUTIL_H
#define MENU_TESTS_CORE_TESTUTIL_H

// Small helpers shared by the core tests: files written from text, read
// back as bytes, the built program run as a child process, and a case run
// again as an ordinary user.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <unistd.h>

#include "tests/timescale.h"

namespace testutil {

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
  f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

// Copies a directory tree, links as the files they name.
inline bool copyTree(const QString& from, const QString& to) {
  if (!QDir().mkpath(to)) return false;
  const QDir src(from);
  for (const QFileInfo& e :
       src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    const QString target = to + QLatin1Char('/') + e.fileName();
    if (e.isDir() ? !copyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target))
      return false;
  }
  return true;
}

struct t_run {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs a tool; its standard output, or a null array when it failed.
inline QByteArray toolOutput(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return QByteArray();
  const QByteArray out = p.readAllStandardOutput();
  return out.isNull() ? QByteArray("") : out;
}

// Runs a program and waits for it at most timeoutMs; one that does not end
// by then is killed and gives exit code -1.
inline t_run runProgram(const QString& program, const QStringList& args, int timeoutMs,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(program, args);
  t_run r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// A program run as a user without privileges, for the cases where the file
// permissions must hold: as it is when this process is no superuser, through
// setpriv as "nobody" when it is. False when there is no way to.
inline bool unprivileged(QString& program, QStringList& args) {
  if (::geteuid() != 0) return true;
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (setpriv.isEmpty()) return false;
  args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
  program = setpriv;
  return true;
}

inline bool superuser() { return ::geteuid() == 0; }

// The current case of this test program (its function and data row) run
// again by a child as "nobody", for a superuser, whom file permissions do
// not stop. Exit code -1 when there is no setpriv. Files of the child's
// own go to its own temporary directories.
inline t_run runCaseUnprivileged() {
  QString name = QString::fromLatin1(QTest::currentTestFunction());
  if (const char* tag = QTest::currentDataTag()) name += QLatin1Char(':') + QString::fromLocal8Bit(tag);
  QString program = QCoreApplication::applicationFilePath();
  QStringList args{name};
  if (!unprivileged(program, args)) return t_run();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // the superuser's, not nobody's
  return runProgram(program, args, testtime::ms(120000), env);
}

// Whether such a child ran the current case and passed it, skipping nothing.
inline bool passedUnprivileged(const t_run& r) {
  QString name = QString::fromLatin1(QTest::currentTestFunction());
  name = QStringLiteral("::") + name + QLatin1Char('(') + QString::fromLocal8Bit(QTest::currentDataTag()) +
         QLatin1Char(')');
  bool passed = false;
  for (const QByteArray& line : r.out.split('\n'))
    passed = passed || (line.startsWith("PASS   : ") && QString::fromLocal8Bit(line).endsWith(name));
  return r.exitCode == 0 && passed && r.out.contains(" 0 failed, 0 skipped");
}

// Runs the built menu program and waits for it.
inline t_run runMenu(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
  return runProgram(QStringLiteral(MENU_BINARY_DIR "/menu"), args, 60000, env);
}

// Copies the example installation into a scratch directory as
// examples/env.sh lays it out: the campaigns, the working copy below
// "example", and the empty SCR and OUT directories.
inline bool copyExampleRun(const QString& scratch) {
  const QString examples = QStringLiteral(MENU_SOURCE_DIR "/examples");
  if (!copyTree(examples + QStringLiteral("/CAMPAIGN"), scratch + QStringLiteral("/CAMPAIGN"))) return false;
  for (const char* part : {"GPSUSER", "GEN", "HLP"}) {
    const QString name = QString::fromLatin1(part);
    if (!copyTree(examples + QLatin1Char('/') + name, scratch + QStringLiteral("/example/") + name)) return false;
  }
  return QDir().mkpath(scratch + QStringLiteral("/SCR")) && QDir().mkpath(scratch + QStringLiteral("/OUT"));
}

// The environment of the example installation's processing run as
// examples/run sets it, its scratch directory `scratch` holding the copied
// installation below "example".
inline QProcessEnvironment exampleRunEnvironment(const QString& scratch) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("MENU_INSTALL", QStringLiteral(MENU_SOURCE_DIR "/examples"));
  env.insert("MENU_SCRATCH", scratch);
  env.insert("MENU_EXAMPLE", scratch + QStringLiteral("/example"));
  env.insert("MENU_TOOLS", QStringLiteral(MENU_BINARY_DIR "/tools"));
  env.insert("VXM_SERVER_HOST", "localhost");
  if (!env.contains("USER")) env.insert("USER", "tester");
  return env;
}

}  // namespace testutil

// Collects the warning lines of Qt's message output (the messages of batch
// mode) while it lives, from any thread, and passes every message on.
class t_warningCapture {
 public:
  t_warningCapture() {
    s_self = this;
    m_previous = qInstallMessageHandler(&t_warningCapture::handler);
  }
  ~t_warningCapture() {
    qInstallMessageHandler(m_previous);
    s_self = nullptr;
  }
  t_warningCapture(const t_warningCapture&) = delete;
  t_warningCapture& operator=(const t_warningCapture&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
  }
  int count(const QString& text) const { return int(lines().count(text)); }
  void clear() {
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
  }

 private:
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (t_warningCapture* self = s_self) {
      if (type == QtWarningMsg) {
        QMutexLocker lock(&self->m_mutex);
        self->m_lines.append(msg);
      }
      if (self->m_previous) self->m_previous(type, context, msg);
    }
  }

  inline static t_warningCapture* s_self = nullptr;
  QtMessageHandler m_previous = nullptr;
  mutable QMutex m_mutex;
  QStringList m_lines;
};

#endif
