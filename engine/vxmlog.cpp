#include "engine/vxmlog.h"

#include <QDateTime>
#include <QLocale>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/message.h"
#include "core/session.h"
#include "core/utils.h"

namespace {

t_runViewFactory g_viewFactory = nullptr;

std::function<QDateTime()>& runClock() {
  static std::function<QDateTime()> c;
  return c;
}

// "%-8s": padded on the right, never cut.
QString padded(const QString& text, int width) { return text.leftJustified(width, QLatin1Char(' ')); }

}  // namespace

t_vxmlog::t_vxmlog(QObject* parent, const QString& title, const QString& outputName,
                   const QString& errorName, t_vxm* run) {
  if (g_initmenu.batchMode == t_initmenu::kWindows && g_viewFactory)
    m_view.reset(g_viewFactory(parent, title, run));
  if (!outputName.isEmpty()) m_outputFile = openFile(outputName);
  if (!errorName.isEmpty() && !m_filesDropped) m_errorFile = openFile(errorName);
}

t_vxmlog::~t_vxmlog() {
  // A last try for entries that did not get through.
  for (auto& [file, h] : m_held)
    if (!h.waiting.isEmpty() && h.file->append(h.waiting).ok) h.waiting.clear();
  m_held.clear();
  if (m_errorFile) m_errorFile->close();
  m_errorFile.reset();
  if (m_outputFile) m_outputFile->close();
  m_outputFile.reset();
  if (m_view) {
    m_view->runEnded();
    // The window stays open; it belongs to its parent now.
    (void)m_view.release();
  }
}

std::unique_ptr<r_file> t_vxmlog::openFile(const QString& name) {
  auto file = std::make_unique<r_file>(expandSystemVariables(name));
  // Run logs go under names the counter made, in directories others share.
  file->setOwnName(true);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Text)) {
    showMessage(QStringLiteral("Cannot write into file ") + name);
    m_filesDropped = true;
    return nullptr;
  }
  file->setReportFailures(false);
  return file;
}

// Only the first failed write of a file is reported: a full disk must not
// raise a message per entry.
void t_vxmlog::writeTo(r_file* file, const QString& text) {
  if (!file) return;
  // Appended, never synced: a log line lost in a crash of the machine is
  // no data the run needs again.
  const auto held = m_held.find(file);
  if (held != m_held.end()) {
    t_held& h = held->second;
    h.waiting += text.toLatin1();
    if (h.file->append(h.waiting).ok) {
      h.waiting.clear();
      return;
    }
  } else {
    file->writeBlock(text.toLatin1());
    if (file->flush(true)) {
      // The first entry has made the file; the remote server takes whole
      // files only.
      if (!g_initmenu.remoteMode)
        m_held[file].file = std::make_unique<localfile::t_appendFile>(file->name(), file->links());
      return;
    }
  }
  if (m_failedFiles.contains(file)) return;
  m_failedFiles.insert(file);
  showMessage(QStringLiteral("Cannot write into file ") + file->name());
}

void t_vxmlog::write(const QString& text, t_kind kind, int lineLimit) {
  if (kind == kStatus) {
    if (m_view) m_view->setText(text, lineLimit);
    return;
  }
  if (kind == kError) {
    writeTo(errorFile(), text);
    if (m_view) m_view->append(text, 0);
    return;
  }
  writeTo(m_outputFile.get(), text);
}

void t_vxmlog::setClock(std::function<QDateTime()> c) { runClock() = std::move(c); }

QDateTime t_vxmlog::now() { return runClock() ? runClock()() : QDateTime::currentDateTime(); }

bool t_vxmlog::clockFixed() { return bool(runClock()); }

QString t_vxmlog::timeStamp() {
  // The system clock's stamp changes once a second: made once for each,
  // not with a look at the time zone per line.
  static qint64 cachedSecond = -1;
  static QString cached;
  const bool systemClock = !clockFixed();
  const qint64 second = systemClock ? QDateTime::currentSecsSinceEpoch() : -1;
  if (systemClock && second == cachedSecond) return cached;
  const QDateTime now = t_vxmlog::now();
  const QDate d = now.date();
  const QTime t = now.time();
  const QString stamp = QString::asprintf("%2.2d-", d.day()) +
                        QLocale::c().monthName(d.month(), QLocale::ShortFormat) +
                        QString::asprintf("-%4.4d %2.2d:%2.2d:%2.2d", d.year(), t.hour(), t.minute(), t.second());
  if (systemClock) {
    cachedSecond = second;
    cached = stamp;
  }
  return stamp;
}

void t_vxmlog::scriptMessage(const QMap<QString, QString>& v, const QString& text, t_kind kind) {
  static const QString kPid = QStringLiteral("PID");
  static const QString kSubPid = QStringLiteral("SUB_PID");
  static const QString kScript = QStringLiteral("SCRIPT");
  static const QString kSession = QStringLiteral("SESSION");
  static const QString kOptDir = QStringLiteral("OPT_DIR");
  static const QString kDebug = QStringLiteral("DEBUG");
  // Each line is made in one text, and only the values its kind shows are
  // looked up: a line made of pieces cost a heap block per piece, and a
  // script writes several lines a step.
  switch (kind) {
    case kEntry: {
      const QString script = v.value(kScript);
      const QString optDir = v.value(kOptDir);
      write(joinedText({u" ", timeStamp(), u"  ", v.value(kSession), u" ", v.value(kPid), u"_", v.value(kSubPid),
                        u"  ", script, paddingFor(script, 8), u" ", optDir, paddingFor(optDir, 8), u" : ", text,
                        u"\n"}),
            kEntry);
      break;
    }
    case kError:
      write(joinedText({u"\n *** VXM ERROR: ", text, u"\n                PID:     ", v.value(kPid), u"_",
                        v.value(kSubPid), u"\n                Script:  ", v.value(kScript), u"\n\n"}),
            kError);
      break;
    case kProtocol: {
      const auto debug = v.constFind(kDebug);
      if (debug != v.cend() && debug.value() == QLatin1String("1")) write(joinedText({text, u"\n"}), kProtocol);
      break;
    }
    default:
      break;
  }
}

void t_vxmlog::serverMessage(const t_session* session, const QString& pcfName, bool debug,
                             const QString& text, t_kind kind) {
  switch (kind) {
    case kEntry:
      write(QLatin1Char(' ') + timeStamp() + QStringLiteral("  ") +
                (session ? session->doySessionString(0) : QString()) + QStringLiteral(" YR:") +
                (session ? session->yearString4(0) : QString()) + QStringLiteral("  ") +
                padded(pcfName, 17) + QStringLiteral(" : ") + text + QLatin1Char('\n'),
            kEntry);
      break;
    case kError:
      write(QStringLiteral("\n *** VXM ERROR: ") + text + QStringLiteral("\n                Session: ") +
                (session ? session->yearString2(0) : QString()) + QLatin1Char('/') +
                (session ? session->doySessionString(0) : QString()) +
                QStringLiteral("                PCFile:  ") + pcfName + QStringLiteral("\n\n"),
            kError);
      break;
    case kProtocol:
      if (debug) write(text + QLatin1Char('\n'), kProtocol);
      break;
    default:
      break;
  }
}

void t_vxmlog::setViewFactory(t_runViewFactory factory) { g_viewFactory = factory; }
