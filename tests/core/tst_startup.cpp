// The command line: which form each argument list selects, and the
// window-less forms run as real processes of the built program.

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/argform.h"
#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "core/startup.h"
#include "testutil.h"

using testutil::readFile;
using testutil::runMenu;
using testutil::writeFile;

// Registering the two enums lets them serve as QTest data columns and be compared by QTEST.
Q_DECLARE_METATYPE(t_startForm)
Q_DECLARE_METATYPE(t_modeForm)

namespace {

// Closes the first message box the program opens and keeps its texts.
QString g_boxTitle;
QString g_boxText;
// Guards scheduleBoxCloser: the routine stays registered with qAddPreRoutine for every later
// application object in this process, so it only acts while a test has set this flag.
bool g_closeBoxes = false;

// Runs from the application object's constructor. The zero-delay shot looks once the event loop
// turns. If no message box is modal yet, a 20 ms poll keeps looking until it has closed one, then
// deletes itself, so only the first box is recorded and closed.
void scheduleBoxCloser() {
  if (!g_closeBoxes) return;
  QTimer::singleShot(0, [] {
    auto closeIt = [] {
      // qobject_cast yields null for any modal widget that is not a QMessageBox, so other dialogs
      // are left alone.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        g_boxTitle = box->windowTitle();
        g_boxText = box->text();
        // Accepting returns the box's exec, so the program goes on to its exit code instead of
        // waiting for a user.
        box->accept();
        return true;
      }
      return false;
    };
    if (!closeIt()) {
      // Parented to the application object, so the poll goes when menuMain's application does,
      // even if no box ever appeared.
      auto* poll = new QTimer(qApp);
      QObject::connect(poll, &QTimer::timeout, [poll, closeIt] {
        // The first successful close ends the polling; a second box would stay open.
        if (closeIt()) poll->deleteLater();
      });
      poll->start(20);
    }
  });
}

// Every message box the program opens while the flag is set, closed at
// once; and the start the window form was asked for, in place of the main
// window.
bool g_collectBoxes = false;
QStringList g_boxes;
// Set only by recordWindowStart; each row of the interactive test clears it first, so false means
// the window form was never asked for.
bool g_windowStarted = false;
t_windowStart g_windowStart;

// Unlike the closer, this poll never stops: every 10 ms for the life of the application it records
// and accepts whatever message box is modal, so all boxes of one run are seen in order.
void scheduleBoxCollector() {
  if (!g_collectBoxes) return;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      g_boxes.append(box->text());
      box->accept();
    }
  });
  poll->start(10);
}

// Installed with setWindowForm in place of the main window; it keeps the start the program asked
// for and returns 0 as the form's result, so no window is ever built.
int recordWindowStart(const t_windowStart& start) {
  g_windowStarted = true;
  g_windowStart = start;
  return 0;
}

// A local X display that no server holds: neither its socket nor its lock
// file is there.
QString unusedXDisplay() {
  // Scans display numbers 90 to 999 and takes the first with neither the X socket nor the lock
  // file. For example, if X90 has a socket, :91 is tried next. With all taken the result is empty,
  // and the rows then give an empty DISPLAY.
  for (int n = 90; n < 1000; ++n) {
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
      return QStringLiteral(":%1").arg(n);
  }
  return QString();
}

// A socket that takes connections as a compositor's would, for as long as
// it lives; nothing is ever accepted.
class t_listeningSocket {
 public:
  // On any failure m_fd stays -1 and listening() is false, which the tests check before relying on
  // the socket.
  explicit t_listeningSocket(const QString& path) {
    sockaddr_un address{};
    const QByteArray name = QFile::encodeName(path);
    // The address is zero-initialised, so refusing a name as long as sun_path keeps room for the
    // terminating zero byte.
    if (size_t(name.size()) >= sizeof(address.sun_path)) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // SOCK_CLOEXEC keeps the descriptor out of the programs the test starts, so only this object
    // holds the socket.
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the socket file at the path. listen makes connect attempts succeed into the
    // backlog of 8 without any accept, which is what a reachability check sees as a live
    // compositor.
    if (m_fd >= 0 && (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
                      ::listen(m_fd, 8) != 0)) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  // Closing stops new connections; the socket file itself stays until the temporary directory that
  // holds it is removed.
  ~t_listeningSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // Copying is deleted so the descriptor is closed exactly once.
  t_listeningSocket(const t_listeningSocket&) = delete;
  t_listeningSocket& operator=(const t_listeningSocket&) = delete;
  bool listening() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// The smallest menu file the tests give, two empty keywords with blank lines between; tests append
// further keys to it.
const QByteArray kMenu =
    "MENU_PGM_INP 1  \"\"\n"
    "\n"
    "PTH_INP 1  \"\"\n";

}  // namespace

class tst_startup : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window module's entry does.
  static void initMain() { installWidgets(); }

 private Q_SLOTS:
  void commandLine_data();
  void commandLine();
  void modeForm_data();
  void modeForm();
  void usageIsShownInABoxAndExitsOne();
  void conversionWritesTheEvaluatedFile();
  void conversionOfAnUnreadableFileKeepsTheOutput();
  void conversionFindsNamesBeyondAscii_data();
  void conversionFindsNamesBeyondAscii();
  void conversionExitCodeTellsWhatWasWritten_data();
  void conversionRefusesWhatIsNotARegularFile_data();
  void conversionRefusesWhatIsNotARegularFile();
  void conversionExitCodeTellsWhatWasWritten();
  void conversionLeavesTheMenuFileAsItWas();
  void missingNamesAreReported();
  void unreadableMenuFileExitsOne();
  void withoutADisplayTheFormsWithWindowsSayWhyOnStandardError_data();
  void withoutADisplayTheFormsWithWindowsSayWhyOnStandardError();
  void displayThatCanBeReached_data();
  void displayThatCanBeReached();
  void interactiveFormAsksForTheBulkUpdateFileInABox_data();
  void interactiveFormAsksForTheBulkUpdateFileInABox();
};

// Each row's args begin with the program name, so "no argument" is the one-element list. Host and
// port keep localhost and 1967 unless MODEM names them.
void tst_startup::commandLine_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<t_startForm>("form");
  QTest::addColumn<bool>("remote");
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("port");

  QTest::newRow("no argument") << QStringList{"menu"} << t_startForm::usage << false << "localhost" << 1967;
  QTest::newRow("menu file") << QStringList{"menu", "M.INP"} << t_startForm::window << false << "localhost" << 1967;
  QTest::newRow("mode file") << QStringList{"menu", "M.INP", "X.INP"} << t_startForm::modeFile << false
                             << "localhost" << 1967;
  // Three arguments after the program whose second is not MODEM fit no form and fall back to
  // usage.
  QTest::newRow("three without MODEM") << QStringList{"menu", "M.INP", "X.INP", "Y"} << t_startForm::usage
                                       << false << "localhost" << 1967;
  QTest::newRow("MODEM alone") << QStringList{"menu", "M.INP", "MODEM"} << t_startForm::window << true
                               << "localhost" << 1967;
  QTest::newRow("MODEM host") << QStringList{"menu", "M.INP", "MODEM", "srv"} << t_startForm::window << true
                              << "srv" << 1967;
  QTest::newRow("MODEM host port") << QStringList{"menu", "M.INP", "MODEM", "srv", "2001"} << t_startForm::window
                                   << true << "srv" << 2001;
  // A port that is not a number becomes 0, not the default 1967.
  QTest::newRow("port not a number") << QStringList{"menu", "M.INP", "MODEM", "srv", "x1"}
                                     << t_startForm::window << true << "srv" << 0;
  // Anything after the port is ignored; the port still counts.
  QTest::newRow("argument after the port") << QStringList{"menu", "M.INP", "MODEM", "srv", "7", "more"}
                                           << t_startForm::window << true << "srv" << 7;
  // MODEM is matched with its case, so "modem" is taken as a mode file name and the list selects
  // the mode-file form.
  QTest::newRow("modem in lower case") << QStringList{"menu", "M.INP", "modem"} << t_startForm::modeFile << false
                                       << "localhost" << 1967;
}

// Both parsers must agree on every row: parseCommandLine on Qt strings, and argForm and
// argIsRemote on raw C strings as main receives them.
void tst_startup::commandLine() {
  QFETCH(QStringList, args);
  const t_commandLine line = parseCommandLine(args);
  QTEST(line.form, "form");
  QTEST(line.remote, "remote");
  QTEST(line.remoteHost, "host");
  QTEST(line.remotePort, "port");

  // menu's main reads the lists by the same rule before any Qt object
  // exists, as main gets them: it keeps the mode-file form, and runs the
  // others in the window module.
  QList<QByteArray> bytes;
  // argv holds pointers into the byte arrays in bytes, so bytes must stay alive and unchanged
  // while the two calls run. No null entry ends argv; its size is passed instead.
  std::vector<const char*> argv;
  for (const QString& a : args) bytes.append(a.toLocal8Bit());
  for (const QByteArray& b : std::as_const(bytes)) argv.push_back(b.constData());
  QTEST(argForm(int(argv.size()), argv.data()), "form");
  QTEST(bool(argIsRemote(int(argv.size()), argv.data())), "remote");
}

// Each row fills the six keys of t_modeKeys and the bulk update's file name, and names the form
// chooseModeForm must pick.
void tst_startup::modeForm_data() {
  QTest::addColumn<QString>("modus");
  QTest::addColumn<QString>("runVxm");
  QTest::addColumn<QString>("resetCpu");
  QTest::addColumn<QString>("updPan");
  QTest::addColumn<QString>("inp");
  QTest::addColumn<QString>("out");
  QTest::addColumn<QString>("updpanName");
  QTest::addColumn<t_modeForm>("form");

  // With MODUS exactly INTERACTIVE, a run name selects the interactive run before any input file
  // is looked at.
  QTest::newRow("interactive run") << "INTERACTIVE" << "RUN.INP" << "" << "" << "" << "" << "UPDPAN.INP"
                                   << t_modeForm::interactiveRun;
  // An input file whose name holds the bulk update's name, here "/x/UPDPAN.INP" against
  // "UPDPAN.INP", opens the bulk update; any other input file is simply opened.
  QTest::newRow("interactive bulk update") << "INTERACTIVE" << "" << "" << "" << "/x/UPDPAN.INP" << ""
                                           << "UPDPAN.INP" << t_modeForm::interactiveUpdate;
  QTest::newRow("interactive open") << "INTERACTIVE" << "" << "" << "" << "/x/A.INP" << "" << "UPDPAN.INP"
                                    << t_modeForm::interactiveOpen;
  // An empty bulk-update name is found in every input name, so "/x/A.INP" still selects the bulk
  // update.
  QTest::newRow("empty bulk update name counts as contained")
      << "INTERACTIVE" << "" << "" << "" << "/x/A.INP" << "" << "" << t_modeForm::interactiveUpdate;
  // MODUS is compared with its case, so "interactive" falls to the batch rules, and with both
  // names given that means conversion.
  QTest::newRow("lower-case interactive is batch") << "interactive" << "" << "" << "" << "A" << "B" << ""
                                                   << t_modeForm::convert;
  // The batch rules are tried in a fixed order: run, then CPU reset, then bulk update, then
  // conversion. The first key that is set decides, whatever the others hold.
  QTest::newRow("run wins over reset") << "" << "RUN.INP" << "CPU" << "U" << "A" << "B" << ""
                                       << t_modeForm::batchRun;
  QTest::newRow("reset wins over bulk update") << "" << "" << "CPU" << "U" << "A" << "B" << ""
                                               << t_modeForm::resetCpu;
  QTest::newRow("bulk update wins over conversion") << "" << "" << "" << "U" << "A" << "B" << ""
                                                    << t_modeForm::bulkUpdate;
  QTest::newRow("conversion") << "" << "" << "" << "" << "A" << "B" << "" << t_modeForm::convert;
  // Conversion needs both an input and an output name; lacking either gives namesMissing.
  QTest::newRow("no output name") << "" << "" << "" << "" << "A" << "" << "" << t_modeForm::namesMissing;
  QTest::newRow("nothing") << "" << "" << "" << "" << "" << "" << "" << t_modeForm::namesMissing;
}

// Only these six fields are set; the rest of t_modeKeys keeps its default values.
void tst_startup::modeForm() {
  t_modeKeys keys;
  QFETCH(QString, modus);
  QFETCH(QString, runVxm);
  QFETCH(QString, resetCpu);
  QFETCH(QString, updPan);
  QFETCH(QString, inp);
  QFETCH(QString, out);
  QFETCH(QString, updpanName);
  keys.modus = modus;
  keys.runVxm = runVxm;
  keys.resetCpu = resetCpu;
  keys.updPan = updPan;
  keys.inpFileName = inp;
  keys.outFileName = out;
  QTEST(chooseModeForm(keys, updpanName), "form");
}

// Runs the whole program in this process with no arguments. The pre-routine closes the usage box
// as soon as it is shown, so menuMain can return its exit code.
void tst_startup::usageIsShownInABoxAndExitsOne() {
  g_closeBoxes = true;
  // Must be registered before menuMain builds its application object, whose constructor is what
  // runs the routine.
  qAddPreRoutine(scheduleBoxCloser);
  char name[] = "menu";
  char* argv[] = {name, nullptr};
  const int rc = menuMain(1, argv);
  // Cleared at once so that later application objects in this process, which run the same
  // registered routine, close nothing.
  g_closeBoxes = false;
  // menuMain changes the global batch mode; setting it back to kBatch keeps later tests in this
  // process from inheriting the window mode.
  g_initmenu.batchMode = t_initmenu::kBatch;
  QCOMPARE(rc, 1);
  QCOMPARE(g_boxTitle, QStringLiteral("Message"));
  QCOMPARE(g_boxText, QString::fromLatin1(kUsageText));
  // The usage text is three non-empty lines of exactly 54 characters each.
  const QStringList lines = g_boxText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QCOMPARE(lines.size(), 3);
  for (const QString& l : lines) QCOMPARE(l.size(), 54);
}

// Runs the built program as a process with a menu file and a mode file. The mode file names only
// input and output, so the conversion form is chosen.
void tst_startup::conversionWritesTheEvaluatedFile() {
  QTemporaryDir dir;
  const QString d = dir.path();
  writeFile(d + "/MENU.INP", kMenu);
  writeFile(d + "/A.INP",
            "! a comment\n"
            "NAME 1 \"value\"\n"
            "  ## widget=lineedit\n"
            "END OF INPUT\n");
  writeFile(d + "/MODE.INP", "INP_FILE_NAME 1 \"" + d.toLatin1() + "/A.INP\"\n\nOUT_FILE_NAME 1 \"" +
                                 d.toLatin1() + "/B.INP\"\n");
  const auto r = runMenu({d + "/MENU.INP", d + "/MODE.INP"});
  QCOMPARE(r.exitCode, 0);
  // The written file begins with an empty line and keeps the comment and widget lines. The value
  // line is laid out anew with two blanks before the quoted value, and END OF INPUT is not carried
  // over.
  QCOMPARE(readFile(d + "/B.INP"), QByteArray("\n! a comment\nNAME 1  \"value\"\n  ## widget=lineedit\n"));
}

// An input that cannot be opened ends the run with 1, and the existing output file is neither
// emptied nor replaced.
void tst_startup::conversionOfAnUnreadableFileKeepsTheOutput() {
  QTemporaryDir dir;
  const QString d = dir.path();
  writeFile(d + "/MENU.INP", kMenu);
  writeFile(d + "/B.INP", "KEEP 1 \"me\"\n");
  writeFile(d + "/MODE.INP", "INP_FILE_NAME 1 \"" + d.toLatin1() + "/MISSING.INP\"\n\nOUT_FILE_NAME 1 \"" +
                                 d.toLatin1() + "/B.INP\"\n");
  const auto r = runMenu({d + "/MENU.INP", d + "/MODE.INP"});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("Cannot open INP file " + d.toLatin1() + "/MISSING.INP"), r.err.constData());
  QCOMPARE(readFile(d + "/B.INP"), QByteArray("KEEP 1 \"me\"\n"));
}

// The input and output names' bytes in either encoding: the program must open files by these exact
// bytes, whatever encoding they are in.
void tst_startup::conversionFindsNamesBeyondAscii_data() {
  QTest::addColumn<QByteArray>("input");   // the names' bytes in the mode file
  QTest::addColumn<QByteArray>("output");
  QTest::newRow("UTF-8") << QByteArray("Z\xC3\xBCrich.INP") << QByteArray("\xC3\xA9.INP");
  QTest::newRow("Latin-1") << QByteArray("Z\xFCrich.INP") << QByteArray("\xE9.INP");
}

void tst_startup::conversionFindsNamesBeyondAscii() {
  QFETCH(QByteArray, input);
  QFETCH(QByteArray, output);
  QTemporaryDir dir;
  // The menu and mode files in a directory of UTF-8 bytes, named on the
  // command line as a shell gives them.
  const QByteArray root = QFile::encodeName(dir.path()) + "/D\xC3\xBCR";
  // decodeName gives the QString that Qt's file functions turn back into the same bytes.
  const QString qtRoot = QFile::decodeName(root);
  QVERIFY(QDir().mkpath(qtRoot));
  writeFile(qtRoot + "/MENU.INP", kMenu);
  // Qt's QFile cannot name Latin-1 bytes: written by a descriptor.
  const int fd = ::open((root + '/' + input).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  QVERIFY(fd >= 0);
  const QByteArray content = "NAME 1 \"value\"\n  ## widget=lineedit\n";
  // The whole content must go out in a single write; a short write fails the test.
  QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
  QCOMPARE(::close(fd), 0);
  // The mode file holds the raw bytes of both names between quotes, so the program's parsing must
  // keep them unchanged.
  writeFile(qtRoot + "/MODE.INP", "INP_FILE_NAME 1 \"" + root + "/" + input + "\"\n\nOUT_FILE_NAME 1 \"" + root +
                                      "/" + output + "\"\n");
  const auto r = runMenu({qtRoot + "/MENU.INP", qtRoot + "/MODE.INP"});
  QVERIFY2(r.exitCode == 0, r.err.constData());
  QFile out;
  // Opened by its raw bytes and then handed to QFile, which closes the descriptor itself because
  // of AutoCloseHandle.
  const int outFd = ::open((root + '/' + output).constData(), O_RDONLY);
  QVERIFY2(outFd >= 0, "no output file of the bytes named");
  QVERIFY(out.open(outFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
  // The same normalised layout as in the plain conversion: a leading empty line and two blanks
  // before the value.
  QCOMPARE(out.readAll(), QByteArray("\nNAME 1  \"value\"\n  ## widget=lineedit\n"));
}

// Each row names the keys of the converted file, whether DIR_OUT exists, the exit code, part of
// standard error and part of the written file. Exit codes: 0 evaluated, 2 an auxiliary program
// failed, 3 no output number could be taken.
void tst_startup::conversionExitCodeTellsWhatWasWritten_data() {
  QTest::addColumn<QByteArray>("keys");
  QTest::addColumn<bool>("outputDirThere");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QByteArray>("message");  // part of standard error
  QTest::addColumn<QByteArray>("written");  // part of the file written

  // An empty SYSOUT value is filled in by the evaluation: under an existing DIR_OUT the file gets
  // a PROG.L00 path, and without it a PROG.XXX path.
  const QByteArray sysout = "SYSOUT 1 \"\"\n  ## widget = lineedit\n\n";
  // The menu auxiliary program does not exist: running it fails.
  const QByteArray aux =
      "N 1 \"x\"\n  ## widget = lineedit; menuaux = MENUAUX; action = COUNT; updateifsave = true\n\n";
  QTest::newRow("evaluated") << sysout << true << 0 << QByteArray() << QByteArray("/OUT/PROG.L00");
  QTest::newRow("menu auxiliary program failed")
      << aux << true << 2 << QByteArray("t_keyword::menuaux: Cannot find or execute") << QByteArray("N 1");
  // The counter's directory is missing, so its lock cannot be taken.
  QTest::newRow("no output number") << sysout << false << 3 << QByteArray("cannot be locked")
                                    << QByteArray("/NOOUT/PROG.XXX");
  // With both failures the evaluation's code 2 wins over the output number's 3.
  QTest::newRow("both: the evaluation's failure counts")
      << sysout + aux << false << 2 << QByteArray("t_keyword::menuaux: Cannot find or execute")
      << QByteArray("/NOOUT/PROG.XXX");
}

void tst_startup::conversionExitCodeTellsWhatWasWritten() {
  QFETCH(QByteArray, keys);
  QFETCH(bool, outputDirThere);
  QFETCH(int, exitCode);
  QFETCH(QByteArray, message);
  QFETCH(QByteArray, written);
  QTemporaryDir dir;
  const QString d = dir.path();
  const QByteArray root = d.toLatin1();
  // SCR and OUT are always made; NOOUT never is, so the rows that point DIR_OUT there lose the
  // counter's lock.
  QVERIFY(QDir().mkpath(d + "/SCR"));
  QVERIFY(QDir().mkpath(d + "/OUT"));
  // CMD_PATH points to a directory that does not exist, so the program named by MENUAUX_EXE cannot
  // be found; the other keys give the evaluation every name it reads.
  writeFile(d + "/MENU.INP", kMenu + "\nDIR_OUT 1 \"" + root + (outputDirThere ? "/OUT" : "/NOOUT") +
                                 "\"\n\nMAXJOBNUM 1 \"99\"\n\nPTH_SCR 1 \"" + root +
                                 "/SCR\"\n\nMENUAUX_INP 1 \"MENUAUX.INP\"\n\nMENUAUX_ERR 1 \"MENUAUX.ERR\"\n\n"
                                 "CMD_PATH 1 \"" + root + "/nowhere\"\n\nMENUAUX_EXE 1 \"menuaux\"\n\n"
                                 "GEN_CONST_FILE 1 \"CONST.\"\n\nGEN_DATUM_FILE 1 \"DATUM.\"\n\nPTH_GEN 1 \"/gen\"\n");
  writeFile(d + "/PROG.INP", keys);
  writeFile(d + "/MODE.INP", "INP_FILE_NAME 1 \"" + root + "/PROG.INP\"\n\nOUT_FILE_NAME 1 \"" + root +
                                 "/NEW.INP\"\n");
  const auto r = runMenu({d + "/MENU.INP", d + "/MODE.INP"});
  // Standard error is shown on failure, since the exit code alone does not say which step went
  // wrong.
  QVERIFY2(r.exitCode == exitCode, r.err.constData());
  QVERIFY2(r.err.contains(message), r.err.constData());
  // Written in every case, as far as the evaluation got.
  const QByteArray out = readFile(d + "/NEW.INP");
  QVERIFY2(out.contains(written), out.constData());
}

void tst_startup::conversionRefusesWhatIsNotARegularFile_data() {
  QTest::addColumn<bool>("fifoIsInput");
  QTest::addColumn<QByteArray>("message");
  // Neither waits for the other end of the FIFO.
  QTest::newRow("FIFO as input") << true << QByteArray("Cannot open INP file @/PIPE");
  // "@" stands for the temporary directory and is replaced before the comparison.
  QTest::newRow("FIFO as output") << false << QByteArray("Cannot write into file @/PIPE: not a regular file");
}

void tst_startup::conversionRefusesWhatIsNotARegularFile() {
  QFETCH(bool, fifoIsInput);
  QFETCH(QByteArray, message);
  QTemporaryDir dir;
  const QString d = dir.path();
  const QByteArray root = d.toLatin1();
  writeFile(d + "/MENU.INP", kMenu);
  writeFile(d + "/A.INP", "NAME 1 \"value\"\n  ## widget=lineedit\n");
  // The FIFO is made with no reader or writer, so opening it in the blocking way would hang the
  // test; both rows must fail at once instead.
  QCOMPARE(::mkfifo(QFile::encodeName(d + "/PIPE").constData(), 0666), 0);
  // Exactly one end of the conversion is the FIFO: the input in the first row, the output in the
  // second.
  const QByteArray in = fifoIsInput ? root + "/PIPE" : root + "/A.INP";
  const QByteArray out = fifoIsInput ? root + "/B.INP" : root + "/PIPE";
  writeFile(d + "/MODE.INP", "INP_FILE_NAME 1 \"" + in + "\"\n\nOUT_FILE_NAME 1 \"" + out + "\"\n");
  const auto r = runMenu({d + "/MENU.INP", d + "/MODE.INP"});
  QVERIFY2(r.exitCode == 1, r.err.constData());
  // replace changes message in place, so the later uses see the real path too.
  QVERIFY2(r.err.contains(message.replace("@", root)), r.err.constData());
  // The FIFO must still be there and still be a FIFO: the program neither removed it nor replaced
  // it with a regular file.
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(d + "/PIPE").constData(), &st), 0);
  QVERIFY(S_ISFIFO(st.st_mode));
  // B.INP is never created: in the first row the failed input stops the output, and in the second
  // row it is never named.
  QVERIFY(!QFileInfo::exists(d + "/B.INP"));
}

// A session the session table does not have falls back to its first row,
// for this conversion only: the menu file that names the session is not
// written, not even to normalise its layout.
void tst_startup::conversionLeavesTheMenuFileAsItWas() {
  // The menu file names a session table whose only row is not session 001Q, which the menu's
  // session and date keys lead to.
  QTemporaryDir dir;
  const QString d = dir.path();
  const QByteArray root = d.toLatin1();
  writeFile(d + "/SESSIONS.SES", "LIST_OF_SESSIONS -1 2\n  ???0 \"\"\n  ## widget = uniline\n");
  const QByteArray menu =
      kMenu + "PTH_INP_OUT 1  \"\"\n\nSESSION_TABLE 1 \"" + root +
      "/SESSIONS.SES\"\n\n  SESSION_CHAR   1 \"Q\"\n\n\nMODJULDATE 1 \"51544.0\"\n";
  writeFile(d + "/MENU.INP", menu);
  // The value $S+0 is filled in from the session, so the output shows which session the run used.
  writeFile(d + "/A.INP", "N 1 \"$S+0\"\n  ## widget = lineedit\n");
  writeFile(d + "/MODE.INP",
            "INP_FILE_NAME 1 \"" + root + "/A.INP\"\n\nOUT_FILE_NAME 1 \"" + root + "/B.INP\"\n");
  const auto r = runMenu({d + "/MENU.INP", d + "/MODE.INP"});
  QVERIFY2(r.exitCode == 0, r.err.constData());
  // The unknown session is only a warning: the conversion still exits with 0.
  QVERIFY2(r.err.contains("Session 001Q not found in session table"), r.err.constData());
  // Byte for byte, so even a rewrite that kept the same keys would fail.
  QCOMPARE(readFile(d + "/MENU.INP"), menu);
  // Exactly the five files the test wrote or expects: SESSIONS.SES, MENU.INP, A.INP, MODE.INP and
  // B.INP. Hidden is included so that no backup or lock file left behind escapes the count.
  QCOMPARE(QDir(d).entryList(QDir::Files | QDir::Hidden).size(), 5);
  // The session of the first row stands in for the run.
  QVERIFY2(readFile(d + "/B.INP").contains("\"0010\""), readFile(d + "/B.INP").constData());
}

// A mode file with only an input name: the output name is empty, so the conversion reports the
// names it has and exits with 1.
void tst_startup::missingNamesAreReported() {
  QTemporaryDir dir;
  const QString d = dir.path();
  writeFile(d + "/MENU.INP", kMenu);
  writeFile(d + "/MODE.INP", "INP_FILE_NAME 1 \"A.INP\"\n");
  const auto r = runMenu({d + "/MENU.INP", d + "/MODE.INP"});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("At least one name is empty: A.INP \n"), r.err.constData());
}

// The menu file is read first: its absence ends the run with 1 before the mode file is used.
void tst_startup::unreadableMenuFileExitsOne() {
  QTemporaryDir dir;
  const QString d = dir.path();
  writeFile(d + "/MODE.INP", "INP_FILE_NAME 1 \"A.INP\"\n");
  const auto r = runMenu({d + "/NOMENU.INP", d + "/MODE.INP"});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains("Cannot open INP file " + d.toLatin1() + "/NOMENU.INP"), r.err.constData());
}

// A process without a display, or with one that cannot be reached: the
// forms with windows must not reach Qt's window system, which would abort
// it.
void tst_startup::withoutADisplayTheFormsWithWindowsSayWhyOnStandardError_data() {
  // Each row sets only the listed variables; DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are
  // removed from the inherited environment first.
  QTest::addColumn<QStringList>("args");  // "@" the temporary directory
  QTest::addColumn<QStringList>("environment");  // NAME=VALUE, "@" the temporary directory
  QTest::addColumn<QByteArray>("message");  // whole lines of standard error
  const QByteArray usage(kUsageText);
  const QByteArray noDisplay = "Cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  const QStringList none;
  // Usage and a missing menu file are reported before any display is looked at, so both keep their
  // own messages even without one.
  QTest::newRow("no argument") << QStringList{} << none << usage;
  // Three or four arguments after the program fit no form, so usage is printed on standard error
  // instead of shown in a box.
  QTest::newRow("three arguments") << QStringList{"@/MENU.INP", "A", "B"} << none << usage;
  QTest::newRow("four arguments") << QStringList{"@/MENU.INP", "A", "B", "C"} << none << usage;
  QTest::newRow("missing menu file") << QStringList{"@/NOMENU.INP"} << none
                                     << QByteArray("Cannot open INP file @/NOMENU.INP");
  QTest::newRow("menu file") << QStringList{"@/MENU.INP"} << none << noDisplay;
  QTest::newRow("interactive mode file") << QStringList{"@/MENU.INP", "@/OPEN.INP"} << none << noDisplay;
  QTest::newRow("interactive run") << QStringList{"@/MENU.INP", "@/RUN.INP"} << none << noDisplay;
  // The remote form is a window form too; the port is never tried, since the missing display stops
  // it first.
  QTest::newRow("remote") << QStringList{"@/MENU.INP", "MODEM", "127.0.0.1", "1"} << none << noDisplay;

  // A display number nobody serves, so connecting to it fails at once.
  const QString x = unusedXDisplay();
  const QByteArray cannot = "Cannot open a window: cannot connect to display ";
  const QStringList deadX{"DISPLAY=" + x};
  QTest::newRow("local X display not there") << QStringList{"@/MENU.INP"} << deadX << cannot + x.toLatin1();
  // A host under the reserved .invalid domain never resolves, so the X display cannot be reached.
  QTest::newRow("X display on an unknown host")
      << QStringList{"@/MENU.INP"} << QStringList{"DISPLAY=nohost.invalid:0"} << cannot + "nohost.invalid:0";
  // WAYLAND_DISPLAY names a socket in the temporary directory that nobody created.
  QTest::newRow("Wayland display not there")
      << QStringList{"@/MENU.INP"} << QStringList{"WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=@"}
      << cannot + "wayland-9";
  // With both set and neither there, the X display's reason is the one given.
  QTest::newRow("neither display there")
      << QStringList{"@/MENU.INP"} << QStringList{"DISPLAY=" + x, "WAYLAND_DISPLAY=wayland-9", "XDG_RUNTIME_DIR=@"}
      << cannot + x.toLatin1();
  // QT_QPA_PLATFORM=xcb picks X alone, so the live Wayland socket in the same directory does not
  // help.
  QTest::newRow("X chosen, a Wayland display there")
      << QStringList{"@/MENU.INP"}
      << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x, "WAYLAND_DISPLAY=live", "XDG_RUNTIME_DIR=@"}
      << cannot + x.toLatin1();
  // Even with an unreachable display the missing menu file is reported first.
  QTest::newRow("unreachable, missing menu file: the menu file first")
      << QStringList{"@/NOMENU.INP"} << deadX << QByteArray("Cannot open INP file @/NOMENU.INP");
  QTest::newRow("unreachable, interactive mode file")
      << QStringList{"@/MENU.INP", "@/OPEN.INP"} << deadX << cannot + x.toLatin1();
  QTest::newRow("unreachable, usage") << QStringList{} << deadX << usage;
}

// Runs the built program as a process with the row's environment; it must exit with 1 and print
// the row's message as a whole line.
void tst_startup::withoutADisplayTheFormsWithWindowsSayWhyOnStandardError() {
  QFETCH(QStringList, args);
  QFETCH(QStringList, environment);
  QFETCH(QByteArray, message);
  QTemporaryDir dir;
  const QString d = dir.path();
  writeFile(d + "/MENU.INP", kMenu);
  writeFile(d + "/OPEN.INP", "MODUS 1  \"INTERACTIVE\"\n\nINP_FILE_NAME 1  \"" + QFile::encodeName(d) + "/A.INP\"\n");
  writeFile(d + "/RUN.INP", "MODUS 1  \"INTERACTIVE\"\n\nRUN_VXM 1  \"" + QFile::encodeName(d) + "/RUN.INP\"\n");
  // Taken by a row as the compositor that is there.
  const t_listeningSocket live(d + "/live");
  // Rows that name "live" need the socket to take connections, so a failed bind fails the test
  // here rather than later.
  QVERIFY(live.listening());
  args.replaceInStrings(QStringLiteral("@"), d);
  environment.replaceInStrings(QStringLiteral("@"), d);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removed so that the test's own session display cannot make a row's unreachable display
  // reachable; XDG_RUNTIME_DIR is inherited unless the row sets it.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  // section splits at the first '=' only: "DISPLAY=:90" gives DISPLAY and :90, and a value that
  // holds '=' stays whole.
  for (const QString& e : std::as_const(environment)) env.insert(e.section('=', 0, 0), e.section('=', 1));
  const auto r = runMenu(args, env);
  QVERIFY2(r.exitCode == 1, r.err.constData());
  // The row's "@" becomes the temporary directory's bytes, as the program prints it.
  message.replace('@', QFile::encodeName(d));
  if (!message.endsWith('\n')) message += '\n';
  // Prefixing both sides with a line end and ending the message with one makes the match cover
  // whole lines. For example, "Cannot open INP file /t/NOMENU.INP" cannot match inside a longer
  // line.
  QVERIFY2(("\n" + r.err).contains("\n" + message), r.err.constData());
  // Neither text that Qt's failing window system start prints may appear, which shows the check
  // stopped the program before Qt's platform was loaded.
  QVERIFY2(!r.err.contains("could not connect to display"), r.err.constData());
  QVERIFY2(!r.err.contains("Reinstalling"), r.err.constData());
  // Nothing goes to standard output in any row.
  QCOMPARE(r.out, QByteArray());
}

// What the check finds with the environment a row gives, in this process;
// the rows whose display can be reached have a socket that takes
// connections. The empty text: the window system may be started.
void tst_startup::displayThatCanBeReached_data() {
  // Runs displayProblem in this process. Only the test's socket named "live" takes connections;
  // any other display name is gone.
  QTest::addColumn<QStringList>("environment");  // NAME=VALUE, "@" the temporary directory
  QTest::addColumn<QString>("problem");
  const QString x = unusedXDisplay();
  const QString cannot = QStringLiteral("cannot connect to display ");
  // A dead X display does not matter when Qt may take the Wayland display that is there.
  QTest::newRow("Wayland there, X not: Qt may take Wayland")
      << QStringList{"DISPLAY=" + x, "WAYLAND_DISPLAY=live", "XDG_RUNTIME_DIR=@"} << QString();
  // An absolute WAYLAND_DISPLAY path is used as it stands, with no runtime directory needed.
  QTest::newRow("Wayland by its absolute path") << QStringList{"WAYLAND_DISPLAY=@/live"} << QString();
  QTest::newRow("Wayland chosen and there")
      << QStringList{"QT_QPA_PLATFORM=wayland", "DISPLAY=" + x, "WAYLAND_DISPLAY=live", "XDG_RUNTIME_DIR=@"}
      << QString();
  // Without WAYLAND_DISPLAY, Wayland's default name wayland-0 is looked for in the runtime
  // directory, where nothing listens.
  QTest::newRow("Wayland chosen, its default name")
      << QStringList{"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR=@"} << cannot + "wayland-0";
  // A relative name without XDG_RUNTIME_DIR cannot be found, so the display is reported as
  // unreachable by that name.
  QTest::newRow("Wayland without a runtime directory") << QStringList{"WAYLAND_DISPLAY=live"} << cannot + "live";
  QTest::newRow("offscreen needs no display") << QStringList{"QT_QPA_PLATFORM=offscreen", "DISPLAY=" + x}
                                              << QString();
  QTest::newRow("offscreen needs none at all") << QStringList{"QT_QPA_PLATFORM=offscreen"} << QString();
  // QT_QPA_PLATFORM may list platforms separated by ';'. One that needs no display makes the whole
  // list startable, even if the first fails.
  QTest::newRow("a fallback that needs none")
      << QStringList{"QT_QPA_PLATFORM=xcb;offscreen", "DISPLAY=" + x} << QString();
  // Options after ':' are not part of the platform's name, so "xcb:nograb" is still X and its dead
  // display is reported.
  QTest::newRow("X chosen with options") << QStringList{"QT_QPA_PLATFORM=xcb:nograb", "DISPLAY=" + x}
                                         << cannot + x;
  // Choosing X without DISPLAY gives the no-display text rather than a connection failure, even
  // with Wayland live.
  QTest::newRow("X chosen, no DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=live",
                                                       "XDG_RUNTIME_DIR=@"}
                                        << QStringLiteral("no display (DISPLAY is not set)");
  // When every listed platform fails, the first one's reason is given: here X's, not Wayland's.
  QTest::newRow("each fallback tried, the first reason said")
      << QStringList{"QT_QPA_PLATFORM=xcb;wayland", "DISPLAY=" + x, "WAYLAND_DISPLAY=gone", "XDG_RUNTIME_DIR=@"}
      << cannot + x;
  QTest::newRow("a fallback that is there")
      << QStringList{"QT_QPA_PLATFORM=xcb;wayland", "DISPLAY=" + x, "WAYLAND_DISPLAY=live", "XDG_RUNTIME_DIR=@"}
      << QString();
}

// Sets the row's environment in this process, calls displayProblem, then restores the four
// variables as they were.
void tst_startup::displayThatCanBeReached() {
  QFETCH(QStringList, environment);
  QFETCH(QString, problem);
  QTemporaryDir dir;
  // The socket named "live" in the temporary directory, reached both as "@/live" and as "live"
  // under XDG_RUNTIME_DIR=@.
  const t_listeningSocket live(dir.filePath("live"));
  QVERIFY(live.listening());
  const char* const names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"};
  // std::optional tells a variable that was unset from one set to an empty value, so both come
  // back exactly.
  QList<std::optional<QByteArray>> saved;
  for (const char* name : names) {
    saved.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qunsetenv(name);
  }
  environment.replaceInStrings(QStringLiteral("@"), dir.path());
  for (const QString& e : std::as_const(environment))
    qputenv(e.section('=', 0, 0).toLatin1().constData(), QFile::encodeName(e.section('=', 1)));
  const QString found = displayProblem();
  // Restored before QCOMPARE, which returns from the function on failure and would otherwise leave
  // the row's environment behind for later tests.
  for (int i = 0; i < saved.size(); ++i) {
    if (saved.at(i))
      qputenv(names[i], *saved.at(i));
    else
      qunsetenv(names[i]);
  }
  QCOMPARE(found, problem);
}

// The name of the bulk update's input file is looked up by the window forms
// only, once batch mode is off: a missing key is a box, and the run form and
// the window-less forms never ask.
void tst_startup::interactiveFormAsksForTheBulkUpdateFileInABox_data() {
  // Each row gives the menu file's extra key, the mode file's key, and the window start expected,
  // if any.
  QTest::addColumn<QByteArray>("menuKey");  // "@T@" the temporary directory
  QTest::addColumn<QByteArray>("mode");
  QTest::addColumn<bool>("window");
  QTest::addColumn<QString>("startFile");
  QTest::addColumn<int>("menuId");
  QTest::addColumn<QStringList>("boxes");  // boxes that name UPDPAN_INP

  // The key's file name ends in UPDPAN.INP, which decides whether a mode file's input counts as
  // the bulk update.
  const QByteArray key = "UPDPAN_INP 1  \"@T@/UPDPAN.INP\"\n";
  // The two texts that the missing key produces, each in its own box, in this order.
  const QStringList missing{"Cannot find the keyword UPDPAN_INP", "Cannot Find the Name of Input File\nKeyword: UPDPAN_INP"};
  // The input's name holds UPDPAN.INP, so the window form starts the bulk update: no start file,
  // menu id 116.
  QTest::newRow("the bulk update's file") << key << QByteArray("INP_FILE_NAME 1  \"/x/UPDPAN.INP\"\n") << true
                                          << "" << 116 << QStringList{};
  // Any other file is opened by the window form as its start file, with menu id -1.
  QTest::newRow("another file") << key << QByteArray("INP_FILE_NAME 1  \"/x/A.INP\"\n") << true << "/x/A.INP"
                                << -1 << QStringList{};
  // Without the key, both boxes appear and the empty name then counts as contained, so the bulk
  // update starts as in the first row.
  QTest::newRow("no key: boxes, then the bulk update")
      << QByteArray() << QByteArray("INP_FILE_NAME 1  \"/x/A.INP\"\n") << true << "" << 116 << missing;
  // The run form opens no window and never looks the key up, so no box names it.
  QTest::newRow("processing run") << QByteArray() << QByteArray("RUN_VXM 1  \"@T@/NO_RUN.INP\"\n") << false << ""
                                  << -1 << QStringList{};
}

// Runs menuMain in this process with a menu and an interactive mode file. Boxes are collected and
// the window form is replaced by recordWindowStart.
void tst_startup::interactiveFormAsksForTheBulkUpdateFileInABox() {
  QFETCH(QByteArray, menuKey);
  QFETCH(QByteArray, mode);
  QFETCH(QStringList, boxes);
  QTemporaryDir dir;
  const QByteArray d = QFile::encodeName(dir.path());
  // replace changes the fetched copies, and the menu and mode files get the real directory.
  writeFile(dir.filePath("MENU.INP"), kMenu + "\n" + menuKey.replace("@T@", d));
  writeFile(dir.filePath("MODE.INP"), "MODUS 1  \"INTERACTIVE\"\n\n" + mode.replace("@T@", d));

  // All shared state is reset before each run, since the collector and recorder write into globals
  // that the previous row also used.
  g_collectBoxes = true;
  g_boxes.clear();
  g_windowStarted = false;
  g_windowStart = t_windowStart();
  // Registered before menuMain builds its application object, so the collector starts with it.
  qAddPreRoutine(scheduleBoxCollector);
  setWindowForm(recordWindowStart);
  QByteArray menuName = QFile::encodeName(dir.filePath("MENU.INP"));
  QByteArray modeName = QFile::encodeName(dir.filePath("MODE.INP"));
  char program[] = "menu";
  char* argv[] = {program, menuName.data(), modeName.data(), nullptr};
  t_warningCapture lines;
  // The return value is not checked; what matters is which boxes appeared and which start was
  // asked for.
  menuMain(3, argv);
  // The window form is restored and the globals put back, so later tests in this process see a
  // batch program.
  setWindowForm(nullptr);
  g_collectBoxes = false;
  g_initmenu.batchMode = t_initmenu::kBatch;

  // No warning line may name the key: a missing UPDPAN_INP is told only in boxes.
  for (const QString& l : lines.lines()) QVERIFY2(!l.contains(QLatin1String("UPDPAN_INP")), qPrintable(l));
  QStringList named;
  // Only boxes that name UPDPAN_INP are compared; other boxes a row may bring up are ignored.
  for (const QString& b : std::as_const(g_boxes)) {
    if (b.contains(QLatin1String("UPDPAN_INP"))) named.append(b);
  }
  QCOMPARE(named, boxes);
  QTEST(g_windowStarted, "window");
  // The start's fields exist only when the window form was asked for, as in the run row it is not.
  if (g_windowStarted) {
    QTEST(g_windowStart.startFile, "startFile");
    QTEST(g_windowStart.menuId, "menuId");
  }
}

// QTEST_APPLESS_MAIN builds no application object, so each menuMain call can build its own.
QTEST_APPLESS_MAIN(tst_startup)
#include "tst_startup.moc"
