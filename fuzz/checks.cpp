#include "fuzz/checks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "core/cpufile.h"
#include "core/fileaccess/tvx.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/mjd.h"
#include "core/panel.h"
#include "core/session.h"
#include "core/utils.h"

namespace fuzzcheck {

namespace {

// The scratch directory of the process; removed at exit.
std::unique_ptr<QTemporaryDir>& scratch() {
  static std::unique_ptr<QTemporaryDir> dir;
  return dir;
}

QString path(const char* name) { return scratch()->path() + QLatin1Char('/') + QLatin1String(name); }

void writeBytes(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "fuzzcheck: cannot write %s\n", qPrintable(name));
    std::abort();
  }
}

// Every bad input has its message; only a fatal one may end the process.
void dropMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::abort();
  }
}

// The table of the configuration, which the time variables may extend.
void standardSessionTable() {
  g_initmenu.sessionIds = QStringList{QStringLiteral("???0")};
  g_initmenu.sessionStarts = QStringList{QString()};
  g_initmenu.sessionChar = QStringLiteral("0");
  g_initmenu.modJulDate = 60310.0;
}

// The file as its keywords and panels write it, without an evaluation.
QByteArray written(t_inpfile& file) {
  r_file out(QStringLiteral("unused"));
  out.open(QIODevice::WriteOnly);
  for (t_keyword* k : file.keywords()) k->write(out);
  for (t_panel* p : file.panels()) writePanel(out, *p);
  return out.data();
}

// Descriptor items less the empty ones: they hold no key, and a save,
// whose lines are read back trimmed, does not keep one at a line's end.
QStringList meaningfulItems(const t_keyword* k) {
  QStringList items = k->descriptor->items();
  items.removeAll(QString());
  return items;
}

QString quoted(const QString& text) { return QLatin1Char('[') + text + QLatin1Char(']'); }

// Everything a keyword and a panel hold after reading, one item a line.
QStringList dump(const t_inpfile& file) {
  QStringList d;
  for (const t_keyword* k : file.keywords()) {
    d << QStringLiteral("keyword ") + quoted(k->name) +
             (k->isTable ? QStringLiteral(" table ") + QString::number(k->columns) : QString());
    for (const QString& c : k->comments) d << QStringLiteral("  comment ") + quoted(c);
    for (const QString& v : k->values) d << QStringLiteral("  value ") + quoted(v);
    // The input of a table, of an "initmenu" keyword and of one without
    // widget is never written or read: it is not part of the file.
    const QString widget = k->descriptor->widget();
    if (!k->isTable && !widget.isEmpty() && widget != QLatin1String("initmenu"))
      for (const QString& v : k->input) d << QStringLiteral("  input ") + quoted(v);
    for (const QString& i : meaningfulItems(k)) d << QStringLiteral("  item ") + quoted(i);
    d << QStringLiteral("  field %1 %2 %3 %4 %5 ")
                 .arg(k->panelNumber)
                 .arg(k->fieldNumber)
                 .arg(k->panelLine)
                 .arg(k->markStart)
                 .arg(k->markEnd) +
             quoted(k->markText);
  }
  for (const t_panel* p : file.panels()) {
    d << QStringLiteral("panel %1 %2 %3 ").arg(p->index).arg(p->maxColumn).arg(p->fieldCount) +
             quoted(p->unknownNames);
    for (const QString& l : p->lines) d << QStringLiteral("  line ") + quoted(l);
    for (const t_keyword* k : p->conditionKeywords)
      d << QStringLiteral("  condition ") + (k ? quoted(k->name) : QStringLiteral("(none)"));
    d << QStringLiteral("  operators ") + p->operators.join(QLatin1Char('|'));
    d << QStringLiteral("  values ") + p->testValues.join(QLatin1Char('|'));
    d << QStringLiteral("  connectives ") + p->connectives.join(QLatin1Char('|'));
  }
  return d;
}

QString firstDifference(const QStringList& a, const QStringList& b) {
  const qsizetype n = qMax(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    if (i >= a.size() || i >= b.size() || a.at(i) != b.at(i))
      return QStringLiteral("line %1: %2 / %3")
          .arg(i)
          .arg(a.value(i, QStringLiteral("(end)")), b.value(i, QStringLiteral("(end)")));
  }
  return QString();
}

// Values that a round trip may change by design: a quote at either end
// is taken for the enclosing one, a keyword with a path keeps file names
// only, and a "~~" selection keeps the files that exist.
bool valuesMayChange(const t_keyword* k) {
  if (k->isTable || !k->descriptor->path().isEmpty()) return true;
  if (k->firstInput().contains(QLatin1String("~~"))) return true;
  for (const QString& v : k->values) {
    if (v.startsWith(QLatin1Char('"')) || v.endsWith(QLatin1Char('"'))) return true;
  }
  return false;
}

// The rows of a table as a round trip keeps them: its words. Double quotes
// in rows are lost by design, and a row of nothing but quotes with them.
QStringList tableWords(const t_keyword* k) {
  QStringList rows;
  for (QString v : k->values) {
    v.remove(QLatin1Char('"'));
    v = v.simplified();
    if (!v.isEmpty()) rows << v;
  }
  return rows;
}

// Names come from name lines only: never from a panel's line, a stray '#'
// line or a line that the reader passes over.
QString badName(const t_inpfile& file) {
  for (const t_keyword* k : file.keywords()) {
    if (k->name.startsWith(QLatin1Char('#')) || k->name.startsWith(QLatin1Char('!')) ||
        k->name.contains(QLatin1String("BEGIN_PANEL")))
      return QStringLiteral("a keyword named ") + k->name;
  }
  return QString();
}

// What a written file must keep of the keywords it was written from.
QString sameKeywords(const t_inpfile& from, const t_inpfile& back) {
  const QList<t_keyword*>& a = from.keywords();
  const QList<t_keyword*>& b = back.keywords();
  QStringList na, nb;
  for (const t_keyword* k : a) na << k->name;
  for (const t_keyword* k : b) nb << k->name;
  if (na != nb) return QStringLiteral("keywords written are not read back: ") + firstDifference(na, nb);
  for (qsizetype i = 0; i < a.size(); ++i) {
    const t_keyword* x = a.at(i);
    const t_keyword* y = b.at(i);
    if (x->comments != y->comments)
      return QStringLiteral("comments of ") + x->name + QStringLiteral(": ") +
             firstDifference(x->comments, y->comments);
    if (x->isTable && tableWords(x) != tableWords(y))
      return QStringLiteral("rows of ") + x->name + QStringLiteral(": ") +
             firstDifference(tableWords(x), tableWords(y));
    if (!valuesMayChange(x) && x->values != y->values)
      return QStringLiteral("values of ") + x->name + QStringLiteral(": ") +
             firstDifference(x->values, y->values);
    if (!x->descriptor->noWidget() && meaningfulItems(x) != meaningfulItems(y))
      return QStringLiteral("descriptor of ") + x->name + QStringLiteral(": ") +
             firstDifference(meaningfulItems(x), meaningfulItems(y));
  }
  if (from.panels().size() != back.panels().size())
    return QStringLiteral("%1 panels written, %2 read back")
        .arg(from.panels().size())
        .arg(back.panels().size());
  return QString();
}

// A value as the round trips compare it: a double quote at either end is
// taken for the enclosing one at every reading, so values that begin or
// end with quotes lose one each time by design.
QString unquoted(const QString& v) {
  QString t = v.trimmed();
  while (t.startsWith(QLatin1Char('"')) || t.endsWith(QLatin1Char('"'))) {
    if (t.startsWith(QLatin1Char('"'))) t.remove(0, 1);
    if (t.endsWith(QLatin1Char('"'))) t.chop(1);
    t = t.trimmed();
  }
  return t;
}

QStringList normalised(const t_inpfile& file) {
  QStringList d = dump(file);
  for (QString& line : d) {
    for (const char* tag : {"  value [", "  input ["}) {
      if (line.startsWith(QLatin1String(tag)) && line.endsWith(QLatin1Char(']'))) {
        const qsizetype n = qsizetype(qstrlen(tag));
        line = QLatin1String(tag) + unquoted(line.mid(n, line.size() - n - 1)) + QLatin1Char(']');
      }
    }
  }
  return d;
}

// A file read from what the program wrote, written and read once more,
// holds the same keywords and panels.
QString readsBackToItself(t_inpfile& file) {
  const QByteArray bytes = written(file);
  const QString again = path("AGAIN.INP");
  writeBytes(again, bytes);
  const QStringList before = normalised(file);
  t_inpfile back(again);
  const QString diff = firstDifference(before, normalised(back));
  if (diff.isEmpty()) return QString();
  return QStringLiteral("it does not read back to itself: ") + diff;
}

// The MJD text of a session is its date's day number, or blanks when the
// session has no date; never another number.
QString wrongMjdText(const t_session& s, int offset) {
  t_mjd date;
  const QString text = s.mjdString(offset);
  if (s.dateOfOffset(offset, date) != 0)
    return text == QLatin1String("     ") ? QString() : QStringLiteral("no date, yet the MJD text ") + text;
  if (text.trimmed().isEmpty()) return QString();
  const double mjd = date.mjd();
  if (!std::isfinite(mjd) || std::abs(mjd) > 1e15)
    return QStringLiteral("the date %1 gives the MJD text %2").arg(mjd).arg(text);
  const QString expected = QString::asprintf("%5.5lld", static_cast<long long>(mjd));
  return text == expected ? QString() : QStringLiteral("the MJD text %1 of the day %2").arg(text, expected);
}

// The day of a session of a wildcard table: the day of its id, moved on by
// one day each time the offset passes all rows of the table.
QString wrongDay(const t_session& s, const QString& id, int offset) {
  if (!s.wildcard || !s.found) return QString();
  const QStringList& ids = g_initmenu.sessionIds;
  auto fourth = [](const QString& t) { return t.size() >= 4 ? t.at(3) : QLatin1Char(' '); };
  qsizetype row = -1;
  for (qsizetype i = 0; i < ids.size() && row < 0; ++i) {
    const QString& r = ids.at(i);
    if (r == id || (r.startsWith(QLatin1String("???")) && fourth(r) == fourth(id))) row = i;
  }
  if (row < 0) return QString();
  t_mjd first;
  first.setYearDoy(2024, id.left(3).toInt());
  const double expected = first.mjd() + std::floor(double(qint64(row) + offset) / double(ids.size()));
  if (s.mjd == expected) return QString();
  return QStringLiteral("the day %1, not %2").arg(s.mjd, 0, 'f', 1).arg(expected, 0, 'f', 1);
}


// What a frame reader gave for bytes fed in the given pieces: the payloads
// in order, and whether it ended broken. Once broken, it must stay so
// whatever follows, and give no frame again.
struct t_frames {
  QList<QByteArray> payloads;
  bool broken = false;
  QString fault;  // a property the reader broke while it was fed
};

t_frames readFrames(const QList<QByteArray>& pieces, qint64 maxBytes) {
  t_frames out;
  t_tvxFrameReader reader(maxBytes);
  qsizetype fed = 0;
  for (const QByteArray& piece : pieces) {
    reader.append(piece);
    fed += piece.size();
    for (;;) {
      QByteArray payload;
      const t_tvxFrameReader::Result r = reader.next(&payload);
      if (r == t_tvxFrameReader::NeedMore) {
        if (out.broken) out.fault = QStringLiteral("a broken reader asked for more");
        break;
      }
      if (r == t_tvxFrameReader::Broken) {
        if (!reader.isBroken() || reader.errorText().isEmpty())
          out.fault = QStringLiteral("broken without saying why");
        out.broken = true;
        break;
      }
      if (out.broken) {
        out.fault = QStringLiteral("a frame after the reader broke");
        return out;
      }
      if (payload.size() > maxBytes) {
        out.fault = QStringLiteral("a payload of %1 bytes above the limit %2").arg(payload.size()).arg(maxBytes);
        return out;
      }
      out.payloads.append(payload);
      // Every frame takes at least its three terminator bytes.
      if (3 * out.payloads.size() > fed) {
        out.fault = QStringLiteral("%1 frames out of %2 bytes").arg(out.payloads.size()).arg(fed);
        return out;
      }
    }
    if (!out.fault.isEmpty()) return out;
  }
  // Once broken, more bytes (a good frame among them) change nothing.
  if (out.broken) {
    reader.append(encodeFrame(QByteArrayLiteral("after")));
    QByteArray payload;
    if (reader.next(&payload) != t_tvxFrameReader::Broken || !reader.isBroken())
      out.fault = QStringLiteral("a broken reader took a frame again");
  }
  return out;
}

QList<QByteArray> byteByByte(const QByteArray& bytes) {
  QList<QByteArray> pieces;
  for (qsizetype i = 0; i < bytes.size(); ++i) pieces.append(bytes.mid(i, 1));
  return pieces;
}

QString samePayloads(const QList<QByteArray>& a, const QList<QByteArray>& b) {
  if (a.size() != b.size()) return QStringLiteral("%1 frames, then %2").arg(a.size()).arg(b.size());
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (a.at(i) != b.at(i))
      return QStringLiteral("frame %1 of %2 bytes, then of %3").arg(i).arg(a.at(i).size()).arg(b.at(i).size());
  }
  return QString();
}

}  // namespace

void setUp() {
  if (scratch()) return;
  qInstallMessageHandler(dropMessages);
  // Every input writes several files, each synced on commit: memory is
  // the place for them where there is a file system in memory. A caller
  // that expects a crash names a directory it removes itself.
  QString base = qEnvironmentVariable("MENU_FUZZ_SCRATCH");
  if (base.isEmpty())
    base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  scratch() = std::make_unique<QTemporaryDir>(base + QStringLiteral("/menu-fuzz-XXXXXX"));
  if (!scratch()->isValid()) {
    std::fprintf(stderr, "fuzzcheck: no scratch directory\n");
    std::abort();
  }
  // Relative names of a fuzzed file (an empty path, a counter file) land
  // here, and listings of the current directory see only this.
  QDir::setCurrent(scratch()->path());
  for (const char* d : {"SCR", "PCF", "CAMP/OUT", "CAMP/OBS"}) QDir().mkpath(path(d));
  writeBytes(path("CAMP/OBS/A.OBS"), QByteArray());
  writeBytes(path("PCF/RUN.PCF"), QByteArray());
  writeBytes(path("SESSIONS.SES"), "LIST_OF_SESSIONS -1 2\n  ???0\n  ## widget = uniline\n");
  QByteArray menu =
      "SESSION_TABLE 1  \"@/SESSIONS.SES\"\n\nSESSION_CHAR 1  \"0\"\n\nMODJULDATE 1  \"60310.000000\"\n\n"
      "JOB_ID 1  \"AA\"\n\nACTIVE_CAMPAIGN 1  \"@/CAMP\"\n\nPTH_SCR 1  \"@/SCR\"\n\nPTH_PCF 1  \"@/PCF\"\n\n"
      "DIR_OUT 1  \"OUT\"\n\nDIR_OBS 1  \"OBS\"\n\nEXT_OBS 1  \"OBS\"\n\nMAXJOBNUM 1  \"99\"\n\n"
      "VAR_MINUS 1  \"-1\"\n\nVAR_PLUS 1  \"1\"\n\n"
      "USERVAR -1 2\n  AGENCY  FUZZ\n  R  REGIONAL\n  ## widget = uniline\n";
  menu.replace('@', QFile::encodeName(scratch()->path()));
  writeBytes(path("MENU.INP"), menu);
  g_initmenu.batchMode = t_initmenu::kBatch;
  g_initmenu.quiet = t_initmenu::kAudible;
  // A counter file is never locked by anyone else here: no waiting.
  t_inpfile::counterLockTries = 1;
  if (g_initmenu.init(path("MENU.INP")) != 0) {
    std::fprintf(stderr, "fuzzcheck: the configuration does not load\n");
    std::abort();
  }
}

QString inputFile(const QByteArray& data) {
  setUp();
  standardSessionTable();
  const QString name = path("IN.INP");
  writeBytes(name, data);

  // Read, write, read the written file back, write and read it again.
  t_inpfile first(name);
  const QString named = badName(first);
  if (!named.isEmpty()) return named;
  writeBytes(path("ONCE.INP"), written(first));
  t_inpfile second(path("ONCE.INP"));
  const QString kept = sameKeywords(first, second);
  if (!kept.isEmpty()) return kept;
  const QString stable = readsBackToItself(second);
  if (!stable.isEmpty()) return QStringLiteral("a written file: ") + stable;

  // Conditions, updates and resolution end on any file, cycles included.
  t_inpfile work(name);
  for (t_keyword* k : work.keywords()) {
    k->isActive();
    k->updateIfSave();
    k->update(true, true);
    k->resolve();
    k->slotThisKeyMayChanged(true);
  }
  for (t_panel* p : work.panels()) p->isActive();
  // The whole save: evaluation, output names, writing. What it wrote must
  // read back to itself like any file the program writes.
  if (work.save(path("SAVED.INP"))) {
    t_inpfile saved(path("SAVED.INP"));
    const QString again = readsBackToItself(saved);
    if (!again.isEmpty()) return QStringLiteral("a saved file: ") + again;
  }
  return QString();
}

QString sessionTable(const QByteArray& data) {
  setUp();
  writeBytes(path("SESSIONS.SES"), data);
  if (t_keyword* k = g_initmenu.findKeyword(QStringLiteral("SESSION_CHAR"))) k->setValue(QStringLiteral("0"));
  const int result = g_initmenu.readSessionTable();
  if (result != 0 && result != 1) return QStringLiteral("readSessionTable gave %1").arg(result);
  const QStringList ids = g_initmenu.sessionIds;
  if (ids.isEmpty()) return QStringLiteral("no session after reading the table");
  if (ids.size() != g_initmenu.sessionStarts.size())
    return QStringLiteral("%1 ids and %2 starts").arg(ids.size()).arg(g_initmenu.sessionStarts.size());

  // Sessions of the table at several offsets; one that is not found
  // stands for the first row (and saves the session character).
  QStringList probes = ids.mid(0, 4);
  probes << QStringLiteral("366Z");
  const QList<int> offsets{0, 1, -1, 5, -400, std::numeric_limits<int>::max(),
                           std::numeric_limits<int>::min()};
  for (const QString& id : std::as_const(probes)) {
    const bool known = ids.contains(id);
    for (int offset : std::as_const(offsets)) {
      const t_session s(QStringLiteral("2024"), id, offset);
      const QString day = wrongDay(s, id, offset);
      if (!day.isEmpty()) return QStringLiteral("session %1 %2: ").arg(id).arg(offset) + day;
      if (s.index < -1 || s.index >= g_initmenu.sessionIds.size())
        return QStringLiteral("session %1 %2 has the row %3 of %4")
            .arg(id)
            .arg(offset)
            .arg(s.index)
            .arg(g_initmenu.sessionIds.size());
      for (int at : {0, 1, -2}) {
        if (s.sessionChar(at).size() != 1)
          return QStringLiteral("session character of %1 is not one character").arg(id);
        const QString wrong = wrongMjdText(s, at);
        if (!wrong.isEmpty())
          return QStringLiteral("session %1 %2 at %3: ").arg(id).arg(offset).arg(at) + wrong;
        const QStringList texts{s.mjdString(at),   s.yearString2(at),   s.yearString4(at),
                                s.monthString(at), s.dayString(at),     s.doySessionString(at),
                                s.doyString(at),   s.gpsWeekString(at), s.weekDayString(at)};
        Q_UNUSED(texts);
      }
      if (!known) break;
    }
  }
  g_initmenu.sessionChar = QStringLiteral("0");
  QString text = QStringLiteral(
      "$YSS+0 $YD-1 $WD+1 $JD+0 $M-2 $W+0 $Y+1 $S+0 $+1 $YMD_STR+0 $YSS+(3) $(AGENCY) $Y $M $D "
      "$JD+(2147483647) $S-(2147483647) $WD-(99999999)");
  g_initmenu.resolveVariables(text);
  return QString();
}

QString cpuFile(const QByteArray& data) {
  setUp();
  const qsizetype zero = data.indexOf('\0');
  const QByteArray file = zero < 0 ? data : data.left(zero);
  const QStringList lockNames =
      zero < 0 ? QStringList() : QString::fromLatin1(data.mid(zero + 1)).split(QLatin1Char('\n'));

  // Lock files by name first: no name may count twice for one CPU.
  const QHash<QString, int> counts = t_cpu::lockCounts(lockNames);
  for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
    if (it.value() < 1 || it.value() > lockNames.size())
      return QStringLiteral("%1 locks counted for %2 of %3 names")
          .arg(it.value())
          .arg(it.key())
          .arg(lockNames.size());
  }

  const QString name = path("CPU_FUZZ.INP");
  writeBytes(name, file);
  t_cpufile cpus(name);
  QString cpu, command;
  int timeout = -1;
  for (const QString& request :
       {QString(), QStringLiteral("ANY"), QStringLiteral("IDLE"), QStringLiteral("LOCAL")}) {
    if (cpus.findFreeCpu(QString(), request, cpu, command, timeout)) {
      bool known = false;
      for (const t_cpu* c : std::as_const(cpus.cpus))
        known = known || (c->name == cpu && c->command == command);
      if (!known) return QStringLiteral("a CPU that is no row was picked: ") + cpu;
    } else if (!cpu.isEmpty() || !command.isEmpty() || timeout != 0) {
      return QStringLiteral("no CPU free, yet the out-arguments are set");
    }
    const int capacity = cpus.capacity(request);
    if (capacity < -1) return QStringLiteral("capacity %1").arg(capacity);
  }
  // A job takes a lock and gives it back: nothing stays behind.
  const QString job = QStringLiteral("FUZZ");
  if (cpus.findFreeCpu(job, QStringLiteral("ANY"), cpu, command, timeout)) {
    cpus.releaseLock(job, cpu);
    if (QDir(cpus.lockDir->path()).entryList(QDir::Files).size() != 0)
      return QStringLiteral("the lock of a released job stayed: ") + cpu;
  }
  cpus.isPcfSuspended(QStringLiteral("RUN.PCF"));
  t_scriptFigures figures;
  for (const t_cpu* c : std::as_const(cpus.cpus)) {
    figures.cpuName = c->name;
    figures.cpu = c->timeout;
    figures.queue = c->maxJobs;
    cpus.addStatistics(figures, c->group);
  }
  cpus.statistics();
  return QString();
}

QString textHelpers(const QByteArray& data) {
  const QString text = QString::fromLatin1(data);
  // The readers' word split is the split at white space it stands for.
  static const QRegularExpression space(QStringLiteral("\\s"));
  const QStringList words = splitWords(text);
  const QStringList expectedWords = text.split(space, Qt::SkipEmptyParts);
  if (words != expectedWords)
    return QStringLiteral("words of the text: ") + firstDifference(words, expectedWords);
  QStringList fields;
  splitQuoted(text, fields);
  splitRow(text, fields);
  const qsizetype nl = text.indexOf(QLatin1Char('\n'));
  const QString name = nl < 0 ? QStringLiteral("PGMNAM") : text.left(nl);
  const QString line = nl < 0 ? text : text.mid(nl + 1);
  assignmentValue(line, name);

  // Fields as a table row writes them: quoted, separated by one blank.
  // Fields that hold no quote, no white space at either end and are not
  // wrapped in '#' come back as they were.
  QStringList parts = line.split(QLatin1Char('|'));
  QStringList clean;
  for (QString p : parts) {
    p.remove(QLatin1Char('"'));
    p = p.trimmed();
    if (p.size() >= 2 && p.startsWith(QLatin1Char('#')) && p.endsWith(QLatin1Char('#'))) continue;
    clean << p;
  }
  QString row;
  for (const QString& p : std::as_const(clean))
    row += (row.isEmpty() ? QString() : QStringLiteral(" ")) + QLatin1Char('"') + p + QLatin1Char('"');
  splitQuoted(row, fields);
  if (!clean.isEmpty() && fields != clean)
    return QStringLiteral("quoted fields do not split back: ") + firstDifference(clean, fields);

  // An assignment among others gives its value back.
  if (!name.isEmpty() && !name.contains(QLatin1Char('=')) && !name.contains(QLatin1String("&&")) &&
      name == name.trimmed()) {
    QString value = clean.value(0);
    if (!value.contains(QLatin1Char('=')) && !value.contains(QLatin1String("&&")) && !value.isEmpty()) {
      const QString joined =
          QStringLiteral("X=1 && ") + name + QLatin1Char('=') + value + QStringLiteral(" && Y=2");
      const QString got = assignmentValue(joined, name);
      if (got != value && name != QLatin1String("X"))
        return QStringLiteral("assignment of %1 gave %2, not %3").arg(name, got, value);
    }
  }
  return QString();
}

QString tvxFrames(const QByteArray& data) {
  if (data.isEmpty()) return QString();
  // The first byte sets the reader's limit; the rest are pieces, each a
  // length byte and that many bytes (the last one what is left).
  const qint64 maxBytes = qint64(1) << (static_cast<unsigned char>(data.at(0)) % 20);
  QList<QByteArray> pieces;
  QByteArray stream;
  for (qsizetype at = 1; at < data.size();) {
    const qsizetype n = static_cast<unsigned char>(data.at(at));
    pieces.append(data.mid(at + 1, n));
    stream += pieces.last();
    at += 1 + n;
  }

  const t_frames read = readFrames(pieces, maxBytes);
  if (!read.fault.isEmpty()) return QStringLiteral("fed in pieces: ") + read.fault;
  // How the bytes arrive does not change what they mean.
  const t_frames whole = readFrames({stream}, maxBytes);
  if (!whole.fault.isEmpty()) return QStringLiteral("fed whole: ") + whole.fault;
  const QString same = samePayloads(read.payloads, whole.payloads);
  if (!same.isEmpty()) return QStringLiteral("in pieces and whole: ") + same;
  if (read.broken != whole.broken)
    return QStringLiteral("broken in pieces %1, whole %2").arg(int(read.broken)).arg(int(whole.broken));

  // The frames taken, encoded again, decode to the same payloads, whole
  // and byte by byte, and leave the reader waiting for more.
  QByteArray encoded;
  for (const QByteArray& p : read.payloads) {
    int rc = 0;
    const QByteArray frame = encodeFrame(p, &rc);
    if (frame.isEmpty() || rc != 0) return QStringLiteral("a payload does not encode: zlib error %1").arg(rc);
    encoded += frame;
  }
  for (const bool single : {false, true}) {
    const t_frames back = readFrames(single ? byteByByte(encoded) : QList<QByteArray>{encoded}, maxBytes);
    const QString how = single ? QStringLiteral("byte by byte") : QStringLiteral("whole");
    if (!back.fault.isEmpty()) return QStringLiteral("encoded again, ") + how + QStringLiteral(": ") + back.fault;
    if (back.broken) return QStringLiteral("encoded again, ") + how + QStringLiteral(": broken");
    const QString again = samePayloads(read.payloads, back.payloads);
    if (!again.isEmpty()) return QStringLiteral("encoded again, ") + how + QStringLiteral(": ") + again;
  }

  // A payload above the limit is refused as soon as it is inflated, not
  // kept until its terminator comes.
  for (const QByteArray& p : read.payloads) {
    if (p.isEmpty()) continue;
    const QByteArray frame = encodeFrame(p);
    const QByteArray open = frame.left(frame.size() - g_frameTerminator.size());
    for (const QByteArray& bytes : {open, frame}) {
      const t_frames small = readFrames({bytes}, p.size() - 1);
      if (!small.fault.isEmpty()) return QStringLiteral("above the limit: ") + small.fault;
      if (!small.broken || !small.payloads.isEmpty())
        return QStringLiteral("a payload of %1 bytes passed a limit of %2").arg(p.size()).arg(p.size() - 1);
    }
  }

  // A reset reader reads a new connection from its start.
  t_tvxFrameReader reader(maxBytes);
  reader.append(stream);
  QByteArray payload;
  while (reader.next(&payload) == t_tvxFrameReader::Frame) {
  }
  reader.reset();
  if (reader.isBroken()) return QStringLiteral("broken after a reset");
  reader.append(encodeFrame(QByteArrayLiteral("Y")));
  if (reader.next(&payload) != t_tvxFrameReader::Frame || payload != "Y")
    return QStringLiteral("a reset reader does not read a new frame");
  return QString();
}

namespace {

QString describe(const t_urlInfo& e) {
  return quoted(e.name) + QLatin1Char(' ') + QString::number(e.permissions) +
         (e.isDir ? QStringLiteral(" d") : QStringLiteral(" f"));
}

QString entriesDiffer(const QList<t_urlInfo>& a, const QList<t_urlInfo>& b) {
  for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
    const QString x = i < a.size() ? describe(a.at(i)) : QStringLiteral("nothing");
    const QString y = i < b.size() ? describe(b.at(i)) : QStringLiteral("nothing");
    if (x != y) return QStringLiteral("entry %1: %2 against %3").arg(i).arg(x, y);
  }
  return QString();
}

}  // namespace

QString remoteListing(const QByteArray& data) {
  const QList<t_urlInfo> entries = tvx::parseListing(data);
  QByteArray written;
  for (const t_urlInfo& e : entries) {
    if (e.name.isEmpty()) return QStringLiteral("an entry without a name");
    for (const QChar c : e.name) {
      if (c == QLatin1Char(' ') || c == QLatin1Char('\n'))
        return QStringLiteral("a blank or a line end in the name ") + quoted(e.name);
    }
    if (e.isFile == e.isDir) return QStringLiteral("neither or both a file and a directory: ") + describe(e);
    written += e.name.toLatin1() + ' ' + QByteArray::number(e.permissions) + (e.isDir ? " d\n" : " f\n");
  }
  const QString back = entriesDiffer(entries, tvx::parseListing(written));
  if (!back.isEmpty()) return QStringLiteral("written entries read back otherwise: ") + back;

  // What the reply check takes as a listing is read as it saw it.
  if (!tvx::fitsShape(data, t_tvxOperation::Listing)) return QString();
  QList<t_urlInfo> seen;
  for (const QByteArray& line : data.split('\n')) {
    const QByteArray l = line.trimmed();
    if (l.isEmpty() || l == "Y" || l == "N" || l == g_serverGreeting.toLatin1()) continue;
    const QList<QByteArray> fields = l.simplified().split(' ');
    t_urlInfo e;
    e.name = QString::fromLatin1(fields.at(0));
    e.permissions = fields.at(1).toInt();
    e.isDir = fields.at(2) == "d";
    e.isFile = !e.isDir;
    seen.append(e);
  }
  const QString differ = entriesDiffer(entries, seen);
  if (!differ.isEmpty()) return QStringLiteral("a listing read otherwise than checked: ") + differ;
  return QString();
}

namespace {

// The request the environment answers, never sent: slotData takes the
// answer to it only.
t_tvxOperation* environmentRequest(bool other) {
  static tvx server(QStringLiteral("127.0.0.1"), 1);
  static const std::unique_ptr<t_tvxOperation> request = server.get(QStringLiteral("?ENVIRONMENT A"));
  static const std::unique_ptr<t_tvxOperation> another = server.get(QStringLiteral("?ENVIRONMENT B"));
  return other ? another.get() : request.get();
}

QHash<QString, QString> environmentOf(const QByteArray& data, bool toAnother = false) {
  g_initmenu.serverEnvironment.reset();
  g_initmenu.environmentOperation = environmentRequest(false);
  g_initmenu.slotData(data, environmentRequest(toAnother));
  g_initmenu.environmentOperation = nullptr;
  QHash<QString, QString> env;
  if (g_initmenu.serverEnvironment) env = *g_initmenu.serverEnvironment;
  g_initmenu.serverEnvironment.reset();
  return env;
}

QString environmentsDiffer(const QHash<QString, QString>& a, const QHash<QString, QString>& b) {
  for (auto it = a.cbegin(); it != a.cend(); ++it) {
    if (!b.contains(it.key())) return quoted(it.key()) + QStringLiteral(" is missing");
    if (b.value(it.key()) != it.value())
      return quoted(it.key()) + QStringLiteral(" is ") + quoted(b.value(it.key())) + QStringLiteral(", not ") +
             quoted(it.value());
  }
  for (auto it = b.cbegin(); it != b.cend(); ++it) {
    if (!a.contains(it.key())) return quoted(it.key()) + QStringLiteral(" is more");
  }
  return QString();
}

}  // namespace

QString serverEnvironment(const QByteArray& data) {
  setUp();
  const QHash<QString, QString> env = environmentOf(data);
  QByteArray written;
  for (auto it = env.cbegin(); it != env.cend(); ++it) {
    if (it.key().isEmpty()) return QStringLiteral("a name that is empty");
    for (const QString& text : {it.key(), it.value()}) {
      if (text.contains(QLatin1Char('\n')) || text.contains(QChar(0)))
        return QStringLiteral("a line end or a NUL in ") + quoted(text);
    }
    written += it.key().toLatin1() + " = " + it.value().toLatin1() + '\n';
  }
  QString differ = environmentsDiffer(env, environmentOf(written));
  if (!differ.isEmpty()) return QStringLiteral("the written environment reads back otherwise: ") + differ;
  differ = environmentsDiffer(env, environmentOf(data + QByteArray(1, '\0') + "X = after\n"));
  if (!differ.isEmpty()) return QStringLiteral("what follows a NUL counts: ") + differ;
  if (!environmentOf(data, true).isEmpty()) return QStringLiteral("the answer to another request was taken");
  return QString();
}

}  // namespace fuzzcheck
