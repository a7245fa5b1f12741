#ifndef MENU_TESTS_ENGINE_SERVERFIXTURE_H
#define MENU_TESTS_ENGINE_SERVERFIXTURE_H

// A session server set up by hand for the tests: a menu with its paths, a
// CPU file, a session, the run log in a file, and script rows given as
// variables, without a run input file or a process control file. The
// scheduling and the protocol are the engine's own.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/cpufile.h"
#include "core/fileaccess/r_dir.h"
#include "core/initmenu.h"
#include "core/session.h"
#include "engine/script.h"
#include "engine/server.h"
#include "engine/vxmlog.h"
#include "tests/core/testutil.h"

namespace serverfixture {

using testutil::readFile;
using testutil::writeFile;

// One row of a test's process control file.
struct t_row {
  QString pid;
  QString waitFor;  // PIDs separated by blanks
  QString script = QStringLiteral("OK");
  QString reqCpu;
  QMap<QString, QString> extra;  // PARAMn, SLAVE, SINGLETON, SKIP ...
};

// A row of the process control file by its PID and what it waits for.
inline t_row row(const QString& pid, const QString& waitFor = QString(),
                 const QMap<QString, QString>& extra = {}, const QString& script = QStringLiteral("OK")) {
  t_row r;
  r.pid = pid;
  r.waitFor = waitFor;
  r.extra = extra;
  r.script = script;
  return r;
}

class t_fixtureServer : public t_server {
 public:
  t_fixtureServer(t_cpufile* cpu, t_session* s, t_vxmlog* log, bool first, int count, bool parallel,
                  const QString& host = QStringLiteral("127.0.0.1"))
      : t_server(t_bareSetup{}, cpu, s, log, options(first, count, parallel)) {
    listenOn(host);
    status = Running;
    pollInterval = kDefaultPollInterval;
  }
  static t_sessionOptions options(bool first, int count, bool parallel) {
    t_sessionOptions o;
    o.firstSession = first;
    o.sessionCount = count;
    o.parallel = parallel;
    return o;
  }
  using t_server::addScript;
  using t_server::checkAndStart;
};

// The directory tree, menu and CPU file that the servers of a test share.
class t_world {
 public:
  explicit t_world(const QStringList& cpuRows = {}) {
    root = tmp.path();
    for (const char* d : {"SCR", "PCF", "OPT/OPTA", "SCRIPT", "PRT", "LOG"}) QDir().mkpath(root + "/" + d);
    writeFile(root + "/MENU.INP", "PTH_SCR 1  \"" + root.toLatin1() + "/SCR/\"\n\nPTH_PCF 1  \"" +
                                      root.toLatin1() + "/PCF/\"\n\nPTH_OPT 1  \"" + root.toLatin1() +
                                      "/OPT/\"\n\nPTH_SCRIPT 1  \"" + root.toLatin1() +
                                      "/SCRIPT/\"\n\nSESSION_CHAR 1  \"0\"\n\n");
    g_initmenu.init(root + "/MENU.INP");
    g_initmenu.setvarTable.clear();
    setCpus(cpuRows.isEmpty() ? QStringList{row(QStringLiteral("A"), QStringLiteral("G"), 4)} : cpuRows);
    script(QStringLiteral("OK"), "");
    cpuFile = std::make_unique<t_cpufile>(cpuPath());
  }
  ~t_world() { g_initmenu.setvarTable.clear(); }

  static QString row(const QString& name, const QString& group, int maxJobs, int timeout = 0,
                     const QString& command = QStringLiteral("<COMMAND> <ARGV> <LOG>")) {
    return QStringLiteral("\"%1\" \"%2\" \"%3\" \"%4\" \"\" \"%5\"")
        .arg(name, command, group, QString::number(maxJobs), QString::number(timeout));
  }
  void setCpus(const QStringList& rows) {
    // A table of one row holds it on the keyword's line.
    QByteArray t = "LIST_OF_CPUS " + QByteArray::number(rows.size());
    if (rows.size() == 1) {
      t += "  " + rows.first().toLatin1() + "\n";
    } else {
      t += "\n";
      for (const QString& r : rows) t += "  " + r.toLatin1() + "\n";
    }
    writeFile(cpuPath(), t + "\n");
  }
  QString cpuPath() const { return root + "/CPU.INP"; }
  QString lockDir() const { return cpuFile->lockDir->path(); }
  QStringList locks() const { return QDir(lockDir()).entryList(QDir::Files, QDir::Name); }
  void script(const QString& name, const QByteArray& directives) {
    writeFile(root + "/SCRIPT/" + name, directives);
  }

  // The variables the server gives every script, and the row's own.
  QMap<QString, QString> variables(const t_row& r, const QString& client, const QString& session) const {
    QMap<QString, QString> v;
    v.insert("VXM_SERVER_HOST", "127.0.0.1");
    v.insert("VXM_CLIENT", client);
    v.insert("PCFFIL", "TEST.PCF");
    v.insert("TASKID", "TK");
    v.insert("YEAR", "24");
    v.insert("SESSION", session);
    v.insert("MJD", "60310");
    v.insert("S_PTH_SCRIPT", root + "/SCRIPT/");
    v.insert("PTH_VXMPRT", root + "/PRT/");
    v.insert("PTH_VXMLOG", root + "/LOG/");
    v.insert("EXT_VXMPRT", "PRT");
    v.insert("EXT_VXMLOG", "LOG");
    v.insert("PID", r.pid);
    v.insert("SUB_PID", "000");
    v.insert("SCRIPT", r.script);
    v.insert("OPT_DIR", "OPTA");
    v.insert("REQ_CPU", r.reqCpu);
    v.insert("SINGLETON", "N");
    v.insert("WAIT_FOR", r.waitFor);
    for (auto it = r.extra.cbegin(); it != r.extra.cend(); ++it) v.insert(it.key(), it.value());
    return v;
  }

  QTemporaryDir tmp;
  QString root;
  std::unique_ptr<t_cpufile> cpuFile;
};

// One session's server with its log and session.
class t_sessionUnderTest {
 public:
  t_sessionUnderTest(t_world& w, const QList<t_row>& rows, const QString& client, bool first = true,
                     int count = 1, bool parallel = false, const QString& sessionId = QStringLiteral("0010"))
      : world(w) {
    session = std::make_unique<t_session>(QStringLiteral("2024"), sessionId, 0);
    logPath = w.root + "/RUN_" + sessionId + ".LOG";
    log = std::make_unique<t_vxmlog>(nullptr, QStringLiteral("test"), logPath, QString(), nullptr);
    server = std::make_unique<t_fixtureServer>(w.cpuFile.get(), session.get(), log.get(), first, count, parallel);
    for (const t_row& r : rows) server->addScript(w.variables(r, client, sessionId), false);
    finished = std::make_unique<QSignalSpy>(server.get(), &t_server::serverFinished);
  }

  QString logText() const { return QString::fromLatin1(readFile(logPath)); }
  // "W", "S", "R" or "F" per script, in list order.
  QString states() const {
    QString s;
    for (const t_script* sc : std::as_const(server->scripts)) s += QStringLiteral("WSRF").at(int(sc->state()));
    return s;
  }
  t_script* script(const QString& pid, const QString& subPid = QStringLiteral("000")) const {
    const int i = server->findScript(pid, subPid);
    return i < 0 ? nullptr : server->scripts.at(i);
  }
  // Lines of the log that hold the text, in order, as "PID_SUB text".
  int count(const QString& text) const { return int(logText().count(text)); }
  bool ended() const { return !finished->isEmpty(); }

  t_world& world;
  std::unique_ptr<t_session> session;
  QString logPath;
  std::unique_ptr<t_vxmlog> log;
  std::unique_ptr<t_fixtureServer> server;
  std::unique_ptr<QSignalSpy> finished;
};

}  // namespace serverfixture

#endif
