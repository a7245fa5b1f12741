#ifndef MENU_MAINWIN_MAINWIN_H
#define MENU_MAINWIN_MAINWIN_H

// The main window of the interactive menu: menus, tool bar, status line and
// the queue of input files edited, saved and run.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "panels/datedial.h"

class QAction;
class QScrollArea;
class QToolBar;
class t_canvas;
class t_inpfile;
class t_keyword;
class t_mymenu;
struct t_stationFile;

// The one window of the menu: it edits, saves and runs the queued files;
// what a file holds is the input file's business, what a panel shows the canvas's.
class t_mainwin : public QMainWindow {
  Q_OBJECT
 public:
  // noMenu skips the menu bar and the start file.
  t_mainwin(const QString& startFile, bool noMenu);
  ~t_mainwin() override;
  t_mainwin(const t_mainwin&) = delete;
  t_mainwin& operator=(const t_mainwin&) = delete;

  void setActions();
  void newCanvas();
  // Shows the current panel anew; what the fields hold is kept.
  void refreshPanel();

  // The editing queue. True when a file was opened.
  bool editFiles(bool runFlag);
  bool editNextFile();
  // Asks about the current file before another one replaces it; false
  // when the user goes on editing it.
  bool savePrevious();
  // True when saved; false when not saved (the file stays open) or its
  // evaluation failed. A successful save ends the file and, unless told
  // not to, opens the next queue entry.
  bool savePanels(const QString& target, bool openNext = true);
  int menuauxSave(const QString& target, const QString& action);

  void browseOutput(const QString& filter, const QString& directory);
  void browseError(const QString& filter, const QString& directory);
  void selectCampaign();
  // True when the session table was opened.
  bool editSessionTable();
  void resetCpuFile();
  void openDateDialog();
  // What "Save As" offers for the current file: the name and the filter.
  void saveAsProposal(QString& name, QString& filter) const;

  // Help, about and appearance.
  void selectFont(int id);
  void selectColor(int id);
  void resetLayout();
  // The text of the about box: product line, release text, closing lines.
  QString aboutText();

  // Station and observation files, process control files, campaigns.
  void editStationFile(const QString& action, const QString& dirKey, const QString& extKey,
                       const QString& panelKey, const QString& scratchKey,
                       const QString& scratchDirKey, const QString& caption,
                       const QString& skeletonDirKey, const QString& skeletonExtKey);
  void editStationFile(const t_stationFile& station);
  void browseObsFiles(const QString& dirKey, const QString& extKeys, const QString& kind);
  // The process control file chosen and converted: its panel file, or
  // empty when cancelled or failed.
  QString choosePcf();
  // True when the user confirmed a choice of scripts and their input
  // files were queued.
  bool edtVXM();
  // A program input file of a script of a process control file, as the
  // selection lists it.
  struct t_pcfProgram {
    QString optDir;
    QString inputFile;
    QString text;
  };
  // The programs of the script rows; missing scripts are added, each with
  // a line end.
  static QList<t_pcfProgram> pcfPrograms(const t_keyword& scripts, QStringList* missing);
  void createCampaign(const QString& inputFile);

  // For the tests and the window form: what the window holds now.
  t_canvas* canvas() const { return m_canvas; }
  t_inpfile* currentFile() const { return m_currentFile.get(); }
  int currentId() const { return m_currentId; }
  const QStringList& queue() const { return m_queue; }
  QString outputFile() const { return m_outputFile; }
  QString errorFile() const { return m_errorFile; }
  QString startFile() const { return m_startFile; }
  t_mymenu* userMenu() const { return m_userMenu; }
  QToolBar* toolBar() const { return m_toolBar; }
  QAction* actionTop() const { return m_actionTop; }
  QAction* actionPrev() const { return m_actionPrev; }
  QAction* actionNext() const { return m_actionNext; }
  QAction* actionCancel() const { return m_actionCancel; }
  QAction* actionSaveAs() const { return m_actionSaveAs; }
  QAction* actionSave() const { return m_actionSave; }
  QAction* actionRun() const { return m_actionRun; }
  QAction* actionOutput() const { return m_actionOutput; }
  QAction* actionRerun() const { return m_actionRerun; }
  QAction* actionPlusDay() const { return m_actionPlusDay; }
  QAction* actionMinusDay() const { return m_actionMinusDay; }
  t_datedial* dateDialog() const { return m_dateDialog; }
  // The pause after the last resize before the size is stored.
  static constexpr int SizeStorePause = 500;
  QTimer* sizeTimer() { return &m_sizeTimer; }

 public Q_SLOTS:
  virtual int slotMenu(int id);
  void slotHelp(int id);
  virtual void slotAbout();
  void slotTopPanel();
  void slotNextPanel();
  void slotPrevPanel();
  void slotCancel();
  int slotSaveAsPanels();
  int slotSavePanels();
  virtual void slotRun();
  bool isFirstPanel();
  bool isLastVisiblePanel();
  void slotSetActionsOnOff();
  void slotLastOutput();
  void slotRerun();
  void slotPlusSession();
  void slotMinusSession();
  void slotDateAccept();
  void slotDateClosed();
  void slotMessageChanged(const QString& message);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Asks about the current file and ends the window; the close is refused
  // when the user goes on editing. The steps run once, however the closing
  // began (close(), Quit, the frame).
  void closeEvent(QCloseEvent* event) override;
  // The status line is fitted to the bar's own width, which the window's
  // layout sets after the window's resize.
  bool eventFilter(QObject* watched, QEvent* event) override;

  virtual void updateUserMenu();
  virtual void plot();
  virtual void showStatus();

 private:
  QAction* addToolButton(const QString& text, const QKeySequence& shortcut, void (t_mainwin::*slot)());
  // The save of slotSavePanels, with or without opening the next entry.
  bool saveCurrent(bool openNext);
  // Shows the current panel in a fresh canvas.
  void showPanel();
  // Steps forward from the current panel to the next active one and shows
  // it; the panel stays where it was when there is none.
  bool showNextActive();
  // Built once, by the constructor: not for a derived window to replace.
  void createMenus();
  void init(const QString& startFile);
  bool closeSteps();
  void storeSize();
  // The backup of the file the window opens with waits, so that the first
  // frame does not: it is made while a program (the first panel's menu
  // auxiliary program) runs during the opening, else once the window has
  // been painted, and in any case before anything that may read, write or
  // replace the file, or end the window.
  void deferBackup(const QString& name);
  void makePendingBackup();
  // While a program runs during the opening of the start file: the backup,
  // and what show() would do before the window appears.
  void whileOpeningProgramRuns();

  // The menu commands: what stays in force after one, its own id or the
  // previous one (a command that only shows or changes something).
  enum class t_afterCommand { keepId, restoreId };
  struct t_menuCommand {
    int id;
    t_afterCommand (*run)(t_mainwin& window, int id);
  };
  // The command of an id; null for the station files and the programs,
  // which open the input file the id names.
  static const t_menuCommand* menuCommandOf(int id);
  t_afterCommand editInputFileOf(int id);
  // Appends the input file a menu key names to the queue.
  void queueKey(const QString& key);
  // Queues that file and edits it, without the run flag.
  t_afterCommand editFileOfKey(const QString& key);
  void editCampaignList();
  // Queues the files chosen and edits them; the previous id when none.
  t_afterCommand chooseFiles(const QString& extKey, const QString& dirKey);

  t_mymenu* m_userMenu = nullptr;  // children of the window, like all widgets here
  QAction* m_actionPrev = nullptr;
  QAction* m_actionTop = nullptr;
  QAction* m_actionNext = nullptr;
  QAction* m_actionCancel = nullptr;
  QAction* m_actionSaveAs = nullptr;
  QAction* m_actionSave = nullptr;
  QAction* m_actionRun = nullptr;
  QAction* m_actionOutput = nullptr;
  QAction* m_actionRerun = nullptr;
  QAction* m_actionPlusDay = nullptr;
  QAction* m_actionMinusDay = nullptr;
  QScrollArea* m_scrollArea = nullptr;
  t_canvas* m_canvas = nullptr;
  std::unique_ptr<t_inpfile> m_currentFile;
  int m_currentId = -1;
  // The menu id of the file that was run last: what "Rerun" repeats.
  int m_lastRunId = -1;
  int m_queueIndex = -1;
  bool m_runFlag = false;
  QStringList m_queue;
  QString m_outputFile;
  QString m_errorFile;
  QString m_startFile;
  bool m_busy = false;
  QToolBar* m_toolBar = nullptr;
  QTimer m_sizeTimer;
  bool m_closeStepsDone = false;
  bool m_deferBackup = false;  // set while the start file opens
  QString m_pendingBackup;     // the file whose backup is still to be made
  // The flags a message of that backup is given, as at the opening.
  int m_pendingBackupBatchMode = 0;
  int m_pendingBackupQuiet = 0;
  bool m_backupQueued = false;
  bool m_userReported = false;
  // The open date dialog; it deletes itself when closed, so it is only
  // watched, and let go later than the close that announces it.
  QPointer<t_datedial> m_dateDialog;
};

#endif
