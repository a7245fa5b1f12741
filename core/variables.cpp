// Menu variables inside values: time variables of the current session with
// offsets, per-session, server and user variables, short date variables and
// environment variables.

#include <QRegularExpression>
#include <set>

#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/mjd.h"
#include "core/runcommand.h"
#include "core/session.h"
#include "core/utils.h"

namespace {

// Time-variable names in priority order, with the width of their value
// (the width of the token with a one-digit offset).
struct t_timeToken {
  const char* name;
  int width;
};
const t_timeToken kTimeTokens[] = {{"YMD_STR", 10}, {"YSS", 6}, {"YD", 5}, {"WD", 5}, {"JD", 5},
                                   {"M", 4},        {"W", 4},   {"Y", 4},  {"S", 4},  {"", 3}};
const int kTimeTokenCount = int(sizeof(kTimeTokens) / sizeof(kTimeTokens[0]));

QString tokenValue(int which, const t_session& s) {
  switch (which) {
    case 0: return s.yearString4() + QLatin1Char(' ') + s.monthString() + QLatin1Char(' ') + s.dayString();
    case 1: return s.yearString2() + s.doyString() + s.sessionChar();
    case 2: return s.yearString2() + s.doyString();
    case 3: return s.gpsWeekString() + s.weekDayString();
    case 4: return s.mjdString();
    case 5: return s.yearString2() + s.monthString();
    case 6: return s.gpsWeekString();
    case 7: return s.yearString4();
    case 8: return s.doyString() + s.sessionChar();
    default: return s.doyString();
  }
}

// "$NAME" + sign + (digit | "-" | "("), one pattern per name.
const QRegularExpression& tokenPattern(int which, bool parenthesised) {
  static QRegularExpression patterns[2][kTimeTokenCount];
  QRegularExpression& re = patterns[parenthesised ? 1 : 0][which];
  if (re.pattern().isEmpty()) {
    re.setPattern(QStringLiteral("\\$") + QLatin1String(kTimeTokens[which].name) +
                  (parenthesised ? QStringLiteral("[+-]\\(") : QStringLiteral("[+-][\\d-]")));
  }
  return re;
}

// A time token found in a text: which name, where it starts and how long
// it is, and its own offset.
struct t_tokenMatch {
  int which = 0;
  qsizetype start = 0;
  qsizetype length = 0;
  int offset = 0;
};

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Whether a time token begins at `at` (a "$"): the names in priority order,
// the first that is followed by what the token needs wins. With `range`
// that is "+-"; otherwise its own offset: a sign and a digit, or a sign and
// a number in parentheses. Every value of every keyword passes here, so
// it is a scan of the text instead of a regular expression.
bool timeTokenAt(QStringView text, qsizetype at, bool range, t_tokenMatch& m) {
  const qsizetype n = text.size();
  for (int k = 0; k < kTimeTokenCount; ++k) {
    const QLatin1String name(kTimeTokens[k].name);
    qsizetype p = at + 1;
    if (!text.mid(p).startsWith(name)) continue;
    p += name.size();
    if (range) {
      if (p + 1 < n && text.at(p) == QLatin1Char('+') && text.at(p + 1) == QLatin1Char('-')) {
        m = t_tokenMatch{k, at, p + 2 - at, 0};
        return true;
      }
      continue;
    }
    if (p >= n || (text.at(p) != QLatin1Char('+') && text.at(p) != QLatin1Char('-'))) continue;
    const bool negative = text.at(p) == QLatin1Char('-');
    ++p;
    if (p < n && isAsciiDigit(text.at(p))) {
      const int offset = text.at(p).unicode() - u'0';
      m = t_tokenMatch{k, at, p + 1 - at, negative ? -offset : offset};
      return true;
    }
    if (p < n && text.at(p) == QLatin1Char('(')) {
      qsizetype q = p + 1;
      while (q < n && isAsciiDigit(text.at(q))) ++q;
      if (q > p + 1 && q < n && text.at(q) == QLatin1Char(')')) {
        // A number too long for an int counts as 0, as toInt gives it.
        const int offset = text.mid(p + 1, q - p - 1).toInt();
        m = t_tokenMatch{k, at, q + 1 - at, negative ? -offset : offset};
        return true;
      }
    }
  }
  return false;
}

// The first time token at or after `from`.
bool findTimeToken(QStringView text, qsizetype from, bool range, t_tokenMatch& m) {
  for (qsizetype at = text.indexOf(QLatin1Char('$'), from); at >= 0; at = text.indexOf(QLatin1Char('$'), at + 1)) {
    if (timeTokenAt(text, at, range, m)) return true;
  }
  return false;
}

// A per-session key as SETVAR stores it: "$" and one character, or "$("
// a name without ")" and ")". Where such a key occurs in a text, a "$"
// begins it, so the text's tokens find it by lookup.
bool isTokenKey(const QString& key) {
  if (key.size() == 2) return key.at(0) == QLatin1Char('$');
  return key.size() >= 3 && key.startsWith(QLatin1String("$(")) && key.indexOf(QLatin1Char(')'), 2) == key.size() - 1;
}

// The keys of the table the text's "$" tokens name; with `after`, only
// those that come after it.
void addTableTokens(const QString& text, const QMap<QString, QString>& table, const QString* after,
                    std::set<QString>& out) {
  auto take = [&](const QString& token) {
    if ((!after || *after < token) && table.contains(token)) out.insert(token);
  };
  for (qsizetype at = text.indexOf(QLatin1Char('$')); at >= 0 && at + 1 < text.size();
       at = text.indexOf(QLatin1Char('$'), at + 1)) {
    take(text.mid(at, 2));
    if (text.at(at + 1) != QLatin1Char('(')) continue;
    const qsizetype close = text.indexOf(QLatin1Char(')'), at + 2);
    if (close > 0) take(text.mid(at, close - at + 1));
  }
}

}  // namespace

// The session of the configuration's date moved by an offset, as the time
// variables see it. The session character is a copy: a session that is not
// found sets the configuration's own, and the row added here is for the
// character asked for.
static t_session sessionAt(double mjd, const QString sessionChar, int offset) {
  t_mjd date(mjd);
  int year = 0;
  double doy = 0;
  date.yearDoy(year, doy);
  t_session session(QString::asprintf("%4.4d", year),
                    QString::asprintf("%3.3d", int(doy)) + sessionChar, offset);
  if (!session.found) {
    g_initmenu.sessionIds.append(QStringLiteral("???") + sessionChar);
    g_initmenu.sessionStarts.append(QString());
  }
  return session;
}

bool t_initmenu::replaceTimeVariable(double mjd, const QString& sessionChar_, QString& text,
                                     int offset, int extraWidth) {
  for (int i = 0; i < kTimeTokenCount; ++i) {
    const QRegularExpressionMatch m = tokenPattern(i, extraWidth > 0).match(text);
    if (!m.hasMatch()) continue;
    const t_session session = sessionAt(mjd, sessionChar_, offset);
    text.replace(m.capturedStart(), kTimeTokens[i].width + extraWidth,
                 tokenValue(i, session).trimmed());
    return true;
  }
  return false;
}

void t_initmenu::replaceTimeVariables(QString& text) {
  // Each token is replaced with its own offset, in text order.
  qsizetype from = 0;
  t_tokenMatch m;
  while (findTimeToken(text, from, false, m)) {
    const t_session session = sessionAt(modJulDate, sessionChar, m.offset);
    const QString value = tokenValue(m.which, session).trimmed();
    text.replace(m.start, m.length, value);
    from = m.start + value.size();
  }
}

void t_initmenu::replaceVariable(QString& text, const QString& token, const QString& value) {
  if (token.isEmpty()) return;
  // Resolution goes on behind the inserted value, so a value holding its
  // own token cannot make this loop for ever.
  qsizetype at = text.indexOf(token);
  while (at >= 0) {
    text.replace(at, token.size(), value);
    at = text.indexOf(token, at + value.size());
  }
}

// The per-session variables of a text, each put in by `replace`.
template <typename Replace>
static void replaceSessionVariables(QString& text, const QMap<QString, QString>& table, Replace&& replace) {
  // Key by key in the table's order, each replacement seeing the ones
  // before it, as a walk of the whole table would; but only the keys the
  // text holds are visited, so a session's thousands of SETVAR names do not
  // cost every text a walk. The keys SETVAR makes of long names, "$(" name
  // ")", lie between "$(" and "$)" and are found through the text's tokens
  // (only that form is looked for there); the few others (one-character names, names used literally) are walked.
  if (table.isEmpty()) return;
  QList<QMap<QString, QString>::const_iterator> others;
  const auto parenFrom = table.lowerBound(QStringLiteral("$("));
  const auto parenTo = table.lowerBound(QStringLiteral("$)"));
  for (auto it = table.cbegin(); it != parenFrom; ++it) others.append(it);
  for (auto it = parenTo; it != table.cend(); ++it) others.append(it);
  std::set<QString> tokens;
  if (text.contains(QLatin1Char('$'))) addTableTokens(text, table, nullptr, tokens);
  qsizetype nextOther = 0;
  QString last;
  bool started = false;
  for (;;) {
    while (nextOther < others.size() && isTokenKey(others.at(nextOther).key())) ++nextOther;
    const auto token = started ? tokens.upper_bound(last) : tokens.begin();
    const bool haveToken = token != tokens.end();
    const bool haveOther = nextOther < others.size();
    if (!haveToken && !haveOther) break;
    if (haveOther && (!haveToken || others.at(nextOther).key() < *token)) {
      last = others.at(nextOther).key();
      replace(text, last, others.at(nextOther).value());
      ++nextOther;
    } else {
      last = *token;
      replace(text, last, table.value(last));
      // What the value brought in may name a later key.
      addTableTokens(text, table, &last, tokens);
    }
    started = true;
  }
}

void t_initmenu::resolveVariables(QString& text) {
  // Per-session names are used literally and need no '$'; every other
  // variable does. The session text (a date conversion) is built only when
  // some session has variables.
  const bool hasDollar = text.contains(QLatin1Char('$'));
  if (!hasDollar && setvarTable.isEmpty()) return;
  static const QMap<QString, QString> none;
  const QMap<QString, QString>& perSession =
      setvarTable.isEmpty() ? none : sessionVariables(currentSessionText());
  if (!hasDollar && perSession.isEmpty()) return;

  replaceTimeVariables(text);

  replaceSessionVariables(text, perSession, [this](QString& t, const QString& token, const QString& value) {
    replaceVariable(t, token, value);
  });

  if (text.contains(QLatin1Char('$'))) {
    const QString server = keyValue(QStringLiteral("SERVER_VARIABLES"));
    if (!server.isEmpty()) {
      QStringList fields;
      splitQuoted(server, fields);
      for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        const QString& n = fields.at(i);
        if (n.isEmpty()) continue;
        const QString token = n.size() == 1 ? QLatin1Char('$') + n : QStringLiteral("$(") + n + QLatin1Char(')');
        replaceVariable(text, token, fields.at(i + 1));
      }
    }
  }

  if (text.contains(QLatin1Char('$'))) {
    if (t_keyword* user = findKeyword(QStringLiteral("USERVAR"))) {
      // Rows are split as every table row is: quoted fields, name first.
      // Counting quote characters instead fails on rows a table field
      // wrapped in one more pair of quotes.
      QStringList fields;
      for (const QString& row : std::as_const(user->values)) {
        splitQuoted(row, fields);
        const QString n = fields.value(0);
        if (n.isEmpty()) continue;
        const QString token = n.size() == 1 ? QLatin1Char('$') + n : QStringLiteral("$(") + n + QLatin1Char(')');
        if (text.contains(token)) replaceVariable(text, token, fields.value(1));
      }
    }
  }

  replaceTimeVariables(text);

  if (!text.contains(QLatin1Char('$'))) return;
  int year = 0, month = 0;
  double day = 0;
  t_mjd(modJulDate).ymd(year, month, day);
  replaceVariable(text, QStringLiteral("$Y"), QString::asprintf("%2.2d", year % 100));
  if (text.contains(QLatin1String("$J"))) replaceVariable(text, QStringLiteral("$J"), keyValue(QStringLiteral("JOB_ID")));
  replaceVariable(text, QStringLiteral("$M"), QString::asprintf("%2.2d", month));
  replaceVariable(text, QStringLiteral("$D"), QString::asprintf("%2.2d", int(day)));
}

void t_initmenu::resolveToList(const QString& value, QStringList& out, bool resolve) {
  QString v = value.trimmed();
  v.replace(QLatin1String("~~"), QLatin1String("+-"));
  // An empty list is made without storage, and a single value that the
  // list holds already leaves it as it is: evaluations resolve every
  // keyword, and most resolve to the value they have.
  if (v.isEmpty()) {
    out = QStringList();
    return;
  }
  if (!resolve || !v.contains(QLatin1String("+-"))) {
    if (resolve) resolveVariables(v);
    if (out.size() == 1 && out.at(0) == v) return;
    out = QStringList();
    out.append(v);
    return;
  }
  out = QStringList();
  {
    const int lo = keyValue(QStringLiteral("VAR_MINUS")).toInt();
    const int hi = keyValue(QStringLiteral("VAR_PLUS")).toInt();
    // Counted wide: a range ending at the end of the int range must end.
    for (qint64 wide = lo; wide <= hi; ++wide) {
      const int offset = int(wide);
      QString copy = v;
      // Every range token of the value takes this offset.
      t_tokenMatch m;
      while (findTimeToken(copy, 0, true, m)) {
        const t_session session = sessionAt(modJulDate, sessionChar, offset);
        copy.replace(m.start, m.length, tokenValue(m.which, session).trimmed());
      }
      out.append(copy);
    }
  }
  for (QString& e : out) resolveVariables(e);
  for (qsizetype i = out.size() - 1; i > 0; --i) {
    if (out.at(i) == out.at(i - 1)) out.removeAt(i);
  }
}

QString t_initmenu::currentSessionText() const {
  t_mjd date(modJulDate);
  int year = 0;
  double doy = 0;
  date.yearDoy(year, doy);
  return QString::asprintf("%3.3d", int(doy)) + sessionChar;
}

namespace {

// The expansion, with each value put in as put() makes it.
QString expandWith(const QString& text, int* report, QString (*put)(const QString&)) {
  if (report) *report = 0;
  QString out = text;
  qsizetype pos = out.indexOf(QLatin1Char('$'));
  while (pos >= 0) {
    QString name;
    qsizetype tokenLength;
    if (pos + 1 < out.size() && out.at(pos + 1) == QLatin1Char('{')) {
      const qsizetype close = out.indexOf(QLatin1Char('}'), pos + 2);
      if (close < 0) {
        showMessage(QStringLiteral("Mismatched Parentheses in\n") + text);
        return out;
      }
      name = out.mid(pos + 2, close - pos - 2);
      tokenLength = close - pos + 1;
    } else {
      name = out.mid(pos + 1, 1);
      tokenLength = 1 + name.size();
    }
    const QString value = put(g_initmenu.environment(name));
    if (!value.isEmpty()) {
      out.replace(pos, tokenLength, value);
      pos = out.indexOf(QLatin1Char('$'), pos + value.size());
    } else {
      if (report)
        *report = 1;
      else
        showMessage(QStringLiteral("System Variable not Defined:\n$") + name);
      pos = out.indexOf(QLatin1Char('$'), pos + tokenLength);
    }
  }
  return out;
}

QString asItIs(const QString& value) { return value; }

QString asShellWord(const QString& value) { return value.isEmpty() ? value : shellWord(value); }

}  // namespace

QString expandSystemVariables(const QString& text, int* report) {
  return expandWith(text, report, &asItIs);
}

QString expandSystemVariablesForShell(const QString& text) {
  return expandWith(text, nullptr, &asShellWord);
}
