#include "mainwin/runprogram.h"

#include <QApplication>
#include <QProcess>

#include "core/cpufile.h"
#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuid.h"
#include "core/message.h"
#include "core/runcommand.h"
#include "core/utils.h"
#include "mainwin/bulkcommands.h"
#include "mainwin/mainwin.h"
#include "mainwin/waitcursor.h"
#include "panels/textwin.h"

namespace {


void writeKeyword(r_file& out, const QString& name, const QString& value) {
  t_keyword k(name);
  if (!value.isEmpty()) k.setValue(value);
  k.write(out);
}

bool isNonEmptyFile(const QString& name) {
  return !name.isEmpty() && fileExists(name) && r_file(name).size() > 0;
}

}  // namespace

QString programFileName(const QString& program) {
#ifdef Q_OS_WIN
  if (!g_initmenu.remoteMode) return program + QStringLiteral(".EXE");
#endif
  return program;
}

QStringList commandFromTemplate(const QString& commandTemplate, const QString& program,
                                const QString& inputFile, const QString& logFile) {
  // The template's own variables are expanded in its words, before the
  // names go in: each is expanded once, by its caller, and stays one word.
  QStringList words = QProcess::splitCommand(commandTemplate);
  for (QString& w : words) {
    w = expandSystemVariables(w);
    w.replace(QLatin1String("<COMMAND>"), program);
    w.replace(QLatin1String("<ARGV>"), inputFile);
    w.replace(QLatin1String("<LOG>"), logFile);
  }
  return words;
}

void runProgram(const QString& inputFile, const QString& errorFile, bool allowBackground,
                bool echo) {
  const QString path = expandSystemVariables(inputFile);
  QString programName = r_dir(path).dirName().trimmed();
  const qsizetype point = programName.indexOf(QLatin1Char('.'));
  if (point >= 0) programName.truncate(point);

  // The file that is looked for is the file that is run.
  const QString program =
      programFileName(expandSystemVariables(g_initmenu.commandPath(programName) + programName));
  if (!fileExists(program)) {
    showMessage(QStringLiteral("Program not found: ") + program);
    return;
  }
  // An error file found after the run is the run's own.
  if (fileExists(errorFile)) removeFile(errorFile);

  bool background = allowBackground &&
                    g_initmenu.keyValue(QStringLiteral("CMD_BACKGROUND")) == QLatin1String("1");
  QString command = program;
  // One argument, however many blanks the name holds; expanded once, here.
  QStringList arguments{path};
  if (!background && g_initmenu.keyValue(QStringLiteral("CMD_USE_CPUFILE")) == QLatin1String("1")) {
    t_cpufile cpuFile(g_initmenu.keyValue(QStringLiteral("CPU_FILE")));
    if (!cpuFile.valid) {
      showMessage(QStringLiteral("Wrong CPU File: ") + cpuFile.name());
      return;
    }
    const QString request = g_initmenu.keyValue(QStringLiteral("CMD_CPUNAME"));
    QString cpuName;
    QString commandTemplate;
    int timeout = 0;
    cpuFile.findFreeCpu(QString(), request, cpuName, commandTemplate, timeout);
    const QStringList words =
        commandFromTemplate(commandTemplate, program, path,
                            expandSystemVariables(g_initmenu.keyValue(QStringLiteral("CMD_LOGFILE"))));
    if (words.isEmpty()) {
      showMessage(QStringLiteral("No free CPU for \"") + request + QStringLiteral("\" in CPU File ") +
                  cpuFile.name() + QStringLiteral(":\nthe program has not been started"));
      return;
    }
    command = words.first();
    arguments = words.mid(1);
  }

  {
    t_waitCursor wait;
    runCommand(command, arguments, echo ? kRunEchoed : kRunWaited);
  }
  if (isNonEmptyFile(errorFile)) t_textwin::open(nullptr, true, errorFile, t_textwin::View);
}

int startVXM(const QString& runInputFile) {
  // Each start has its own mode file and menu copy: a second start right
  // after the first cannot replace what the first instance is to read.
  const QString id = g_initmenu.uniqueId();
  const QString modeFile = g_initmenu.menuauxInpName() + QStringLiteral("_VXM_") + id;
  if (!lockFile(modeFile, 50, 0.1)) {
    showMessage(QStringLiteral("Cannot lock file ") + modeFile);
    return 1;
  }
  {
    // Both names are made up in directories a team may share: another
    // user's link at either is not written through.
    r_file out(modeFile);
    out.setOwnName(true);
    out.open(QIODevice::WriteOnly);
    out.setReportFailures(false);  // said below
    writeKeyword(out, QStringLiteral("MODUS"),
                 g_initmenu.remoteMode ? QString() : QStringLiteral("INTERACTIVE"));
    writeKeyword(out, QStringLiteral("RUN_VXM"), runInputFile);
    const bool written = out.close();
    unlockFile(modeFile);
    if (!written) {
      showMessage(QStringLiteral("Cannot write into file ") + modeFile);
      return 1;
    }
  }

  const QString program = g_initmenu.remoteMode ? expandSystemVariables(QStringLiteral("${XQ}/menu"))
                                                : g_initmenu.programPath;
  const QString copy = g_initmenu.menuFile + QStringLiteral("_VXM_") + id;
  if (copyFile(g_initmenu.menuFile, copy, localfile::t_links::OwnOnly) != 0) {
    showMessage(QStringLiteral("Cannot write into file ") + copy);
    return 1;
  }
  // The mode file's name is expanded already; the rest once, here.
  runCommand(program, QStringList{expandSystemVariables(copy), modeFile}, kRunDetached);
  return 0;
}

// The window's side of a run.

void t_mainwin::slotRun() {
  if (!m_currentFile) return;
  const QString name = m_currentFile->fileName();
  // The file's own command decides, not the last menu item chosen: a
  // command cancelled at the save question leaves this file current.
  const int id = m_currentFile->menuId;
  if (slotSavePanels() == 0) return;

  if (id == menuid::StartProcessing) {
    startVXM(name);
    // The run evaluates its own copy of the file and logs under the number
    // that evaluation takes: the output name of this save is not its log.
    m_outputFile.clear();
  } else if (id == menuid::NewCampaign) {
    createCampaign(name);
  } else if (!runBulkCommand(id, name)) {
    runProgram(name, m_errorFile, true, true);
    if (!m_startFile.isEmpty()) {
      m_queue = QStringList{m_startFile};
      editFiles(true);
    }
  }
  m_lastRunId = id;
  if (!m_outputFile.isEmpty()) m_actionOutput->setEnabled(true);
  if (m_lastRunId != -1) m_actionRerun->setEnabled(true);
}

void t_mainwin::slotRerun() {
  if (m_lastRunId != -1) slotMenu(m_lastRunId);
}

void t_mainwin::slotLastOutput() {
  // The SYSOUT name as the input file has it; the window names and opens
  // the file it stands for.
  t_textwin::open(this, false, expandSystemVariables(m_outputFile), t_textwin::View);
  if (isNonEmptyFile(m_errorFile)) {
    if (t_textwin* second = t_textwin::open(this, false, m_errorFile, t_textwin::View))
      second->move(second->x() + 40, second->y() + 40);
  }
}
