#ifndef MENU_CORE_STARTUP_H
#define MENU_CORE_STARTUP_H

// The command line of the program: which form it asks for, and the entry
// point that runs that form. Each form decides by the argument count and,
// with a mode file, by the mode file's keys.

#include <QString>
#include <QStringList>

#include "core/argform.h"

struct t_commandLine {
  t_startForm form = t_startForm::usage;
  bool remote = false;
  QString remoteHost = QStringLiteral("localhost");
  int remotePort = 1967;
  QString menuFile;
  QString modeFile;
};

// Arguments as main gets them, the program name first.
t_commandLine parseCommandLine(const QStringList& arguments);

// The keys of the mode file that choose what a two-argument start does.
struct t_modeKeys {
  QString inpFileName;
  QString outFileName;
  QString modus;
  QString runVxm;
  QString printPid;
  QString resetCpu;
  QString updPan;
};

enum class t_modeForm {
  interactiveRun,      // processing run with its status window
  interactiveUpdate,   // main window on the bulk update's own input file
  interactiveOpen,     // main window on INP_FILE_NAME
  batchRun,            // processing run without a window
  resetCpu,
  bulkUpdate,
  convert,
  namesMissing,
};

// updpanName: the file-name part of the bulk update's input file.
t_modeForm chooseModeForm(const t_modeKeys& keys, const QString& updpanName);

extern const char* const kUsageText;

// The module that runs the forms with windows, beside the window-less
// program (menu), and its entry: a program without the widget layer loads it
// and runs those forms there, in its own process.
extern const char* const kWindowModule;
extern const char* const kWindowEntry;
// The program that runs the window-less processing run, beside menu: the
// engine and Qt Network are linked there, so that the other window-less
// forms load neither. A program without a run form hands that form over to
// it.
extern const char* const kRunProgram;

// What a form with windows opens: the main window on a start file, or with
// one menu command carried out once it is built.
struct t_windowStart {
  QString startFile;
  int menuId = -1;
};

// The main window lives in a library of its own, which installs its window
// form here; it runs the event loop and returns its result. Without one,
// the forms with windows say that the main window is not available.
using t_windowForm = int (*)(const t_windowStart& start);
void setWindowForm(t_windowForm form);
// Runs the installed window form inside the caller's application object.
int runWindowForm(const t_windowStart& start);

// The processing engine installs its run form here: it builds the run of
// the run input file inside the caller's application object, returns at
// once with the run's code when the run ended while it was built (quit()
// before the event loop would be lost), else runs the event loop and
// returns its result. Without one, the run forms say that the processing
// engine is not available.
using t_runForm = int (*)(const QString& runInput);
void setRunForm(t_runForm form);
int runRunForm(const QString& runInput);

// Why the window system could not open a window, from the environment and
// one connection to each display it would try, closed at once; the empty
// text when it can. Qt aborts the process when it cannot connect, so the
// forms with windows ask this first.
QString displayProblem();

int menuMain(int argc, char** argv);

#endif
