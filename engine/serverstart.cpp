// The session server's start: the listening socket, the server variables,
// and the scripts of the process control file, checked before the first
// pass.

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSet>
#include <QTcpServer>

#include "core/cpufile.h"
#include "core/fileaccess/localfile.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/pcfedit.h"
#include "core/session.h"
#include "core/utils.h"
#include "engine/pcffile.h"
#include "engine/script.h"
#include "engine/server.h"
#include "engine/startlooks.h"
#include "engine/vxm.h"
#include "engine/vxminp.h"
#include "engine/vxmlog.h"

bool t_server::listenOn(const QString& host) {
  // Only the address the clients are told to use is listened on; a name
  // that is no address of this machine leaves every address open.
  QHostAddress address = QHostAddress::Any;
  bool local = false;
  QHostAddress named(host);
  QList<QHostAddress> candidates;
  // A literal address is used as it stands; any other name is resolved through a host lookup,
  // which can give several addresses.
  if (!named.isNull())
    candidates.append(named);
  else
    candidates = QHostInfo::fromName(host).addresses();
  const QList<QHostAddress> own = QNetworkInterface::allAddresses();
  for (const QHostAddress& c : std::as_const(candidates)) {
    // The first candidate that belongs to this machine, or is a loopback address, is the one
    // listened on.
    if (own.contains(c) || c.isLoopback()) {
      address = c;
      local = true;
      break;
    }
  }
  if (!local && log)
    log->serverMessage(
        this,
        QStringLiteral("Host ") + host +
            QStringLiteral(" is no address of this machine: listening on every address"),
        t_vxmlog::kEntry);
  listener->setListenBacklogSize(30);
  // Port 0 lets the system pick a free port, which initVariables later writes into PORT through
  // port().
  return listener->listen(address, 0);
}

t_server::InitResult t_server::init() {
  // The steps run in a fixed order. Listening must come before initVariables, which reads the
  // port, and each step that fails has already ended the session with Error before NotPrepared is
  // returned.
  inputFile->evaluate(true);
  // Without the name the clients are told to use, no client could connect.
  int undefined = 0;
  // undefined is counted up when ${VXM_SERVER_HOST} has no value, so a variable that is unset is
  // told apart from one that is blank.
  const QString host = expandSystemVariables(QStringLiteral("${VXM_SERVER_HOST}"), &undefined);
  if (undefined || host.trimmed().isEmpty()) {
    if (log)
      log->serverMessage(this, QStringLiteral("VXM_SERVER_HOST is not set"), t_vxmlog::kError);
    finishSession(Error, true);
    return NotPrepared;
  }
  // convertPcf has already ended the session when it returns false.
  if (!convertPcf()) return NotPrepared;
  pcf = std::make_unique<t_pcffile>(m_pcfFileName);
  if (options.superMode) {
    // In super mode the server owns the CPU file through m_ownCpuFile, and cpuFile points into it.
    m_ownCpuFile = std::make_unique<t_cpufile>(inputFile->keyValue(QStringLiteral("CPU_FILE")));
    cpuFile = m_ownCpuFile.get();
    if (!cpuFile->valid) {
      finishSession(Error, true);
      return NotPrepared;
    }
  }
  if (!listenOn(host.trimmed())) {
    if (log)
      log->serverMessage(this, QStringLiteral("Cannot listen: ") + listener->errorString(),
                         t_vxmlog::kError);
    finishSession(Error, true);
    return NotPrepared;
  }
  initVariables();
  return Prepared;
}

bool t_server::convertPcf() {
  // What the conversion reports, shown or raised while the run is built, is
  // this session's error: in the run log and its window, never a box.
  QStringList problems;
  {
    // Messages shown while caught is alive are collected instead of displayed. The text of a
    // thrown QString is shown inside this scope so that it is collected too.
    t_messageCatch caught;
    try {
      m_pcfFileName = edtPCF(inputFile->keyValue(QStringLiteral("PCF_FILE")), true);
    } catch (const QString& text) {
      m_pcfFileName.clear();
      showMessage(text);
    }
    problems = caught.take();
  }
  reportProblems(problems);
  // An empty file name means the conversion failed, whether it threw or not.
  if (!m_pcfFileName.isEmpty()) return true;
  finishSession(Error, false);
  return false;
}

void t_server::reportProblems(const QStringList& problems) {
  // Every problem goes to the run log as an error, whatever the batch mode.
  for (const QString& text : problems) {
    if (log) log->serverMessage(this, text, t_vxmlog::kError);
    // The warning line of a run without windows, as before.
    if (g_initmenu.batchMode != t_initmenu::kWindows) showMessage(text);
  }
}

void t_server::setTimeVariables() {
  // Without a session none of the time variables are set; each one is taken at offset 0.
  if (!session) return;
  variables.insert(QStringLiteral("YEAR"), session->yearString2(0));
  variables.insert(QStringLiteral("YR_4"), session->yearString4(0));
  variables.insert(QStringLiteral("SESSION"), session->doySessionString(0));
  variables.insert(QStringLiteral("DAYYEAR"), session->doyString(0));
  variables.insert(QStringLiteral("DAY"), session->dayString(0));
  variables.insert(QStringLiteral("MONTH"), session->monthString(0));
  variables.insert(QStringLiteral("GPSWEEK"), session->gpsWeekString(0));
  variables.insert(QStringLiteral("DAYWEEK"), session->weekDayString(0));
  variables.insert(QStringLiteral("SESSID"), session->sessionChar(0));
  variables.insert(QStringLiteral("MJD"), session->mjdString(0));
}

void t_server::initVariables() {
  auto key = [this](const char* name) { return inputFile->keyValue(QLatin1String(name)); };
  variables.insert(QStringLiteral("VXM_SERVER_HOST"),
                   expandSystemVariables(QStringLiteral("${VXM_SERVER_HOST}")));
  variables.insert(QStringLiteral("VXM_CLIENT"), key("VXM_CLIENT"));
  // This is valid only after listenOn has succeeded.
  variables.insert(QStringLiteral("PORT"), QString::asprintf("%d", port()));
  variables.insert(QStringLiteral("CLIENT_ENV"), key("CLIENT_ENV"));
  variables.insert(QStringLiteral("TASKID"), baseFileName(key("TASKID"), false));
  variables.insert(QStringLiteral("DEBUG"), key("DEBUG"));
  variables.insert(QStringLiteral("NOCLEAN"), key("NOCLEAN"));
  variables.insert(QStringLiteral("PCFFIL"), pcfName(false));
  variables.insert(QStringLiteral("CPUFIL"), cpuFile ? cpuFile->name() : QString());
  variables.insert(QStringLiteral("SESSION_TABLE"),
                   baseFileName(g_initmenu.keyValue(QStringLiteral("SESSION_TABLE")), false));
  setTimeVariables();
  // The campaign name in reprocessing mode reads YEAR and SESSION, so setTimeVariables must run
  // first.
  initCampaignVariables();
  variables.insert(QStringLiteral("S_PTH_SCRIPT"),
                   expandSystemVariables(g_initmenu.keyValue(QStringLiteral("PTH_SCRIPT"))));
  variables.insert(QStringLiteral("S_PTH_OPT"),
                   expandSystemVariables(g_initmenu.keyValue(QStringLiteral("PTH_OPT"))));
  variables.insert(QStringLiteral("USER"), expandSystemVariables(QStringLiteral("${USER}")));

  if (t_keyword* k = inputFile->findKeyword(QStringLiteral("SERVER_VARIABLES"))) {
    QString s;
    const QStringList rows = k->input;
    for (const QString& row : rows) {
      QStringList f;
      // A row is split into quoted fields; a row with fewer than two fields, or with an empty
      // name, is ignored.
      splitQuoted(row, f);
      if (f.size() < 2 || f.at(0).isEmpty()) continue;
      variables.insert(f.at(0), f.at(1));
      QString name = f.at(0);
      // The map keeps the full name while the joined string drops a leading V_. Fields V_A and x
      // give V_A=x in the map and add "A" "x" to SERVER_VARIABLES.
      if (name.startsWith(QLatin1String("V_"))) name = name.mid(2);
      s += QLatin1Char('"') + name + QStringLiteral("\" \"") + f.at(1) + QStringLiteral("\" ");
    }
    if (!s.isEmpty()) variables.insert(QStringLiteral("SERVER_VARIABLES"), s);
  }

  if (options.superMode)
    variables.insert(
        QStringLiteral("SVXM_OPTIONS"),
        superSessions(inputFile->fileName(), key("YEAR"), key("SESSION"), key("NUM_SESS").toInt(),
                      key("MODULO_SESS").toInt(),
                      expandSystemVariables(g_initmenu.keyValue(QStringLiteral("SESSION_TABLE")))));
}

void t_server::initCampaignVariables() {
  auto key = [this](const char* name) { return inputFile->keyValue(QLatin1String(name)); };
  QString campaign;
  QString campDir;
  if (options.reprMode) {
    // The campaign name is the key's prefix followed by this session's YEAR and SESSION.
    campaign = key("REPR_MODE_CAMPAIGN") + variables.value(QStringLiteral("YEAR")) +
               variables.value(QStringLiteral("SESSION"));
    campDir = key("REPR_MODE_PATH");
    const QString path = campDir + campaign;
    // Only a campaign this session makes is removed at its end.
    const bool existed = localfile::exists(expandSystemVariables(path));
    newCamp(vxm ? vxm->newcampCopy : QString(), path);
    // m_createdCampaign is true only when the directory was missing before newCamp and exists
    // after it.
    m_createdCampaign = !existed && localfile::exists(expandSystemVariables(path));
  } else {
    const QString v = key("VXM_CAMPAIGN");
    // Otherwise VXM_CAMPAIGN is split into its base name and its directory followed by a
    // separator.
    campaign = baseFileName(v, false);
    campDir = dirName(v) + pathSeparator();
  }
  variables.insert(QStringLiteral("CAMPAIGN"), campaign);
  // CAMP_PTH holds the expanded directory, while CAMP_DRV keeps it as written.
  variables.insert(QStringLiteral("CAMP_PTH"), expandSystemVariables(campDir));
  variables.insert(QStringLiteral("CAMP_DRV"), campDir);
}

QString t_server::superSessions(const QString& inputName, const QString& year,
                                const QString& sessionId, int n, int step, const QString& table) {
  // A negative step would never reach the end.
  qint64 m = std::abs(qint64(step));
  if (m == 0) m = 1;
  QStringList parts;
  // One entry is made per step up to |n|. For n=5 and step 2, k is 0, 2 and 4; for n=-5 the
  // offsets are 0, -2 and -4; a step of 0 counts as 1.
  for (qint64 k = 0; k < std::abs(qint64(n)); k += m) {
    const t_session s(year, sessionId, n >= 0 ? int(k) : -int(k));
    parts.append(inputName + QLatin1Char(' ') + s.mjdString(0) + QLatin1Char(' ') +
                 s.sessionChar(0) + QLatin1Char(' ') + table);
  }
  return parts.join(QStringLiteral(" & "));
}

void t_server::run() {
  status = Running;
  if (session) session->statistics_.start = QDateTime::currentDateTime();
  // The rows name the same few directories: each is looked at once.
  t_startLooks looks;
  if (!addScriptRows(looks)) return;
  QString start = inputFile ? inputFile->keyValue(QStringLiteral("SCRIPT_START")) : QString();
  // Only the first word of SCRIPT_START counts.
  if (start.contains(QLatin1Char(' '))) start = start.left(start.indexOf(QLatin1Char(' ')));
  QString startPid;
  // A start PID that no script has is ignored, and no script is skipped for it.
  for (const t_script* s : std::as_const(scripts))
    if (!start.isEmpty() && s->pid() == start) startPid = start;
  applyStartAndSkip(startPid);
  checkAndStart(&looks);
}

bool t_server::addScriptRows(t_startLooks& looks) {
  // What the process control file finds wrong is this session's error: in
  // the run log and its window, never a box that holds the run.
  bool ok = true;
  QStringList problems;
  {
    t_messageCatch caught;
    const int n = pcf ? pcf->numScripts() : 0;
    // Each row starts from a fresh copy of the server variables. The loop stops at the first row
    // that fails, and the scripts added before it stay in the list.
    for (int i = 0; i < n && ok; ++i) {
      QMap<QString, QString> copy = variables;
      bool own = false;
      ok = pcf->scriptVariables(copy, i, own, &looks) == 0;
      if (ok) addScript(copy, own);
    }
    problems = caught.take();
  }
  reportProblems(problems);
  if (!ok) finishSession(Error, true);
  return ok;
}

void t_server::applyStartAndSkip(const QString& startPid) {
  // Every script before the first one with the start PID is skipped if it is still waiting.
  if (!startPid.isEmpty()) {
    for (t_script* s : std::as_const(scripts)) {
      if (s->pid() == startPid) break;
      s->skipIfWaiting();
    }
  }
  t_keyword* k = inputFile ? inputFile->findKeyword(QStringLiteral("SCRIPT_SKIP")) : nullptr;
  if (!k) return;
  for (QString v : k->values) {
    if (v.contains(QLatin1Char(' '))) v = v.left(v.indexOf(QLatin1Char(' ')));
    // Every script with that PID is skipped, not only the first, and SKIP=TRUE is set on it.
    for (t_script* s : std::as_const(scripts)) {
      if (s->pid() != v) continue;
      s->skipIfWaiting();
      s->setValue(QStringLiteral("SKIP"), QStringLiteral("TRUE"));
    }
  }
}

void t_server::checkAndStart(t_startLooks* looks) {
  t_startLooks ownLooks;
  // A caller without shared looks gets a set used for this call alone.
  if (!looks) looks = &ownLooks;
  int errors = 0;
  QSet<QString> pids;
  // All PIDs are gathered before any check, so that a script may name one that comes later.
  for (const t_script* s : std::as_const(scripts)) pids.insert(s->pid());
  for (int i = 0; i < scripts.size(); ++i) {
    t_script* s = scripts.at(i);
    errors += s->check(pids, looks);
    // Old files are removed once, with the first script's task, year, session, directories and
    // extensions.
    if (i == 0)
      removeOldFiles(s->value(QStringLiteral("TASKID")), s->value(QStringLiteral("YEAR")),
                     s->session(), s->value(QStringLiteral("PTH_VXMPRT")),
                     s->value(QStringLiteral("PTH_VXMLOG")), s->value(QStringLiteral("EXT_VXMPRT")),
                     s->value(QStringLiteral("EXT_VXMLOG")));
  }
  errors += checkCycles();
  // One error from the checks or from the cycles is enough to end the session with Error, and then
  // no script starts.
  if (errors > 0) {
    finishSession(Error, true);
    return;
  }
  slotStartScripts();
}

int t_server::checkCycles() {
  const QList<QPair<int, int>> cycles = m_scheduler.cycles();
  if (log)
    for (const auto& [script, predecessor] : cycles)
      log->scriptMessage(scripts.at(script)->variables,
                         QStringLiteral("Scripts wait for each other: ") +
                             scripts.at(script)->pid() + QLatin1Char(' ') +
                             scripts.at(predecessor)->pid(),
                         t_vxmlog::kError);
  // Each cycle is logged with both PIDs and counts as one error.
  return int(cycles.size());
}

void t_server::removeOldFiles(const QString& taskId, const QString& year, const QString& sess,
                              const QString& prtDir, const QString& logDir, const QString& prtExt,
                              const QString& logExt) {
  const QList<QPair<QString, QString>> pairs{{prtDir, prtExt}, {logDir, logExt}};
  for (const auto& [dirPath, ext] : pairs) {
    r_dir dir(dirPath);
    if (!dir.exists()) continue;
    // For task T, year Y, session S and extension E, the files named TYS_*.E directly in the
    // directory are removed; a directory that does not exist is passed over.
    const QStringList names = dir.entryList(taskId + year + sess + QStringLiteral("_*.") + ext,
                                            QDir::Files, QDir::NoSort);
    for (const QString& name : names) removeFile(dir.path() + pathSeparator() + name);
  }
}
