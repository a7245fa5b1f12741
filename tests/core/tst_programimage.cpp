// The program images of the menu, started as "menu": the window-less forms
// run in a process that loads Qt Core and no widget, GUI or image library,
// and Qt Network only for a processing run, which goes on in the run
// program; the forms with windows go on in the window module, loaded into
// the program started; all in the one process, and what the menu files say
// is said once.

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "testutil.h"

using namespace testutil;

namespace {

// One shared object the dynamic loader loaded, as LD_DEBUG=files tells it.
struct t_loaded {
  qint64 pid = 0;
  QString library;  // as asked for: a soname or a path
  QString by;       // the program or library that asked
  qsizetype at = 0;  // where the line starts in the error output
};

QList<t_loaded> loadedLibraries(const QByteArray& err) {
  static const QRegularExpression line(
      QStringLiteral(R"(^\s*(\d+):\s+file=(\S+)\s+\[\d+\];\s+(?:needed by|dynamically loaded by)\s+(\S+))"),
      QRegularExpression::MultilineOption);
  QList<t_loaded> out;
  const QString text = QString::fromLatin1(err);
  for (auto it = line.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out.append({m.captured(1).toLongLong(), m.captured(2), m.captured(3), m.capturedStart()});
  }
  return out;
}

// Libraries of windows, drawing, fonts and pictures: none of them may come
// into the window-less image, directly or through a plugin.
// The Qt libraries of each program image that loads Qt at all, in the order
// the process became them (exec keeps the process, the loader starts anew):
// "Core", or "Core Network" for one that loads Qt Network as well.
QStringList qtOfEachImage(const QByteArray& err, const QList<t_loaded>& loaded) {
  QList<qsizetype> transfers;  // where the loader hands over to a program image
  for (qsizetype at = err.indexOf("transferring control:"); at >= 0;
       at = err.indexOf("transferring control:", at + 1))
    transfers.append(at);
  QMap<int, QStringList> byImage;
  for (const t_loaded& l : loaded) {
    const QString file = QFileInfo(l.library).fileName();
    QString name;
    if (file.startsWith(QLatin1String("libQt6Core."))) name = QStringLiteral("Core");
    if (file.startsWith(QLatin1String("libQt6Network."))) name = QStringLiteral("Network");
    if (name.isEmpty()) continue;
    int image = 0;
    while (image < transfers.size() && transfers.at(image) < l.at) ++image;
    byImage[image].append(name);
  }
  QStringList out;
  for (QStringList names : std::as_const(byImage)) {
    names.sort();
    out.append(names.join(QLatin1Char(' ')));
  }
  return out;
}

bool isWindowLibrary(const QString& library) {
  static const QStringList names = {
      "libQt6Gui",  "libQt6Widgets", "libQt6OpenGL", "libQt6XcbQpa", "libQt6DBus", "libxcb",
      "libX11",     "libxkbcommon",  "libGL",        "libEGL",       "libOpenGL",  "libfontconfig",
      "libfreetype", "libharfbuzz",  "libpng",       "libjpeg",      "libgdk",     "libgtk"};
  const QString file = QFileInfo(library).fileName();
  for (const QString& n : names) {
    if (file.startsWith(n + QLatin1Char('.')) || file.startsWith(n + QLatin1Char('-'))) return true;
  }
  return false;
}

QProcessEnvironment loaderTracing() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

const QByteArray kWarning = "Using standard session definition";

}  // namespace

class tst_programimage : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void windowlessFormsLoadNoWindowLibraries_data();
  void windowlessFormsLoadNoWindowLibraries();
  void windowFormGoesOnInTheWindowProgram();
  void menuFileMessagesOfAWindowFormAreShownOnce();
  void siblingsAreFoundWithoutProc_data();
  void siblingsAreFoundWithoutProc();

 private:
  std::unique_ptr<QTemporaryDir> m_dir;
  QString path(const QString& name) const { return m_dir->filePath(name); }
};

void tst_programimage::init() {
  m_dir = std::make_unique<QTemporaryDir>();
  QVERIFY(m_dir->isValid());
  // A session table that is missing: reading the menu files says so, and
  // falls back on the standard table.
  writeFile(path("MENU.INP"), "MENU_PGM_INP 1  \"\"\n\nPTH_INP 1  \"\"\n\nSESSION_TABLE 1  \"" +
                                  QFile::encodeName(path("NOSESSION.INP")) + "\"\n");
  writeFile(path("A.INP"), "NAME 1 \"value\"\n  ## widget=lineedit\nEND OF INPUT\n");
}

void tst_programimage::windowlessFormsLoadNoWindowLibraries_data() {
  QTest::addColumn<QByteArray>("mode");
  QTest::addColumn<int>("exitCode");
  // The Qt of each program the process becomes (qtOfEachImage): menu on Qt
  // Core alone, and for a processing run menurun after it.
  QTest::addColumn<QStringList>("images");
  const QStringList batch{"Core"};
  QTest::newRow("conversion") << QByteArray("INP_FILE_NAME 1  \"@/A.INP\"\n\nOUT_FILE_NAME 1  \"@/B.INP\"\n")
                              << 0 << batch;
  QTest::newRow("CPU reset") << QByteArray("RESETCPU 1  \"@/NOCPU.CPU\"\n") << 1 << batch;
  QTest::newRow("bulk update") << QByteArray("UPDPAN 1  \"@/NOUPDPAN.INP\"\n") << 1 << batch;
  QTest::newRow("processing run") << QByteArray("RUN_VXM 1  \"@/NORUN.INP\"\n") << 1
                                  << QStringList{"Core", "Core Network"};
  QTest::newRow("names missing") << QByteArray("INP_FILE_NAME 1  \"@/A.INP\"\n") << 1 << batch;
}

void tst_programimage::windowlessFormsLoadNoWindowLibraries() {
  QFETCH(QByteArray, mode);
  QFETCH(int, exitCode);
  QFETCH(QStringList, images);
  writeFile(path("MODE.INP"), mode.replace('@', QFile::encodeName(m_dir->path())));
  const t_run r = runMenu({path("MENU.INP"), path("MODE.INP")}, loaderTracing());
  QCOMPARE(r.exitCode, exitCode);
  const QList<t_loaded> loaded = loadedLibraries(r.err);
  bool core = false;
  QSet<qint64> processes;
  for (const t_loaded& l : loaded) {
    QVERIFY2(!isWindowLibrary(l.library), qPrintable(l.library + " loaded by " + l.by));
    if (QFileInfo(l.library).fileName().startsWith(QLatin1String("libQt6Core."))) core = true;
    processes.insert(l.pid);
  }
  // The trace itself was read: the program does stand on Qt Core.
  QVERIFY2(core, r.err.constData());
  // Qt Network comes only with the program that runs the engine, and every
  // program on the way is the one process started.
  QCOMPARE(qtOfEachImage(r.err, loaded), images);
  QCOMPARE(processes.size(), 1);
  // What the menu files said, held while the form was not known, is written.
  QCOMPARE(r.err.count(kWarning), 1);
}

void tst_programimage::windowFormGoesOnInTheWindowProgram() {
  QProcess p;
  p.setProcessEnvironment(loaderTracing());
  p.start(QStringLiteral(MENU_BINARY_DIR "/menu"), {path("NOPE.INP")});
  QVERIFY(p.waitForStarted(60000));
  const qint64 pid = p.processId();
  QVERIFY(p.waitForFinished(60000));
  QCOMPARE(p.exitStatus(), QProcess::NormalExit);
  QCOMPARE(p.exitCode(), 1);
  const QByteArray err = p.readAllStandardError();
  QCOMPARE(err.count("Cannot open INP file " + QFile::encodeName(path("NOPE.INP"))), 1);
  QVERIFY2(!err.contains("is not available"), err.constData());
  // The widgets came with the window module (the window-less program
  // loads none), into the process started and its one program image: Qt
  // Core was loaded once.
  bool widgets = false;
  bool module = false;
  int cores = 0;
  for (const t_loaded& l : loadedLibraries(err)) {
    const QString file = QFileInfo(l.library).fileName();
    if (file.startsWith(QLatin1String("libQt6Widgets."))) {
      widgets = true;
      QCOMPARE(l.pid, pid);
    }
    if (file == QLatin1String("menuwin.so")) {
      module = true;
      QCOMPARE(l.pid, pid);
    }
    if (file.startsWith(QLatin1String("libQt6Core."))) ++cores;
  }
  QVERIFY2(widgets && module, err.constData());
  QVERIFY2(cores == 1, err.constData());
  // One program image: nothing was started by exec on the way.
  QCOMPARE(err.count("transferring control:"), 1);
}

void tst_programimage::menuFileMessagesOfAWindowFormAreShownOnce() {
  writeFile(path("MODE.INP"),
            "MODUS 1  \"INTERACTIVE\"\n\nINP_FILE_NAME 1  \"" + QFile::encodeName(path("A.INP")) + "\"\n");
  QProcess p;
  p.setProcessEnvironment(loaderTracing());
  p.start(QStringLiteral(MENU_BINARY_DIR "/menu"), {path("MENU.INP"), path("MODE.INP")});
  QVERIFY(p.waitForStarted(60000));
  // The main window stays open: it is ended once the window module has
  // read the menu files.
  QByteArray err;
  qsizetype widgetsAt = -1;
  QDeadlineTimer deadline(120000);
  while (!deadline.hasExpired() && p.state() == QProcess::Running) {
    p.waitForReadyRead(200);
    err += p.readAllStandardError();
    if (widgetsAt < 0) {
      for (const t_loaded& l : loadedLibraries(err)) {
        if (QFileInfo(l.library).fileName().startsWith(QLatin1String("libQt6Widgets."))) {
          widgetsAt = l.at;
          break;
        }
      }
    }
    if (widgetsAt >= 0 && err.indexOf(kWarning, widgetsAt) >= 0) break;
  }
  p.kill();
  p.waitForFinished(60000);
  err += p.readAllStandardError();
  QVERIFY2(widgetsAt >= 0, err.constData());
  // Said by the window module, and not before it by menu as well.
  QVERIFY2(err.indexOf(kWarning, widgetsAt) >= 0, err.constData());
  QVERIFY2(err.left(widgetsAt).count(kWarning) == 0, err.constData());
}

// Without /proc (a missing link in its place) the programs find each other
// and the window module through argv[0]: a path, or a bare name in the
// PATH; where the sibling is not there, or is no module, the message names
// the path tried.
void tst_programimage::siblingsAreFoundWithoutProc_data() {
  QTest::addColumn<QString>("started");     // "built": the build's menu; "PATH": "menu" in the PATH;
                                            // else links to these built programs in a directory,
                                            // a name after "=" an empty file of that name there
  QTest::addColumn<QString>("mode");        // MODE.INP, OPEN.INP for the main window, RUN.INP for a
                                            // run; empty: no mode file, the main window; "-": no
                                            // argument at all, the usage text
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QByteArray>("message");  // "@" the directory of the links
  const QByteArray noDisplay = "Cannot open a window: no display";
  QTest::newRow("argv[0] a path, window-less") << "built" << "MODE.INP" << 0 << QByteArray();
  QTest::newRow("argv[0] a path, on to menuwin.so") << "built" << "OPEN.INP" << 1 << noDisplay;
  QTest::newRow("argv[0] a path, one argument, on to menuwin.so") << "built" << "" << 1 << noDisplay;
  QTest::newRow("argv[0] in the PATH, window-less") << "PATH" << "MODE.INP" << 0 << QByteArray();
  QTest::newRow("argv[0] in the PATH, on to menuwin.so") << "PATH" << "OPEN.INP" << 1 << noDisplay;
  QTest::newRow("argv[0] in the PATH, one argument, on to menuwin.so") << "PATH" << "" << 1 << noDisplay;
  // The run's own message: only the engine says so (the menu file names
  // no scratch path, so the CPU file has no place for its locks).
  const QByteArray runFailed = "Error creating scratch directory for CPU file locks";
  QTest::newRow("argv[0] a path, on to menurun") << "built" << "RUN.INP" << 1 << runFailed;
  QTest::newRow("argv[0] in the PATH, on to menurun") << "PATH" << "RUN.INP" << 1 << runFailed;
  QTest::newRow("window-less beside nothing") << "menu" << "MODE.INP" << 0 << QByteArray();
  // Before any Qt object, by the arguments alone.
  QTest::newRow("menuwin.so not beside menu, one argument")
      << "menu" << "" << 1 << QByteArray("menu: cannot start menuwin: @/menuwin.so: No such file or directory");
  // Once the mode file has told.
  QTest::newRow("menuwin.so not beside menu, mode file")
      << "menu" << "OPEN.INP" << 1
      << QByteArray("The main window is not available in this version of the menu: cannot start @/menuwin.so: "
                    "No such file or directory");
  QTest::newRow("menuwin.so no module, one argument")
      << "menu =menuwin.so" << "" << 1 << QByteArray("menu: cannot start menuwin: @/menuwin.so: ");
  QTest::newRow("menuwin.so no module, mode file")
      << "menu =menuwin.so" << "OPEN.INP" << 1
      << QByteArray("The main window is not available in this version of the menu: cannot start @/menuwin.so: ");
  // The usage text needs no window: without the module it is a line.
  const QByteArray usage = "Usage:                                                \n"
                           "menu MENU.INP                ... interactive mode     \n"
                           "menu MENU.INP MENU_xxx.INP   ... non-interactive mode \n";
  QTest::newRow("argv[0] a path, no argument, on to menuwin.so") << "built" << "-" << 1 << usage;
  QTest::newRow("menuwin.so not beside menu, no argument") << "menu" << "-" << 1 << usage;
  QTest::newRow("menuwin.so no module, no argument") << "menu =menuwin.so" << "-" << 1 << usage;
  QTest::newRow("menurun not beside menu")
      << "menu" << "RUN.INP" << 1
      << QByteArray("The processing engine is not available in this version of the menu: cannot start @/menurun: "
                    "No such file or directory");
}

void tst_programimage::siblingsAreFoundWithoutProc() {
  QFETCH(QString, started);
  QFETCH(QString, mode);
  QFETCH(int, exitCode);
  QFETCH(QByteArray, message);
  const QByteArray dir = QFile::encodeName(m_dir->path());
  writeFile(path("MODE.INP"), "INP_FILE_NAME 1  \"" + dir + "/A.INP\"\n\nOUT_FILE_NAME 1  \"" + dir + "/B.INP\"\n");
  writeFile(path("OPEN.INP"), "MODUS 1  \"INTERACTIVE\"\n\nINP_FILE_NAME 1  \"" + dir + "/A.INP\"\n");
  writeFile(path("RUN.INP"), "RUN_VXM 1  \"" + dir + "/NORUN.INP\"\n");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("MENU_PROC_SELF_EXE"), path("no-proc/self/exe"));
  // No display: the window program, once reached, says so and ends.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  QString program = QStringLiteral(MENU_BINARY_DIR "/menu");
  QStringList args{path("MENU.INP")};
  if (mode == QLatin1String("-"))
    args.clear();
  else if (!mode.isEmpty())
    args.append(path(mode));
  if (started == QLatin1String("PATH")) {
    env.insert(QStringLiteral("PATH"), QStringLiteral(MENU_BINARY_DIR ":") + env.value(QStringLiteral("PATH")));
    // env starts it as the shell does: argv[0] is the bare name.
    program = QStandardPaths::findExecutable(QStringLiteral("env"));
    args.prepend(QStringLiteral("menu"));
  } else if (started != QLatin1String("built")) {
    const QString links = path("links");
    QVERIFY(QDir().mkpath(links));
    for (const QString& name : started.split(QLatin1Char(' '))) {
      if (name.startsWith(QLatin1Char('=')))
        writeFile(links + QLatin1Char('/') + name.mid(1), QByteArray());
      else
        QVERIFY(QFile::link(QStringLiteral(MENU_BINARY_DIR "/") + name, links + QLatin1Char('/') + name));
    }
    program = links + QStringLiteral("/menu");
    message.replace('@', QFile::encodeName(links));
  }
  const t_run r = runProgram(program, args, 60000, env);
  QVERIFY2(r.exitCode == exitCode, r.err.constData());
  if (message.isEmpty())
    QVERIFY2(!r.err.contains("cannot start"), r.err.constData());
  else
    QVERIFY2(r.err.contains(message), r.err.constData());
  if (mode == QLatin1String("-")) QVERIFY2(!r.err.contains("cannot start"), r.err.constData());
  if (exitCode == 0) QVERIFY(QFileInfo::exists(path("B.INP")));
}

QTEST_GUILESS_MAIN(tst_programimage)
#include "tst_programimage.moc"
