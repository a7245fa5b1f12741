#include "mainwin/mainwin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QPalette>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStatusBar>
#include <QToolBar>
#include <utility>

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/panel.h"
#include "core/runcommand.h"
#include "core/utils.h"
#include "panels/canvas.h"
#include "panels/datedial.h"
#include "panels/textwin.h"

namespace {

const QString kGreyPalette = QStringLiteral("192 192 192 192 192 192");

// The palette of "MAIN_PALETTE": button colour, then window colour.
QPalette paletteOf(const QString& value) {
  QStringList parts = splitWords(value);
  if (parts.size() != 6) parts = splitWords(kGreyPalette);
  // A component outside 0 to 255 would make no colour at all: it is bounded.
  auto component = [&](int i) { return qBound(0, parts.at(i).toInt(), 255); };
  auto colour = [&](int first) {
    return QColor(component(first), component(first + 1), component(first + 2));
  };
  return QPalette(colour(0), colour(3));
}

}  // namespace

t_mainwin::t_mainwin(const QString& startFile, bool noMenu) : QMainWindow(nullptr) {
  installTextWindow();
  g_initmenu.initFonts();
  QApplication::setFont(g_initmenu.fontBase());
  // The window exists already, and the font would reach it by a posted
  // event: everything built below would be measured in the old font first
  // and again once the event loop runs. Taken now, it is measured once.
  QCoreApplication::sendPostedEvents(this, QEvent::ApplicationFontChange);

  int width = g_initmenu.keyValue(QStringLiteral("MAIN_WIDTH")).toInt();
  int height = g_initmenu.keyValue(QStringLiteral("MAIN_HEIGHT")).toInt();
  if (width == 0 || height == 0) {
    width = 750;
    height = 500;
  }
  setGeometry(20, 20, width, height);
  QApplication::setPalette(paletteOf(g_initmenu.keyValue(QStringLiteral("MAIN_PALETTE"))));
  // The same for the colours.
  QCoreApplication::sendPostedEvents(this, QEvent::ApplicationPaletteChange);

  m_scrollArea = new QScrollArea(this);
  setCentralWidget(m_scrollArea);
  // Its paint is the panel's: what waits for the first frame starts there.
  m_scrollArea->viewport()->installEventFilter(this);
  newCanvas();

  m_toolBar = new QToolBar(QStringLiteral("toolbar"), this);
  addToolBar(Qt::BottomToolBarArea, m_toolBar);
  m_actionTop = addToolButton(QStringLiteral(" ^Top "), QKeySequence(Qt::CTRL | Qt::Key_T),
                              &t_mainwin::slotTopPanel);
  m_actionPrev = addToolButton(QStringLiteral(" ^Prev "), QKeySequence(Qt::CTRL | Qt::Key_P),
                               &t_mainwin::slotPrevPanel);
  m_actionNext = addToolButton(QStringLiteral(" ^Next "), QKeySequence(Qt::CTRL | Qt::Key_N),
                               &t_mainwin::slotNextPanel);
  m_actionCancel = addToolButton(QStringLiteral("Cance^l"), QKeySequence(Qt::CTRL | Qt::Key_L),
                                 &t_mainwin::slotCancel);
  m_actionSaveAs = addToolButton(QStringLiteral("Save^As"), QKeySequence(Qt::CTRL | Qt::Key_A),
                                 nullptr);
  connect(m_actionSaveAs, &QAction::triggered, this, &t_mainwin::slotSaveAsPanels);
  m_actionSave = addToolButton(QStringLiteral(" ^Save "), QKeySequence(Qt::CTRL | Qt::Key_S),
                               nullptr);
  connect(m_actionSave, &QAction::triggered, this, &t_mainwin::slotSavePanels);
  m_actionRun = addToolButton(QStringLiteral(" ^Run "), QKeySequence(Qt::CTRL | Qt::Key_R),
                              &t_mainwin::slotRun);
  m_actionOutput = addToolButton(QStringLiteral("^Output"), QKeySequence(Qt::CTRL | Qt::Key_O),
                                 &t_mainwin::slotLastOutput);
  m_actionRerun = addToolButton(QStringLiteral("Rer^un"), QKeySequence(Qt::CTRL | Qt::Key_U),
                                &t_mainwin::slotRerun);
  m_actionPlusDay = addToolButton(QStringLiteral("^+Day"), QKeySequence(Qt::CTRL | Qt::Key_Plus),
                                  &t_mainwin::slotPlusSession);
  m_actionMinusDay = addToolButton(QStringLiteral("^-Day"), QKeySequence(Qt::CTRL | Qt::Key_Minus),
                                   &t_mainwin::slotMinusSession);

  // The size goes into the menu file once a resize has come to rest, not
  // at every step of it.
  m_sizeTimer.setSingleShot(true);
  m_sizeTimer.setInterval(SizeStorePause);
  connect(&m_sizeTimer, &QTimer::timeout, this, &t_mainwin::storeSize);

  setActions();
  m_busy = false;
  if (!noMenu) init(startFile);
  connect(statusBar(), &QStatusBar::messageChanged, this, &t_mainwin::slotMessageChanged);
  statusBar()->installEventFilter(this);
  show();
}

t_mainwin::~t_mainwin() {
  makePendingBackup();
  // The date dialog has no parent: it goes with the window.
  delete m_dateDialog.data();
  // The fields let go of the keywords before the file that holds them goes.
  delete m_scrollArea->takeWidget();
  m_canvas = nullptr;
  m_currentFile.reset();
}

QAction* t_mainwin::addToolButton(const QString& text, const QKeySequence& shortcut,
                                  void (t_mainwin::*slot)()) {
  QAction* action = m_toolBar->addAction(text);
  action->setShortcut(shortcut);
  if (slot) connect(action, &QAction::triggered, this, slot);
  m_toolBar->addSeparator();
  return action;
}

// Panels and tool bar.

void t_mainwin::setActions() {
  const bool file = m_currentFile != nullptr;
  m_actionNext->setEnabled(file && !isLastVisiblePanel());
  const bool notFirst = file && !isFirstPanel();
  m_actionTop->setEnabled(notFirst);
  m_actionPrev->setEnabled(notFirst);
  m_actionCancel->setEnabled(file);
  m_actionSaveAs->setEnabled(file);
  m_actionSave->setEnabled(file);
  if (!file) m_actionRun->setEnabled(false);
  m_actionOutput->setEnabled(false);
  m_actionRerun->setEnabled(false);
}

bool t_mainwin::isFirstPanel() {
  if (!m_currentFile) return false;
  t_panel* current = m_currentFile->currentPanel();
  if (!current) return false;
  bool found = false;
  while (t_panel* p = m_currentFile->prevPanel()) {
    if (p->isActive()) {
      found = true;
      break;
    }
  }
  m_currentFile->setCurrentPanel(current);
  return !found;
}

bool t_mainwin::isLastVisiblePanel() {
  if (!m_currentFile) return false;
  t_panel* current = m_currentFile->currentPanel();
  if (!current) return false;
  bool found = false;
  while (t_panel* p = m_currentFile->nextPanel()) {
    if (p->isActive()) {
      found = true;
      break;
    }
  }
  m_currentFile->setCurrentPanel(current);
  return !found;
}

void t_mainwin::slotSetActionsOnOff() {
  m_canvas->copyFieldValues();
  setActions();
}

void t_mainwin::newCanvas() {
  if (m_canvas) delete m_scrollArea->takeWidget();
  m_canvas = new t_canvas(this);
  connect(m_canvas, &t_canvas::fieldChanged, this, &t_mainwin::slotSetActionsOnOff);
  m_scrollArea->setWidget(m_canvas);
  setFocus(Qt::OtherFocusReason);
}

void t_mainwin::showPanel() {
  newCanvas();
  m_canvas->displayPanel(m_currentFile.get());
  setActions();
}

void t_mainwin::refreshPanel() {
  if (!m_currentFile) return;
  // A redraw must not lose what was typed: the table's open cell, the
  // selection field's text before its typing pause.
  m_canvas->saveFields();
  showPanel();
}

// Status line.

void t_mainwin::showStatus() {
  QString year = QStringLiteral("$Y+0");
  QString session = QStringLiteral("$S+0");
  g_initmenu.resolveVariables(year);
  g_initmenu.resolveVariables(session);
  // An undefined user is said once, not at every refresh of the line (each
  // resize step refreshes it).
  int undefined = 0;
  QString text = QStringLiteral("> User: ") +
                 expandSystemVariables(QStringLiteral("${USER}  "), m_userReported ? &undefined : nullptr);
  m_userReported = true;
  text += QStringLiteral("Campaign: ") + g_initmenu.activeCampaign + QStringLiteral("   $Y+0=") + year +
          QStringLiteral("  $S+0=") + session;
  const QString job = g_initmenu.keyValue(QStringLiteral("JOB_ID"));
  if (!job.isEmpty()) text += QStringLiteral("  $J=") + job;
  if (m_currentFile) {
    text += QStringLiteral("   File: ");
    const QString name = m_currentFile->fileName();
    const QFontMetrics fm(font());
    int room = (statusBar()->width() - 1) - fm.horizontalAdvance(text) - 19;
    // The bar draws its message from 6 pixels in to 12 before its end, or to
    // its size grip: what goes beyond is cut off at the right, the end of
    // the name that matters.
    int right = statusBar()->width() - 12;
    const QSizeGrip* grip = statusBar()->findChild<QSizeGrip*>();
    if (grip && grip->isVisible()) right = qMin(right, grip->x());
    room = qMin(room, right - 6 - fm.horizontalAdvance(text));
    // No room, no tail: a bar not yet laid out is narrow, and measuring
    // every tail of the name against it would find none.
    for (qsizetype n = room > 0 ? name.size() : 0; n >= 1; --n) {
      const QString tail = name.right(n);
      if (fm.horizontalAdvance(tail) < room) {
        text += tail;
        break;
      }
    }
  }
  statusBar()->showMessage(text, 0);
}

void t_mainwin::slotMessageChanged(const QString& message) {
  if (!message.startsWith(QLatin1Char('>'))) showStatus();
}

// Size and end.

void t_mainwin::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (g_initmenu.remoteMode) return;
  m_sizeTimer.start();
  showStatus();
}

bool t_mainwin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && watched == statusBar() && !g_initmenu.remoteMode) showStatus();
  if (event->type() == QEvent::Paint && watched == m_scrollArea->viewport() && m_canvas &&
      !m_canvas->hasPanelFont()) {
    // A form without a panel shows no text: its font waits for the frame.
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (m_canvas) m_canvas->usePanelFont();
        },
        Qt::QueuedConnection);
  }
  if (event->type() == QEvent::Paint && watched == m_scrollArea->viewport() &&
      !m_pendingBackup.isEmpty() && !m_backupQueued) {
    // Queued behind the paint, so the frame goes out first.
    m_backupQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_backupQueued = false;
          makePendingBackup();
        },
        Qt::QueuedConnection);
  }
  return QMainWindow::eventFilter(watched, event);
}

void t_mainwin::storeSize() {
  m_sizeTimer.stop();
  const QString w = QString::asprintf("%d", width());
  const QString h = QString::asprintf("%d", height());
  // Only a change is written: the menu file is not rewritten for nothing.
  if (g_initmenu.keyValue(QStringLiteral("MAIN_WIDTH")) != w)
    g_initmenu.setKeyValue(QStringLiteral("MAIN_WIDTH"), w);
  if (g_initmenu.keyValue(QStringLiteral("MAIN_HEIGHT")) != h)
    g_initmenu.setKeyValue(QStringLiteral("MAIN_HEIGHT"), h);
}

void t_mainwin::deferBackup(const QString& name) {
  m_pendingBackup = name;
  m_pendingBackupBatchMode = g_initmenu.batchMode;
  m_pendingBackupQuiet = g_initmenu.quiet;
}

void t_mainwin::makePendingBackup() {
  if (m_pendingBackup.isEmpty()) return;
  const QString name = std::exchange(m_pendingBackup, QString());
  // A failure is said as it would have been at the opening.
  const int batchMode = std::exchange(g_initmenu.batchMode, m_pendingBackupBatchMode);
  const int quiet = std::exchange(g_initmenu.quiet, m_pendingBackupQuiet);
  copyFile(name, stripExtension(name) + QStringLiteral(".bck"));
  g_initmenu.batchMode = batchMode;
  g_initmenu.quiet = quiet;
}

void t_mainwin::whileOpeningProgramRuns() {
  makePendingBackup();
  // What showing the window does first, without showing anything yet: its
  // native window, and the style of the widgets built so far.
  create();
  ensurePolished();
}

bool t_mainwin::closeSteps() {
  makePendingBackup();
  if (!savePrevious()) return false;
  if (m_sizeTimer.isActive()) storeSize();
  for (const QString& lock : std::as_const(g_lockFiles)) r_file(lock).remove();
  if (g_initmenu.remoteMode) g_initmenu.endRemoteSession();
  m_closeStepsDone = true;
  return true;
}

void t_mainwin::closeEvent(QCloseEvent* event) {
  // Whoever starts the closing (Quit, the frame, close()), the steps run
  // here, once.
  if (!m_closeStepsDone && !closeSteps()) {
    event->ignore();
    return;
  }
  event->accept();
  // Windows without parent (help, text windows) would keep the program
  // alive: the main window's end is the program's end.
  QCoreApplication::quit();
}

void t_mainwin::slotDateAccept() {
  showStatus();
  refreshPanel();
}
