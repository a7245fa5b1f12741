#include "core/startup.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "core/cpufile.h"
#include "core/fileaccess/localname.h"
#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/menuid.h"
#include "core/message.h"
#include "core/siblingprogram.h"
#include "core/updpan.h"
#include "core/utils.h"
#include "core/widgetlayer.h"

const char* const kUsageText =
    "Usage:                                                \n"
    "menu MENU.INP                ... interactive mode     \n"
    "menu MENU.INP MENU_xxx.INP   ... non-interactive mode \n";

const char* const kWindowModule = "menuwin.so";
const char* const kWindowEntry = "menuWindowMain";
const char* const kRunProgram = "menurun";

// The file the conversion wrote, never deleted: the process ends once it is
// written, and freeing its keywords one by one would only delay that end.
// Outside any anonymous namespace, so that the pointer is kept in memory,
// where the leak check finds the file reachable.
const t_inpfile* g_convertedFile = nullptr;

t_commandLine parseCommandLine(const QStringList& arguments) {
  // The rule reads the arguments as main gets them.
  std::vector<QByteArray> bytes;
  std::vector<const char*> argv;
  for (const QString& a : arguments) bytes.push_back(localname::bytes(a));
  for (const QByteArray& b : bytes) argv.push_back(b.constData());
  const int argc = int(argv.size());

  t_commandLine line;
  if (argIsRemote(argc, argv.data())) {
    if (argc >= 4) line.remoteHost = arguments.at(3);
    if (argc >= 5) {
      bool ok = false;
      line.remotePort = arguments.at(4).toInt(&ok, 10);
      if (!ok) line.remotePort = 0;
    }
    line.remote = true;
  }
  line.form = argForm(argc, argv.data());
  switch (line.form) {
    case t_startForm::window:
      line.menuFile = arguments.at(1);
      break;
    case t_startForm::modeFile:
      line.menuFile = arguments.at(1);
      line.modeFile = arguments.at(2);
      break;
    case t_startForm::usage:
      break;
  }
  return line;
}

namespace {

// Opens a connection to the X display and closes it at once, through the
// X library that the window system loads anyway: the program links nothing
// more for it. Without that library nothing can be told here, and the
// window system says what is wrong.
bool xDisplayReachable(const QString& display) {
  void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!xcb) return true;
  using t_connect = void* (*)(const char*, int*);
  using t_hasError = int (*)(void*);
  using t_disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<t_connect>(::dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<t_hasError>(::dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<t_disconnect>(::dlsym(xcb, "xcb_disconnect"));
  bool reachable = true;
  if (connect && hasError && disconnect) {
    void* connection = connect(QFile::encodeName(display).constData(), nullptr);
    reachable = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);
  }
  ::dlclose(xcb);
  return reachable;
}

// Connects to the compositor's socket and closes it at once: a name
// relative to the runtime directory, or an absolute path.
bool waylandDisplayReachable(const QString& display) {
  QByteArray path = QFile::encodeName(display);
  if (!path.startsWith('/')) {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty()) return false;
    path = runtimeDir + '/' + path;
  }
  sockaddr_un address{};
  if (size_t(path.size()) >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  const bool reachable = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return reachable;
}

QString cannotConnect(const QString& display) {
  return QStringLiteral("cannot connect to display ") + display;
}

}  // namespace

QString displayProblem() {
  const QString x = qEnvironmentVariable("DISPLAY");
  const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  const QStringList platforms =
      qEnvironmentVariable("QT_QPA_PLATFORM").split(QLatin1Char(';'), Qt::SkipEmptyParts);
  if (platforms.isEmpty()) {
    // Qt chooses: either display will do.
    if (x.isEmpty() && wayland.isEmpty())
      return QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    if (!x.isEmpty() && xDisplayReachable(x)) return QString();
    if (!wayland.isEmpty() && waylandDisplayReachable(wayland)) return QString();
    return cannotConnect(x.isEmpty() ? wayland : x);
  }
  // Named platforms (options after ':', fallbacks after ';'): only those
  // are tried, and one that needs no display, as offscreen, is always there.
  QString first;
  for (const QString& entry : platforms) {
    const QString platform = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    QString why;
    if (platform == QLatin1String("xcb")) {
      if (x.isEmpty())
        why = QStringLiteral("no display (DISPLAY is not set)");
      else if (!xDisplayReachable(x))
        why = cannotConnect(x);
    } else if (platform.startsWith(QLatin1String("wayland"))) {
      // The client library's own default name.
      const QString name = wayland.isEmpty() ? QStringLiteral("wayland-0") : wayland;
      if (!waylandDisplayReachable(name)) why = cannotConnect(name);
    } else {
      return QString();
    }
    if (why.isEmpty()) return QString();
    if (first.isEmpty()) first = why;
  }
  return first;
}

t_modeForm chooseModeForm(const t_modeKeys& keys, const QString& updpanName) {
  if (keys.modus == QLatin1String("INTERACTIVE")) {
    if (!keys.runVxm.isEmpty()) return t_modeForm::interactiveRun;
    if (keys.inpFileName.contains(updpanName)) return t_modeForm::interactiveUpdate;
    return t_modeForm::interactiveOpen;
  }
  if (!keys.runVxm.isEmpty()) return t_modeForm::batchRun;
  if (!keys.resetCpu.isEmpty()) return t_modeForm::resetCpu;
  if (!keys.updPan.isEmpty()) return t_modeForm::bulkUpdate;
  if (!keys.inpFileName.isEmpty() && !keys.outFileName.isEmpty()) return t_modeForm::convert;
  return t_modeForm::namesMissing;
}

namespace {

// The processing run's loop on Qt's own dispatcher: glib's wakes its loop
// with a write at every change of a socket notifier, some ten a script.
// The environment is the user's again once the application is made, for
// the clients and programs the run starts.
std::unique_ptr<QCoreApplication> plainApplication(int& argc, char** argv) {
  static const char* const name = "QT_NO_GLIB";
  const bool wasSet = qEnvironmentVariableIsSet(name);
  const QByteArray kept = qgetenv(name);
  qputenv(name, "1");
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  if (wasSet)
    qputenv(name, kept);
  else
    qunsetenv(name);
  return app;
}

// why, when given, says what was tried.
int notAvailable(const QString& what, const QString& why = QString()) {
  showMessage(what + QStringLiteral(" is not available in this version of the menu") + why);
  return 1;
}

t_windowForm g_windowForm = nullptr;
t_runForm g_runForm = nullptr;

// Why no program or module beside this one could be named.
QString notFound(char** argv) {
  return QStringLiteral(": neither %1 nor the PATH tells where %2 lies")
      .arg(QFile::decodeName(selfExeLink()), QFile::decodeName(argv[0] ? argv[0] : "menu"));
}

// A program without what a form needs goes on as the program beside it that
// has it: the same process (its id, its standard channels), the same
// arguments and environment. It returns only when that program cannot be
// started; what names what is missing ("The main window").
int handOver(char** argv, const char* program, const QString& what) {
  const std::string path = siblingProgram(argv[0], program);
  QString tried = notFound(argv);
  if (!path.empty()) {
    std::fflush(nullptr);
    ::execv(path.c_str(), argv);
    tried = QStringLiteral(": cannot start %1: %2")
                .arg(QFile::decodeName(path.c_str()), QString::fromLocal8Bit(std::strerror(errno)));
  }
  return notAvailable(what, tried);
}

// The forms with windows go on in the window module, loaded into this
// process with the whole command line, as a program of its own would start.
int handOverToWindowModule(char** argv) {
  const QString what = QStringLiteral("The main window");
  const std::string path = siblingProgram(argv[0], kWindowModule);
  if (path.empty()) return notAvailable(what, notFound(argv));
  int result = 1;
  std::string why;
  if (runModule(path, kWindowEntry, argv, result, why)) return result;
  return notAvailable(what, QStringLiteral(": cannot start %1: %2")
                                .arg(QFile::decodeName(path.c_str()), QString::fromLocal8Bit(why.c_str())));
}

int noDisplay(const QString& why) {
  showMessage(QStringLiteral("Cannot open a window: ") + why);
  return 1;
}

// The forms with windows run inside the widget layer's application object;
// without the layer they go to the window program. Without a display that
// can be reached, withoutDisplay runs instead with the reason, still in
// batch mode: its messages are warning lines on standard error.
int runWindowApplication(int& argc, char** argv, bool withStyle, const std::function<int()>& form,
                         const std::function<int(const QString&)>& withoutDisplay = noDisplay) {
  const t_widgetLayer* layer = widgetLayer();
  if (!layer || !layer->runApplication) return handOverToWindowModule(argv);
  const QString why = displayProblem();
  if (!why.isEmpty()) return withoutDisplay(why);
  return layer->runApplication(argc, argv, withStyle, form);
}

// "PID = " and the process id, before the run starts.
void announcePid(const t_modeKeys& keys) {
  if (keys.printPid == QLatin1String("1")) showMessage(QString::asprintf("PID = %d", g_initmenu.processId));
}

// The one-argument form: the main window on the menu files.
int windowForm(int argc, char** argv, const t_commandLine& line) {
  int appArgc = argc;
  return runWindowApplication(
      appArgc, argv, true,
      [&line] {
        if (g_initmenu.init(line.menuFile) != 0) return 1;
        return runWindowForm(t_windowStart());
      },
      [&line](const QString& why) {
        // What is wrong with the menu files is worth saying first.
        if (g_initmenu.init(line.menuFile) != 0) return 1;
        return noDisplay(why);
      });
}

// The interactive forms of a mode file: messages are boxes from the start.
int interactiveForm(int argc, char** argv, t_modeForm form, const t_modeKeys& keys) {
  g_initmenu.batchMode = t_initmenu::kWindows;
  int appArgc = argc;
  return runWindowApplication(appArgc, argv, true, [form, &keys] {
    if (form == t_modeForm::interactiveRun) {
      announcePid(keys);
      return runRunForm(keys.runVxm);
    }
    // Asked only by the window forms, and only now that a missing key is
    // reported in a box.
    const QString updpanName =
        baseFileName(g_initmenu.inputFileName(QStringLiteral("UPDPAN_INP")), false);
    t_windowStart start;
    if (chooseModeForm(keys, updpanName) == t_modeForm::interactiveUpdate) {
      // The bulk update's own input file, through its menu command.
      start.menuId = menuid::UpdateInputFiles;
    } else {
      start.startFile = keys.inpFileName;
    }
    return runWindowForm(start);
  });
}

// Reads one input file and writes it back evaluated under another name.
// The file is written even when its evaluation fell short; the exit code
// tells scripts what they got (README, "Exit codes").
int convertFile(t_inpfile& file, const QString& outName) {
  // An unreadable input must not be saved over the output.
  if (file.fileName().isEmpty()) return 1;
  if (!file.save(outName)) return 1;
  if (file.state == t_inpfile::EvaluationFailed) return 2;
  if (file.outputNameFailed) return 3;
  return 0;
}

int convert(const QString& inpName, const QString& outName) {
  auto file = std::make_unique<t_inpfile>(inpName, -1, true);
  const int result = convertFile(*file, outName);
  // What deleting it would do besides freeing memory.
  if (file->releasesLock && holdsLock(file->name)) unlockFile(file->name);
  g_convertedFile = file.release();
  return result;
}

// A processing-run start of the main window hands this instance a mode file
// and a menu copy of their own (their names carry "_VXM_"); once read they
// are of no use, and left behind they pile up. Files named by hand stay.
void removeRunStartFiles(const t_commandLine& line) {
  const QLatin1String mark("_VXM_");
  if (!baseFileName(line.modeFile, false).contains(mark) || !baseFileName(line.menuFile, false).contains(mark))
    return;
  removeFile(expandSystemVariables(line.modeFile));
  removeFile(expandSystemVariables(line.menuFile));
}

int modeFileForm(int argc, char** argv, const t_commandLine& line) {
  // Without the widget layer a window form goes to the window module, and
  // without the engine a processing run to the run program; either
  // reads the menu files again and says what there is to say about them:
  // until the form is known, their messages wait. Nothing is written before.
  const bool windowsElsewhere = !widgetLayer();
  const bool runElsewhere = !g_runForm;
  const bool mayHandOver = windowsElsewhere || runElsewhere;
  if (mayHandOver) holdWarningLines();
  g_initmenu.savesMenuFiles = false;
  if (g_initmenu.init(line.menuFile, line.modeFile) != 0) {
    releaseWarningLines(true);
    return 1;
  }
  t_modeKeys keys;
  keys.inpFileName = g_initmenu.keyValue(QStringLiteral("INP_FILE_NAME"));
  keys.outFileName = g_initmenu.keyValue(QStringLiteral("OUT_FILE_NAME"));
  keys.modus = g_initmenu.keyValue(QStringLiteral("MODUS"));
  keys.runVxm = g_initmenu.keyValue(QStringLiteral("RUN_VXM"));
  keys.printPid = g_initmenu.keyValue(QStringLiteral("PRINT_PID"));
  keys.resetCpu = g_initmenu.keyValue(QStringLiteral("RESETCPU"));
  keys.updPan = g_initmenu.keyValue(QStringLiteral("UPDPAN"));

  // The bulk update's input file name decides only between the window
  // forms: the interactive form asks for it once it may show its messages.
  const t_modeForm form = chooseModeForm(keys, QString());
  const bool windows = form == t_modeForm::interactiveRun || form == t_modeForm::interactiveUpdate ||
                       form == t_modeForm::interactiveOpen;
  // Only a form with windows writes the menu files.
  g_initmenu.savesMenuFiles = windows;
  const bool toWindowModule = windows && windowsElsewhere;
  const bool toRunProgram = form == t_modeForm::batchRun && runElsewhere;
  if (mayHandOver) {
    releaseWarningLines(!toWindowModule && !toRunProgram);
    if (toWindowModule) return handOverToWindowModule(argv);
    if (toRunProgram) return handOver(argv, kRunProgram, QStringLiteral("The processing engine"));
  }
  if (form == t_modeForm::interactiveRun || form == t_modeForm::batchRun) removeRunStartFiles(line);
  switch (form) {
    case t_modeForm::interactiveRun:
    case t_modeForm::interactiveUpdate:
    case t_modeForm::interactiveOpen:
      return interactiveForm(argc, argv, form, keys);
    case t_modeForm::batchRun: {
      // No window system: the run's messages stay warning lines.
      int appArgc = argc;
      const std::unique_ptr<QCoreApplication> app = plainApplication(appArgc, argv);
      announcePid(keys);
      return runRunForm(keys.runVxm);
    }
    case t_modeForm::resetCpu: {
      t_cpufile cpuFile(keys.resetCpu);
      // An unreadable file has been reported by the CPU file itself.
      if (!cpuFile.valid) return 1;
      QString message;
      const bool reset = cpuFile.reset(message);
      showMessage(message);
      return reset ? 0 : 1;
    }
    case t_modeForm::bulkUpdate: {
      // No window to ask in: the copy question has its answer in the file.
      QCoreApplication app(argc, argv);
      return updpan(keys.updPan) ? 0 : 1;
    }
    case t_modeForm::convert: {
      QCoreApplication app(argc, argv);
      return convert(keys.inpFileName, keys.outFileName);
    }
    case t_modeForm::namesMissing:
      showMessage(QStringLiteral("At least one name is empty: ") + keys.inpFileName +
                  QLatin1Char(' ') + keys.outFileName);
      return 1;
  }
  return 1;
}

// The remote form: the menu files, and every file after them, come from the
// remote file server. The one-argument form follows, its arguments only.
int remoteForm(char** argv, const t_commandLine& line) {
  int appArgc = 2;
  return runWindowApplication(appArgc, argv, true, [&line] {
    int result = 1;
    if (g_initmenu.init(line.menuFile) == 0) result = runWindowForm(t_windowStart());
    // While the connection can still give the menu files' locks back.
    g_initmenu.clearMenuFiles();
    g_initmenu.endRemoteSession();
    return result;
  });
}

// The usage text, in a box where a window can be opened, else as a warning
// line. A program without the widget layer leaves the box to the window
// module; without the module the text still comes, as a line.
int usageForm(int argc, char** argv) {
  const auto usage = [] {
    showMessage(QString::fromLatin1(kUsageText));
    return 1;
  };
  const t_widgetLayer* layer = widgetLayer();
  if (!layer || !layer->runApplication) {
    const std::string path = siblingProgram(argv[0], kWindowModule);
    int result = 1;
    std::string why;
    if (!path.empty() && runModule(path, kWindowEntry, argv, result, why)) return 1;
    return usage();
  }
  int appArgc = argc;
  runWindowApplication(
      appArgc, argv, false,
      [&usage] {
        g_initmenu.batchMode = t_initmenu::kWindows;
        return usage();
      },
      [&usage](const QString&) { return usage(); });
  return 1;
}

}  // namespace

void setWindowForm(t_windowForm form) { g_windowForm = form; }

void setRunForm(t_runForm form) { g_runForm = form; }

int runRunForm(const QString& runInput) {
  if (!g_runForm) return notAvailable(QStringLiteral("The processing engine"));
  return g_runForm(runInput);
}

int runWindowForm(const t_windowStart& start) {
  if (!g_windowForm) return notAvailable(QStringLiteral("The main window"));
  return g_windowForm(start);
}

int menuMain(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments.append(localname::fromBytes(argv[i]));
  g_initmenu.programPath = arguments.value(0);
  g_initmenu.quiet = t_initmenu::kAudible;

  const t_commandLine line = parseCommandLine(arguments);
  if (line.remote) {
    g_initmenu.remoteHost = line.remoteHost;
    g_initmenu.remotePort = line.remotePort;
    g_initmenu.remoteMode = true;
    return remoteForm(argv, line);
  }

  int result = 1;
  switch (line.form) {
    case t_startForm::window:
      result = windowForm(argc, argv, line);
      break;
    case t_startForm::modeFile:
      result = modeFileForm(argc, argv, line);
      break;
    case t_startForm::usage:
      result = usageForm(argc, argv);
      break;
  }
  g_initmenu.clearMenuFiles();
  return result;
}
