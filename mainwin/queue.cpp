// The editing queue of the main window: opening the queued input files one
// after the other, moving between their panels, saving and cancelling.

#include <QMessageBox>

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuauxactions.h"
#include "core/menuid.h"
#include "core/message.h"
#include "core/ownedlist.h"
#include "core/panel.h"
#include "core/utils.h"
#include "mainwin/mainwin.h"
#include "mainwin/stationfiles.h"
#include "panels/canvas.h"

namespace {

int ask(const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton defaultButton, QMessageBox::StandardButton escapeButton) {
  QMessageBox box(QMessageBox::Warning, title, text, buttons);
  box.setDefaultButton(defaultButton);
  if (escapeButton != QMessageBox::NoButton) box.setEscapeButton(escapeButton);
  return box.exec();
}

bool askYesNo(const QString& text) {
  return ask(QStringLiteral("Question"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes,
             QMessageBox::No) == QMessageBox::Yes;
}

// The quiet flag for the length of an opening or a save, cleared however
// it ends; it sets nothing else.
class t_quietScope {
 public:
  explicit t_quietScope(bool on) {
    if (on) g_initmenu.quiet = t_initmenu::kQuiet;
  }
  ~t_quietScope() { g_initmenu.quiet = t_initmenu::kAudible; }
  // Lets the messages through before the scope ends.
  void lift() { g_initmenu.quiet = t_initmenu::kAudible; }
  t_quietScope(const t_quietScope&) = delete;
  t_quietScope& operator=(const t_quietScope&) = delete;
};

}  // namespace

bool t_mainwin::editFiles(bool runFlag) {
  m_runFlag = runFlag;
  m_queueIndex = -1;
  return editNextFile();
}

bool t_mainwin::editNextFile() {
  makePendingBackup();
  ++m_queueIndex;
  if (m_queueIndex >= m_queue.size()) return false;
  const QString entry = m_queue.at(m_queueIndex);
  if (entry.isEmpty()) return false;

  QString name = entry;
  const QString job = g_initmenu.keyValue(QStringLiteral("JOB_ID"));
  // The menu file is read under its own name by every job: a job's copy
  // of it would be read by none.
  const bool menuFile = expandSystemVariables(entry) == expandSystemVariables(g_initmenu.menuFile);
  if (m_runFlag && !job.isEmpty() && !menuFile) name += QLatin1Char('_') + job;

  if (!fileExists(expandSystemVariables(name))) {
    QString candidate = expandSystemVariables(entry);
    if (!fileExists(candidate)) {
      candidate = expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_UPDPAN")) +
                                        baseFileName(entry, false));
    }
    if (fileExists(candidate)) {
      if (!askYesNo(QStringLiteral("File ") + name + QStringLiteral(" does not exist,\nDo you wish to use ") +
                    candidate + QStringLiteral(" ?")))
        return editNextFile();
      copyFile(candidate, name);
    }
  }

  if (!g_initmenu.remoteMode) {
    r_file probe(expandSystemVariables(name));
    if (!probe.open(QIODevice::ReadOnly)) {
      showMessage(QStringLiteral("Cannot open file ") + name);
      return false;
    }
  }
  if (m_deferBackup && !m_currentFile) {
    // Nothing open that a save could write over the file first.
    deferBackup(name);
  } else {
    copyFile(name, stripExtension(name) + QStringLiteral(".bck"));
  }

  if (!savePrevious()) return false;

  const bool raw = m_currentId == menuid::PcfInputFiles || m_currentId == menuid::SingleInputFile;
  {
    t_quietScope quiet(raw);
    m_currentFile = std::make_unique<t_inpfile>(name, m_currentId, !raw);
  }
  // Said whatever the quiet flag hides: the file does not open, and the
  // user learns why before the queue goes on with the next one.
  if (!m_currentFile->hasPanels()) {
    m_currentFile.reset();
    return editNextFile();
  }
  t_quietScope quiet(raw);
  showStatus();
  m_currentFile->setCurrentPanel(m_currentFile->panels().first());
  if (m_currentFile->currentPanel()->isActive()) {
    showPanel();
  } else {
    slotNextPanel();
  }
  m_actionRun->setEnabled(m_runFlag);
  return true;
}

bool t_mainwin::savePrevious() {
  if (!m_currentFile) return true;
  makePendingBackup();
  const int answer = ask(QStringLiteral("Warning"),
                         QStringLiteral("Previous input file not saved. Save it now?"),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                         QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) {
    // Only this file is saved: whatever asked goes on by itself, and a
    // next queue entry opened here would be passed over or lost.
    return saveCurrent(false);
  }
  if (answer == QMessageBox::No) {
    newCanvas();
    m_currentFile.reset();
    // The window says so at once: what asked may stop before it opens
    // another file (a cancelled file dialog, a failed conversion).
    setActions();
    showStatus();
    return true;
  }
  return false;
}

bool t_mainwin::savePanels(const QString& target, bool openNext) {
  makePendingBackup();
  bool saved = true;
  if (m_currentFile) {
    m_canvas->saveFields();
    const int id = m_currentFile->menuId;
    if (m_canvas->checkPanel(id) != QMessageBox::Yes) return false;

    const bool raw = id == menuid::PcfInputFiles || id == menuid::SingleInputFile;
    t_quietScope quiet(raw);
    bool written = false;
    if (id == menuid::SessionTable) {
      // Saved under another name ("Save As"), the table goes there.
      const bool elsewhere = !target.isEmpty() && expandSystemVariables(target) !=
                                                      expandSystemVariables(m_currentFile->fileName());
      written = elsewhere ? m_currentFile->save(target) : m_currentFile->saveToInpOut();
      if (written) g_initmenu.readSessionTable();
    } else if (const t_auxSave aux = auxSaveOf(id); aux.valid()) {
      written = m_currentFile->saveToInpOut() && menuauxSave(target, aux.action) == 0;
    } else {
      written = m_currentFile->save(target);
      // The quiet flag hid the write's own message; a failed write is
      // said all the same, in its words.
      if (!written && raw) {
        quiet.lift();
        const QString said = m_currentFile->saveFailure();
        showMessage(said.isEmpty()
                        ? QStringLiteral("Cannot write into file ") + expandSystemVariables(target)
                        : said);
      }
    }
    // Not written: the file stays open with everything typed, so nothing
    // runs on the old file and the user can try again. The write (or the
    // auxiliary program) has said why.
    if (!written) return false;

    m_errorFile = expandSystemVariables(m_currentFile->syserrName());
    if (!m_currentFile->sysoutName().isEmpty()) m_outputFile = m_currentFile->sysoutName();
    if (id == menuid::ProgramNames) updateUserMenu();
    if (m_currentFile->state != t_inpfile::Read) saved = false;

    newCanvas();
    // The campaign list gives its lock back here, with the file.
    m_currentFile.reset();
    if (openNext) editNextFile();
  }
  setActions();
  showStatus();
  setFocus(Qt::OtherFocusReason);
  return saved;
}

int t_mainwin::menuauxSave(const QString& target, const QString& action) {
  t_ownedList<t_keyword> keywords;
  keywords.append(std::make_unique<t_keyword>(menuaux::kFileInput))
      ->setValue(m_currentFile->fileName());
  keywords.append(std::make_unique<t_keyword>(menuaux::kFileOutput))->setValue(target);
  t_keyword dummy(QStringLiteral("DUMMY"));
  return dummy.menuaux(action, keywords);
}

int t_mainwin::slotSavePanels() { return saveCurrent(true) ? 1 : 0; }

bool t_mainwin::saveCurrent(bool openNext) {
  if (!m_currentFile) return false;
  const int id = m_currentFile->menuId;
  const QString name = m_currentFile->fileName();
  if (const t_auxSave aux = auxSaveOf(id); aux.valid())
    return savePanels(fileNamedBy(*m_currentFile, aux.resultKey), openNext);
  if (id == menuid::MenuVariables) {
    const bool saved = savePanels(name, openNext);
    g_initmenu.readMenuFiles();
    showStatus();
    return saved;
  }
  if (name == expandSystemVariables(g_initmenu.menuFile)) {
    // The configuration is read again before the queue goes on, so that
    // the next file opens under it. The files before this one are done:
    // they are neither opened nor saved again.
    if (!savePanels(name, false)) return false;
    g_initmenu.readMenuFiles();
    if (openNext) editNextFile();
    setActions();
    showStatus();
    return true;
  }
  return savePanels(name, openNext);
}

void t_mainwin::slotCancel() {
  m_startFile.clear();
  if (!savePrevious()) return;
  if (m_queueIndex + 1 < m_queue.size() &&
      askYesNo(QStringLiteral("Continue Editing remaining Files?"))) {
    editNextFile();
    return;
  }
  newCanvas();
  setActions();
  showStatus();
}

// Panel moves.

bool t_mainwin::showNextActive() {
  t_panel* remembered = m_currentFile->currentPanel();
  while (t_panel* p = m_currentFile->nextPanel()) {
    if (p->isActive()) {
      showPanel();
      return true;
    }
  }
  m_currentFile->setCurrentPanel(remembered);
  return false;
}

void t_mainwin::slotNextPanel() {
  if (m_busy || !m_currentFile) return;
  m_busy = true;
  m_canvas->saveFields();
  if (m_canvas->checkPanel(m_currentFile->menuId) == QMessageBox::Yes) showNextActive();
  m_busy = false;
}

void t_mainwin::slotPrevPanel() {
  if (m_busy || !m_currentFile) return;
  m_busy = true;
  m_canvas->saveFields();
  if (m_canvas->checkPanel(m_currentFile->menuId) == QMessageBox::Yes) {
    t_panel* remembered = m_currentFile->currentPanel();
    bool shown = false;
    while (t_panel* p = m_currentFile->prevPanel()) {
      if (p->isActive()) {
        showPanel();
        shown = true;
        break;
      }
    }
    if (!shown) m_currentFile->setCurrentPanel(remembered);
  }
  m_busy = false;
}

void t_mainwin::slotTopPanel() {
  if (m_busy || !m_currentFile) return;
  m_busy = true;
  m_canvas->saveFields();
  t_panel* first = m_currentFile->panels().value(0);
  if (m_canvas->checkPanel(m_currentFile->menuId) == QMessageBox::Yes &&
      m_currentFile->currentPanel() != first) {
    t_panel* remembered = m_currentFile->currentPanel();
    m_currentFile->setCurrentPanel(first);
    if (first->isActive()) {
      showPanel();
    } else if (!showNextActive()) {
      m_currentFile->setCurrentPanel(remembered);
    }
  }
  m_busy = false;
}
