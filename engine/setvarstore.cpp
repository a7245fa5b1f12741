#include "engine/setvarstore.h"

#include <QHash>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <QTimer>

#include "core/initmenu.h"
#include "core/utils.h"
#include "engine/vxmlog.h"

namespace {

// The bytes of names and values a session's SETVAR table holds, kept as
// pairs are stored: a pair must not cost a walk of the whole table. The
// count holds a share of the table it counted; a table changed elsewhere
// (cleared, filled by hand) no longer shares it and is counted again.
struct t_setvarBudget {
  QMap<QString, QString> table;
  qsizetype bytes = 0;
  // Bytes of the pairs refused so far: they cost the session as stored
  // ones do, or a client could send them without end.
  qsizetype refused = 0;
};

// The session's table, handed to its budget for the stores of one line
// (sole owner, so an insert copies nothing) and back when the line is done.
class t_setvarStore {
 public:
  explicit t_setvarStore(const QString& session) : m_live(g_initmenu.setvarTable[session]) {
    static QHash<QString, t_setvarBudget> budgets;
    t_setvarBudget& b = budgets[session];
    if (!m_live.isSharedWith(b.table)) {
      b.table = m_live;
      b.bytes = 0;
      b.refused = 0;
      for (auto it = b.table.cbegin(); it != b.table.cend(); ++it)
        b.bytes += it.key().size() + it.value().size();
    }
    m_live = QMap<QString, QString>();
    // Data of its own even while empty: an empty table made anew elsewhere
    // shares nothing with it.
    b.table.detach();
    m_budget = &b;
  }
  ~t_setvarStore() { m_live = m_budget->table; }
  t_setvarStore(const t_setvarStore&) = delete;
  t_setvarStore& operator=(const t_setvarStore&) = delete;

  QMap<QString, QString>& table() { return m_budget->table; }
  qsizetype& bytes() { return m_budget->bytes; }
  qsizetype& refused() { return m_budget->refused; }

 private:
  QMap<QString, QString>& m_live;
  t_setvarBudget* m_budget = nullptr;
};

QString tooLarge(qsizetype total, qsizetype maxSessionBytes) {
  return QString::asprintf(
      "SETVAR values of the session too large: %lld bytes (at most %lld); "
      "script failed",
      qint64(total), qint64(maxSessionBytes));
}

}  // namespace

namespace setvarstore {

t_outcome store(const QString& session, const QString& row, qsizetype maxValueBytes,
                qsizetype maxSessionBytes) {
  // A name becomes a menu variable of the session's later texts: only
  // letters, digits and underscores, or "{" and the like would rewrite them.
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]+$"));
  QStringList f;
  splitQuoted(row, f);
  t_outcome out;
  t_setvarStore store(session);
  QMap<QString, QString>& table = store.table();
  for (qsizetype k = 0; k + 1 < f.size(); k += 2) {
    const QString& name = f.at(k);
    const QString& value = f.at(k + 1);
    if (name.isEmpty() || !plainName.match(name).hasMatch()) {
      const qsizetype cost = name.size() + value.size();
      const qsizetype total = store.bytes() + store.refused() + cost;
      if (total > maxSessionBytes) {
        out.failure = tooLarge(total, maxSessionBytes);
        return out;
      }
      store.refused() += cost;
      if (!name.isEmpty()) out.refusedNames.append(name);
      continue;
    }
    if (value.size() > maxValueBytes) {
      out.failure =
          QString::asprintf("SETVAR value of %s too long: %lld bytes (at most %lld); script failed",
                            qPrintable(name), qint64(value.size()), qint64(maxValueBytes));
      return out;
    }
    const QString key =
        name.size() == 1 ? QLatin1Char('$') + name : QStringLiteral("$(") + name + QLatin1Char(')');
    // The session's bytes with this value in place of the one it replaces.
    const auto old = table.constFind(key);
    const qsizetype replaced = old == table.cend() ? 0 : key.size() + old.value().size();
    const qsizetype total = store.bytes() + store.refused() - replaced + key.size() + value.size();
    if (total > maxSessionBytes) {
      out.failure = tooLarge(total, maxSessionBytes);
      return out;
    }
    table.insert(key, value);
    store.bytes() = total - store.refused();
  }
  return out;
}

}  // namespace setvarstore

t_setvarRefusals::t_setvarRefusals(QObject* timerParent, t_writer write)
    : m_timerParent(timerParent), m_write(std::move(write)) {}

void t_setvarRefusals::refused(const QString& name, int perMinute) {
  const QDateTime now = t_vxmlog::now();
  if (!m_start.isValid() || m_start.secsTo(now) >= 60 || now < m_start) {
    reportLeftOut();
    m_start = now;
    m_written = 0;
  }
  if (m_written >= perMinute) {
    if (++m_leftOut == 1) {
      if (!m_end) {
        m_end = new QTimer(m_timerParent);
        m_end->setSingleShot(true);
        QObject::connect(m_end, &QTimer::timeout, m_timerParent, [this] { reportLeftOut(); });
      }
      m_end->start(int(qBound(qint64(0), now.msecsTo(m_start.addSecs(60)), qint64(60000))));
    }
    return;
  }
  ++m_written;
  // A long name is shown cut, with its length.
  static constexpr qsizetype kShownName = 100;
  const QString shown = name.size() <= kShownName
                            ? name
                            : name.left(kShownName) + QStringLiteral("... (") +
                                  QLocale(QLocale::English).toString(qint64(name.size())) +
                                  QStringLiteral(" bytes)");
  m_write(QStringLiteral("SETVAR name refused (letters, digits and _ only): ") + shown);
}

void t_setvarRefusals::reportLeftOut() {
  if (m_end) m_end->stop();
  const int n = m_leftOut;
  if (n == 0) return;
  m_leftOut = 0;
  m_write(QString::asprintf("%d more SETVAR names refused in the last minute", n));
}
