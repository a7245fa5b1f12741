// The run log: the exact lines of scripts and servers (English month names
// whatever the locale), which file each kind goes to, a flush per entry, a
// failed write reported once, and what a status window receives.

#include <QLocale>
#include <QRegularExpression>
#include <QtTest>

#include "../core/testutil.h"
#include "core/session.h"
#include "engine/vxmlog.h"
#include "runfixture.h"

// Registered so that t_kind can be a column of the data tables below.
Q_DECLARE_METATYPE(t_vxmlog::t_kind)

namespace {

// Matches a stamp such as "dd-Mon-yyyy hh:mm:ss": 2+1+3+1+4 characters of date, a space and 8 of
// time, 20 in all.
const QRegularExpression kStamp(QStringLiteral("\\d\\d-[A-Za-z]{3}-\\d{4} \\d\\d:\\d\\d:\\d\\d"));

// The file's text with every time stamp replaced by "<T>".
QString stamped(const QString& path) {
  // Read as Latin-1 so each byte of the file is one character of the compared text.
  QString t = QString::fromLatin1(testutil::readFile(path));
  t.replace(kStamp, QStringLiteral("<T>"));
  return t;
}

// The fields scriptMessage takes; the entry row below shows them laid out as session, PID_SUB_PID,
// script and option directory.
const QMap<QString, QString> kScript{{"PID", "010"},      {"SUB_PID", "000"}, {"SCRIPT", "ABC"},
                                     {"OPT_DIR", "XY"},   {"SESSION", "0640"}};

// Records what the log hands to a status window.
class t_fakeView : public t_runView {
 public:
  // Each call is recorded with a tag, so the order and kind of calls compare as one list.
  void setText(const QString& text, int) override { texts.append(QStringLiteral("set:") + text); }
  void append(const QString& text, int) override { texts.append(QStringLiteral("append:") + text); }
  void runEnded() override { texts.append(QStringLiteral("ended")); }
  QStringList texts;
};
// A global because the factory is a plain function; the test deletes the view itself once the log
// is gone.
t_fakeView* g_view = nullptr;
// The title is recorded first, so the list shows that the view got the log's title on creation.
t_runView* makeView(QObject*, const QString& title, t_vxm*) {
  g_view = new t_fakeView;
  g_view->texts.append(QStringLiteral("title:") + title);
  return g_view;
}

}  // namespace

class tst_vxmlog : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init();
  void cleanup();
  void timeStampIsEnglish();
  void scriptLines_data();
  void scriptLines();
  void serverLines_data();
  void serverLines();
  void routing_data();
  void routing();
  void everyEntryIsFlushed();
  void entriesFollowTheFileName();
  void failedWriteIsReportedOnce();
  void statusWindowGetsErrorsAndStatus();

 private:
  QString out() const { return m_inst->path(QStringLiteral("RUN.OUT")); }
  QString err() const { return m_inst->path(QStringLiteral("RUN.ERR")); }
  std::unique_ptr<runfixture::t_installation> m_inst;
};

void tst_vxmlog::init() {
  m_inst = std::make_unique<runfixture::t_installation>();
  QVERIFY(m_inst->valid());
  // Batch mode keeps the log from asking for a status window unless a test switches to windows
  // mode.
  g_initmenu.batchMode = t_initmenu::kBatch;
  m_inst->loadMenu();
}

// Locale, view factory and batch mode are globals; a failed check returns early, so they are reset
// here for the later cases.
void tst_vxmlog::cleanup() {
  QLocale::setDefault(QLocale::c());
  t_vxmlog::setViewFactory(nullptr);
  g_initmenu.batchMode = t_initmenu::kBatch;
}

void tst_vxmlog::timeStampIsEnglish() {
  // Under a German default locale the month abbreviations differ, so the stamp must name months by
  // the C locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString stamp = t_vxmlog::timeStamp();
  QVERIFY2(kStamp.match(stamp).hasMatch(), qPrintable(stamp));
  QCOMPARE(stamp.size(), 20);
  const QDate today = QDate::currentDate();
  // Around midnight the date may have moved on between the two reads.
  const QStringList months{QLocale::c().monthName(today.month(), QLocale::ShortFormat),
                           QLocale::c().monthName(today.addDays(-1).month(), QLocale::ShortFormat)};
  // The month sits after "dd-", at characters 3 to 5.
  QVERIFY2(months.contains(stamp.mid(3, 3)), qPrintable(stamp));
}

void tst_vxmlog::scriptLines_data() {
  QTest::addColumn<t_vxmlog::t_kind>("kind");
  QTest::addColumn<QString>("debug");
  QTest::addColumn<QString>("outText");
  QTest::addColumn<QString>("errText");
  // Each column is left-justified to 8 and followed by a space: "ABC" plus 6 spaces and "XY" plus
  // 7 spaces make 9 characters each before ": ".
  QTest::newRow("entry") << t_vxmlog::kEntry << "" << " <T>  0640 010_000  ABC      XY       : Script started\n" << "";
  // An error goes only to the error file, as a block framed by blank lines with its labels
  // indented 16 columns.
  QTest::newRow("error") << t_vxmlog::kError << ""
                         << ""
                         << "\n *** VXM ERROR: Script started\n                PID:     010_000\n"
                            "                Script:  ABC\n\n";
  QTest::newRow("protocol without DEBUG") << t_vxmlog::kProtocol << "" << "" << "";
  // Protocol lines are written only when DEBUG is non-empty, bare, without stamp or columns.
  QTest::newRow("protocol with DEBUG") << t_vxmlog::kProtocol << "1" << "Script started\n" << "";
  // A kind beyond the four named ones writes nothing, even with DEBUG set.
  QTest::newRow("unknown kind") << t_vxmlog::t_kind(7) << "1" << "" << "";
}

void tst_vxmlog::scriptLines() {
  QFETCH(t_vxmlog::t_kind, kind);
  QFETCH(QString, debug);
  QFETCH(QString, outText);
  QFETCH(QString, errText);
  {
    t_vxmlog log(nullptr, QStringLiteral("VXM Server: DEMO.PCF"), out(), err(), nullptr);
    QMap<QString, QString> v = kScript;
    v.insert(QStringLiteral("DEBUG"), debug);
    log.scriptMessage(v, QStringLiteral("Script started"), kind);
  }
  QCOMPARE(stamped(out()), outText);
  QCOMPARE(stamped(err()), errText);
}

void tst_vxmlog::serverLines_data() {
  QTest::addColumn<t_vxmlog::t_kind>("kind");
  QTest::addColumn<bool>("debug");
  QTest::addColumn<QString>("outText");
  QTest::addColumn<QString>("errText");
  // No script columns exist for a server, so the PCF name fills both: "DEMO" plus 14 spaces is the
  // 18 characters of two 9-character columns.
  QTest::newRow("entry") << t_vxmlog::kEntry << false << " <T>  0100 YR:2024  DEMO              : Server started at 4711\n" << "";
  QTest::newRow("error, both labels on one line")
      << t_vxmlog::kError << false << ""
      << "\n *** VXM ERROR: Server started at 4711\n                Session: 24/0100                PCFile:  DEMO\n\n";
  QTest::newRow("protocol without DEBUG") << t_vxmlog::kProtocol << false << "" << "";
  QTest::newRow("protocol with DEBUG") << t_vxmlog::kProtocol << true << "Server started at 4711\n" << "";
}

void tst_vxmlog::serverLines() {
  QFETCH(t_vxmlog::t_kind, kind);
  QFETCH(bool, debug);
  QFETCH(QString, outText);
  QFETCH(QString, errText);
  const t_session session(QStringLiteral("2024"), QStringLiteral("0100"), 0);
  {
    t_vxmlog log(nullptr, QStringLiteral("VXM Server: DEMO.PCF"), out(), err(), nullptr);
    log.serverMessage(&session, QStringLiteral("DEMO"), debug, QStringLiteral("Server started at 4711"), kind);
  }
  QCOMPARE(stamped(out()), outText);
  QCOMPARE(stamped(err()), errText);
}

void tst_vxmlog::routing_data() {
  QTest::addColumn<bool>("withOutput");
  QTest::addColumn<bool>("withError");
  QTest::addColumn<QString>("outText");
  QTest::addColumn<QString>("errText");
  // Each case writes "entry\n" (0), "error\n" (1), "protocol\n" (2), "status\n" (3).
  QTest::newRow("both files") << true << true << "entry\nprotocol\n" << "error\n";
  // Without an error file, errors go into the output file in their order among the entries.
  QTest::newRow("errors merged into the output") << true << false << "entry\nerror\nprotocol\n" << "";
  // Without an output file, entries and protocol lines are dropped while errors still reach the
  // error file.
  QTest::newRow("no output file") << false << true << "" << "error\n";
  QTest::newRow("no file at all") << false << false << "" << "";
}

void tst_vxmlog::routing() {
  QFETCH(bool, withOutput);
  QFETCH(bool, withError);
  QFETCH(QString, outText);
  QFETCH(QString, errText);
  {
    // An empty file name means that stream is not written at all.
    t_vxmlog log(nullptr, QString(), withOutput ? out() : QString(), withError ? err() : QString(), nullptr);
    log.write(QStringLiteral("entry\n"), t_vxmlog::kEntry);
    log.write(QStringLiteral("error\n"), t_vxmlog::kError);
    log.write(QStringLiteral("protocol\n"), t_vxmlog::kProtocol);
    log.write(QStringLiteral("status\n"), t_vxmlog::kStatus);
  }
  QCOMPARE(QString::fromLatin1(testutil::readFile(out())), outText);
  QCOMPARE(QString::fromLatin1(testutil::readFile(err())), errText);
}

void tst_vxmlog::everyEntryIsFlushed() {
  // The old file is left alone until the first entry arrives, and that entry replaces it.
  testutil::writeFile(out(), "old content of an earlier run\n");
  t_vxmlog log(nullptr, QString(), out(), QString(), nullptr);
  // The old file stays until the first entry arrives.
  QCOMPARE(testutil::readFile(out()), QByteArray("old content of an earlier run\n"));
  log.write(QStringLiteral("one\n"), t_vxmlog::kEntry);
  QCOMPARE(testutil::readFile(out()), QByteArray("one\n"));
  // The character written as "\xe9" comes back as the same single byte; with no error file the
  // error lands in the output.
  log.write(QStringLiteral("two \xe9\n"), t_vxmlog::kError);
  QCOMPARE(testutil::readFile(out()), QByteArray("one\ntwo \xe9\n"));
  log.write(QStringLiteral("three\n"), t_vxmlog::kEntry);
  QCOMPARE(testutil::readFile(out()), QByteArray("one\ntwo \xe9\nthree\n"));
}

// The file is kept open between entries, yet its name decides where an
// entry goes, as when each entry opened it: removed, moved away or blocked
// by a directory, the next entry makes the file again, and nothing is lost.
void tst_vxmlog::entriesFollowTheFileName() {
  t_warningCapture warnings;
  t_vxmlog log(nullptr, QString(), out(), QString(), nullptr);
  log.write(QStringLiteral("one\n"), t_vxmlog::kEntry);
  QVERIFY(QFile::remove(out()));
  // The log notices the removal and makes the file again, holding only the new entry.
  log.write(QStringLiteral("two\n"), t_vxmlog::kEntry);
  QCOMPARE(testutil::readFile(out()), QByteArray("two\n"));
  const QString moved = out() + QStringLiteral(".OLD");
  QVERIFY(QFile::rename(out(), moved));
  // The new entry goes to a new file under the name, while the moved file keeps what it had.
  log.write(QStringLiteral("three\n"), t_vxmlog::kEntry);
  QCOMPARE(testutil::readFile(out()), QByteArray("three\n"));
  QCOMPARE(testutil::readFile(moved), QByteArray("two\n"));
  QVERIFY(QFile::remove(out()));
  // A directory under the name blocks writing; "four" and "five" are kept and land with "six" once
  // it is removed.
  QVERIFY(QDir().mkdir(out()));
  log.write(QStringLiteral("four\n"), t_vxmlog::kEntry);
  log.write(QStringLiteral("five\n"), t_vxmlog::kEntry);
  // Two writes fail, yet the warning comes once.
  QCOMPARE(warnings.count(QStringLiteral("Cannot write into file ") + out()), 1);
  QVERIFY(QDir().rmdir(out()));
  log.write(QStringLiteral("six\n"), t_vxmlog::kEntry);
  QCOMPARE(testutil::readFile(out()), QByteArray("four\nfive\nsix\n"));
}

void tst_vxmlog::failedWriteIsReportedOnce() {
  // The directory does not exist, so every write to either file fails.
  const QString badOut = m_inst->path(QStringLiteral("NO_SUCH_DIR/RUN.OUT"));
  const QString badErr = m_inst->path(QStringLiteral("NO_SUCH_DIR/RUN.ERR"));
  t_warningCapture warnings;
  {
    t_vxmlog log(nullptr, QString(), badOut, badErr, nullptr);
    for (int i = 0; i < 5; ++i) {
      log.write(QStringLiteral("entry\n"), t_vxmlog::kEntry);
      log.write(QStringLiteral("error\n"), t_vxmlog::kError);
    }
  }
  // Five failed writes per file yield one warning each.
  QCOMPARE(warnings.count(QStringLiteral("Cannot write into file ") + badOut), 1);
  QCOMPARE(warnings.count(QStringLiteral("Cannot write into file ") + badErr), 1);
}

void tst_vxmlog::statusWindowGetsErrorsAndStatus() {
  // The factory plus windows mode make the log's constructor create a view titled after the log.
  t_vxmlog::setViewFactory(&makeView);
  g_view = nullptr;
  g_initmenu.batchMode = t_initmenu::kWindows;
  QStringList texts;
  {
    t_vxmlog log(nullptr, QStringLiteral("VXM Server: DEMO.PCF"), out(), QString(), nullptr);
    QVERIFY(g_view);
    log.write(QStringLiteral("entry\n"), t_vxmlog::kEntry);
    log.write(QStringLiteral("error\n"), t_vxmlog::kError);
    log.write(QStringLiteral("status\n"), t_vxmlog::kStatus);
  }
  // The view outlives the log, which reports runEnded to it on destruction; the test deletes it
  // itself.
  QVERIFY(g_view);
  texts = g_view->texts;
  delete g_view;
  g_view = nullptr;
  // Entries reach only the file, errors are appended to the window and status replaces its text.
  QCOMPARE(texts, (QStringList{"title:VXM Server: DEMO.PCF", "append:error\n", "set:status\n", "ended"}));
  // Status text never goes into the file.
  QCOMPARE(testutil::readFile(out()), QByteArray("entry\nerror\n"));

  // The window-less run has none.
  g_initmenu.batchMode = t_initmenu::kBatch;
  // With batch mode back, the factory is not called even though it is still set.
  t_vxmlog batch(nullptr, QString(), out(), QString(), nullptr);
  QVERIFY(!batch.view());
  QVERIFY(!g_view);
}

QTEST_GUILESS_MAIN(tst_vxmlog)
#include "tst_vxmlog.moc"
