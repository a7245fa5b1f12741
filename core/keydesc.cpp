#include "core/keydesc.h"

#include <QVarLengthArray>
#include <algorithm>
#include <iterator>
#include <limits>

#include "core/message.h"
#include "core/utils.h"

namespace {

// The key is compared as the pattern it always was: unescaped, so a "." in
// "check_type.2" stands for any character. Keys hold nothing else special.
bool keyStartsItem(const QString& key, QStringView item) {
  const qsizetype n = key.size();
  if (item.size() <= n) return false;
  for (qsizetype i = 0; i < n; ++i) {
    if (key.at(i) != QLatin1Char('.') && key.at(i) != item.at(i)) return false;
  }
  qsizetype i = n;
  while (i < item.size() && item.at(i).isSpace()) ++i;
  return i < item.size() && item.at(i) == QLatin1Char('=');
}

}  // namespace

namespace {

// As views with their lengths: every item of every descriptor is compared
// with them.
constexpr QStringView kKnownNames[] = {u"widget",   u"path",          u"pointer",        u"ext",
                                       u"action",   u"activeif",      u"updateifsave",   u"menuaux",
                                       u"keepvariables", u"maxfiles", u"menuauxkeys", u"updateifchanged",
                                       u"updateifactive"};

// The one known key a key of this length and first letter can be, -1 for
// none: an item's key is compared with that one alone.
constexpr int knownCandidate(QStringView key) {
  switch (key.size()) {
    case 3:
      return 3;  // ext
    case 4:
      return 1;  // path
    case 6:
      return key.front() == u'w' ? 0 : 4;  // widget, action
    case 7:
      return key.front() == u'p' ? 2 : 7;  // pointer, menuaux
    case 8:
      return key.front() == u'a' ? 5 : 9;  // activeif, maxfiles
    case 11:
      return 10;  // menuauxkeys
    case 12:
      return 6;  // updateifsave
    case 13:
      return 8;  // keepvariables
    case 14:
      return 12;  // updateifactive
    case 15:
      return 11;  // updateifchanged
    default:
      return -1;
  }
}

constexpr bool candidatesMatchNames() {
  for (int k = 0; k < int(std::size(kKnownNames)); ++k) {
    if (knownCandidate(kKnownNames[k]) != k) return false;
  }
  return true;
}
static_assert(candidatesMatchNames(), "a known key that knownCandidate does not give");

}  // namespace

t_keydesc::t_keydesc(const t_keydesc& other) : m_text(other.m_text), m_entries(other.m_entries) {
  std::copy(std::begin(other.m_known), std::end(other.m_known), std::begin(m_known));
}

t_keydesc& t_keydesc::operator=(const t_keydesc& other) {
  if (this == &other) return *this;
  m_text = other.m_text;
  m_entries = other.m_entries;
  std::copy(std::begin(other.m_known), std::end(other.m_known), std::begin(m_known));
  m_made.reset();
  return *this;
}

t_keydesc::~t_keydesc() = default;

const QStringList& t_keydesc::items() const {
  t_made& m = made();
  if (!m.listMade) {
    m.list.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i) m.list.append(itemAt(i).toString());
    m.listMade = true;
  }
  return m.list;
}

void t_keydesc::setItems(const QStringList& items) {
  truncateItems(0);
  qsizetype size = 0;
  for (const QString& item : items) size += item.size();
  m_text.reserve(size);
  m_entries.reserve(items.size());
  for (const QString& item : items) appendItem(item);
}

void t_keydesc::pushEntry(qsizetype start) {
  if (m_text.size() > kMaxText) {
    m_text.truncate(start);
    return;
  }
  t_entry e;
  e.start = qint32(start);
  e.length = qint32(m_text.size() - start);
  m_entries.append(e);
  indexEntry(m_entries.size() - 1);
  itemsChanged();
}

void t_keydesc::appendItem(QStringView item) {
  const qsizetype start = m_text.size();
  m_text += item;
  pushEntry(start);
}

void t_keydesc::appendItem(QLatin1String key, QStringView value) {
  const qsizetype start = m_text.size();
  m_text += key;
  m_text += QLatin1String(" = ");
  m_text += value;
  pushEntry(start);
}

void t_keydesc::appendItemBlankingMarks(QStringView item) {
  const qsizetype start = m_text.size();
  m_text += item;
  QChar* at = m_text.data() + start;
  for (qsizetype i = 0; i < item.size(); ++i) {
    if (at[i] == QLatin1Char('#')) at[i] = QLatin1Char(' ');
  }
  pushEntry(start);
}

void t_keydesc::indexEntry(qsizetype i) {
  static_assert(sizeof(kKnownNames) / sizeof(kKnownNames[0]) == kKnownCount);
  t_entry& e = m_entries[i];
  e.keyLength = -1;
  e.valueStart = 0;
  // Items are short: a walk over the characters does what a search and a
  // trim would, without their calls.
  const QChar* const item = m_text.constData() + e.start;
  const qsizetype n = e.length;
  qsizetype eq = 0;
  while (eq < n && item[eq] != QLatin1Char('=')) ++eq;
  if (eq == n) return;
  qsizetype keyLength = eq;
  while (keyLength > 0 && item[keyLength - 1].isSpace()) --keyLength;
  e.keyLength = qint32(keyLength);
  qsizetype value = eq + 1;
  while (value < n && item[value].isSpace()) ++value;
  // An empty value lies right after the "=".
  e.valueStart = qint32(value == n ? eq + 1 : value);
  if (keyLength == 0) return;
  const QStringView itemKey(item, keyLength);
  const int k = knownCandidate(itemKey);
  if (k >= 0 && m_known[k] == kNotKnown && itemKey == kKnownNames[k])
    m_known[k] = i <= std::numeric_limits<qint8>::max() ? qint8(i) : kFarItem;
}

void t_keydesc::reindex() {
  for (qint8& k : m_known) k = kNotKnown;
  if (m_made) m_made->words.clear();
  for (qsizetype i = 0; i < m_entries.size(); ++i) indexEntry(i);
  itemsChanged();
}

void t_keydesc::truncateItems(qsizetype first) {
  if (first >= m_entries.size()) return;
  m_text.truncate(m_entries.at(first).start);
  m_entries.resize(first);
  reindex();
}

QString t_keydesc::entryValue(qsizetype i) const {
  const QStringView item = itemAt(i);
  const qsizetype from = m_entries.at(i).valueStart;
  qsizetype to = item.size();
  while (to > from && item.at(to - 1).isSpace()) --to;
  return sharedPart(m_text, item.mid(from, to - from));
}

QStringList t_keydesc::entryWords(qsizetype i) const {
  for (const auto& w : std::as_const(made().words)) {
    if (w.first == i) return w.second;
  }
  const QStringList words = splitWords(entryValue(i));
  made().words.append(qMakePair(i, words));
  return words;
}

QString t_keydesc::known(t_known key) const {
  const qsizetype i = m_known[key] == kFarItem ? find(kKnownNames[key]) : m_known[key];
  return i < 0 ? QString() : entryValue(i);
}

QStringList t_keydesc::knownWords(t_known key) const {
  const qsizetype i = m_known[key] == kFarItem ? find(kKnownNames[key]) : m_known[key];
  return i < 0 ? QStringList() : entryWords(i);
}

qsizetype t_keydesc::find(QStringView key) const {
  // Such a key starts an item exactly when it is the item's whole key.
  const qsizetype n = key.size();
  for (qsizetype i = 0; i < m_entries.size(); ++i) {
    if (m_entries.at(i).keyLength == n && itemAt(i).startsWith(key)) return i;
  }
  return -1;
}

QString t_keydesc::scanValue(const QString& key) const {
  for (qsizetype i = 0; i < m_entries.size(); ++i) {
    const QStringView item = itemAt(i);
    if (keyStartsItem(key, item))
      return item.mid(item.indexOf(QLatin1Char('=')) + 1).trimmed().toString();
  }
  return QString();
}

namespace {

// Every key the program asks for; anything else is matched as the pattern
// it is, by the scan.
bool plainKey(const QString& key) {
  if (key.isEmpty()) return false;
  for (QChar c : key) {
    if (c == QLatin1Char('.') || c == QLatin1Char('=') || c.isSpace()) return false;
  }
  return true;
}

}  // namespace

QString t_keydesc::value(const QString& key, int column) const {
  if (column != 0) return scanValue(key + QLatin1Char('.') + QString::number(column));
  if (!plainKey(key)) return scanValue(key);
  const qsizetype i = find(key);
  return i < 0 ? QString() : entryValue(i);
}

int t_keydesc::maxfiles() const {
  const QString v = known(kMaxfiles);
  return v.isEmpty() ? 9999 : v.toInt();
}

int t_keydesc::checkStrlen(int column) const {
  const QString v = value(QStringLiteral("check_strlen"), column);
  return v.isEmpty() ? 0 : v.toInt();
}

bool t_keydesc::checkMin(int column, double& out) const {
  const QString v = value(QStringLiteral("check_min"), column);
  out = v.isEmpty() ? 0.0 : v.toDouble();
  return !v.isEmpty();
}

bool t_keydesc::checkMax(int column, double& out) const {
  const QString v = value(QStringLiteral("check_max"), column);
  out = v.isEmpty() ? 0.0 : v.toDouble();
  return !v.isEmpty();
}

int t_keydesc::range(int position) const {
  const QStringList fields = splitWords(value(QStringLiteral("range")));
  if (position >= 0 && position < fields.size()) return fields.at(position).toInt();
  return 1;
}

QStringList t_keydesc::words(const QString& key) const {
  if (!plainKey(key)) return splitWords(value(key));
  const qsizetype i = find(key);
  return i < 0 ? QStringList() : entryWords(i);
}

QStringList t_keydesc::cards() const {
  QStringList fields;
  splitRow(value(QStringLiteral("cards")), fields);
  return fields;
}

namespace {

// Hands every item of one "##" line to `take`, its "#" and blanks at the
// ends left off: the parts between ";", those of length zero dropped (a
// part of blanks only stays, as an empty item).
template <typename F>
void forEachItemOfLine(QStringView line, F&& take) {
  auto blank = [](QChar c) { return c == QLatin1Char('#') || c.isSpace(); };
  const qsizetype n = line.size();
  qsizetype start = 0;
  while (start <= n) {
    qsizetype end = line.indexOf(QLatin1Char(';'), start);
    if (end < 0) end = n;
    if (end > start) {
      qsizetype from = start, to = end;
      while (from < to && blank(line.at(from))) ++from;
      while (to > from && blank(line.at(to - 1))) --to;
      take(line.mid(from, to - from));
    }
    start = end + 1;
  }
}

}  // namespace

void t_keydesc::addLines(const QStringList& lines) {
  // Parts are cut out directly into the one text, without the copies of a
  // replace and a split.
  qsizetype size = 0;
  qsizetype parts = 0;
  for (const QString& line : lines) {
    size += line.size();
    parts += line.count(QLatin1Char(';')) + 1;
  }
  m_text.reserve(m_text.size() + size);
  m_entries.reserve(m_entries.size() + parts);
  const qsizetype first = m_entries.size();
  for (const QString& line : lines)
    forEachItemOfLine(line, [this](QStringView item) { appendItemBlankingMarks(item); });
  trimItemsBefore(first);
}

void t_keydesc::addLineBlock(const QString& lines) {
  if (!m_entries.isEmpty() || lines.size() > kMaxText) {
    addLines(lines.split(QLatin1Char('\n')));
    return;
  }
  // Every line of a file's descriptors passes here: the items stay where
  // they stand in the text, which is copied only when an item holds a "#"
  // inside it, to be blanked. The items are gathered first, so that the
  // list takes its storage once, at its size.
  m_text = lines;
  const QStringView all(lines);
  auto blank = [](QChar c) { return c == QLatin1Char('#') || c.isSpace(); };
  QVarLengthArray<t_entry, 16> found;
  bool marks = false;
  for (qsizetype from = 0; from <= all.size();) {
    qsizetype end = all.indexOf(QLatin1Char('\n'), from);
    if (end < 0) end = all.size();
    const QStringView line = all.mid(from, end - from).trimmed();
    // A "#" past the marks a line starts with may lie inside an item;
    // most lines have none, and their items need no look for one.
    qsizetype lead = 0;
    while (lead < line.size() && blank(line.at(lead))) ++lead;
    const bool lineMarks = line.indexOf(QLatin1Char('#'), lead) >= 0;
    forEachItemOfLine(line, [&](QStringView item) {
      t_entry e;
      e.start = qint32(item.data() - all.data());
      e.length = qint32(item.size());
      if (lineMarks && !marks) marks = item.contains(QLatin1Char('#'));
      found.append(e);
    });
    from = end + 1;
  }
  m_entries = QList<t_entry>(found.cbegin(), found.cend());
  if (marks) {
    QChar* text = m_text.data();
    for (const t_entry& e : std::as_const(m_entries)) {
      for (qsizetype i = e.start; i < e.start + e.length; ++i) {
        if (text[i] == QLatin1Char('#')) text[i] = QLatin1Char(' ');
      }
    }
  }
  for (qsizetype i = 0; i < m_entries.size(); ++i) indexEntry(i);
  itemsChanged();
}

void t_keydesc::trimItemsBefore(qsizetype first) {
  // The items added have no blanks at their ends; those before may.
  bool trimmed = false;
  for (qsizetype i = 0; i < first; ++i) {
    const QStringView item = itemAt(i);
    const QStringView kept = item.trimmed();
    if (kept.size() == item.size()) continue;
    t_entry& e = m_entries[i];
    e.start += qint32(kept.data() - item.data());
    e.length = qint32(kept.size());
    trimmed = true;
  }
  if (trimmed) reindex();
}

void t_keydesc::addMaxfiles(const QString& field) {
  const qint64 n = field.toInt();  // wide enough to negate the smallest int
  appendItem(QLatin1String("maxfiles"), QString::number(qAbs(n)));
  if (n < 0) appendItem(QStringLiteral("emptyallowed = true"));
}

void t_keydesc::addLine(const QString& line) {
  const qsizetype first = m_entries.size();
  translateOldForm(line);
  // A field holding ";" gives an item that a save writes as two items, so
  // the items are taken apart as the "##" reader takes them: a descriptor
  // read in the old form is the same after a save. Items without ";" or
  // blanks at their ends come out of that as they went in.
  bool split = first > 0;
  for (qsizetype i = first; i < m_entries.size() && !split; ++i) {
    const QStringView item = itemAt(i);
    split = item.contains(QLatin1Char(';')) || item.front().isSpace() || item.back().isSpace();
  }
  if (split && m_entries.size() > first) {
    QStringList added;
    added.reserve(m_entries.size() - first);
    for (qsizetype i = first; i < m_entries.size(); ++i) added.append(itemAt(i).toString());
    truncateItems(first);
    addLines(added);
  }
}

namespace {

// The fields of an old-form line: its words with every "#" a blank, as
// parts of the line.
QStringList oldFormFields(const QString& line) {
  auto mark = [](QChar c) { return c == QLatin1Char('#'); };
  QStringView text(line);
  while (!text.isEmpty() && (mark(text.front()) || text.front().isSpace())) text = text.mid(1);
  while (!text.isEmpty() && (mark(text.back()) || text.back().isSpace())) text.chop(1);
  QStringList fields;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    while (i < n && (isWordBlank(text.at(i)) || mark(text.at(i)))) ++i;
    const qsizetype start = i;
    while (i < n && !isWordBlank(text.at(i)) && !mark(text.at(i))) ++i;
    if (i > start) fields.append(sharedPart(line, text.mid(start, i - start)));
  }
  return fields;
}

}  // namespace

void t_keydesc::translateOldForm(const QString& line) {
  const QStringList f = oldFormFields(line);
  if (f.isEmpty()) return;
  auto has = [&f](int i) { return i < f.size(); };

  appendItem(QLatin1String("widget"), f.at(0));
  if (has(1) && f.at(1) == QLatin1String("MENUAUX")) {
    appendItem(QLatin1String("menuaux"), f.at(1));
    if (has(2)) appendItem(QLatin1String("action"), f.at(2));
    if (has(3)) appendItem(QLatin1String("menuauxkeys"), f.mid(3).join(QLatin1Char(' ')));
    return;
  }

  const QString w = widget();
  // A field that is absent adds no item.
  auto add = [this, &f, &has](int i, const char* key) {
    if (has(i)) appendItem(QLatin1String(key), f.at(i));
  };
  // The fields from `from` (up to `upTo`, -1 for all) joined by blanks.
  auto addJoined = [this, &f, &has](int from, const char* key, int upTo) {
    if (!has(from)) return;
    const qsizetype last = upTo < 0 ? f.size() : qMin<qsizetype>(upTo, f.size());
    const qsizetype start = m_text.size();
    m_text += QLatin1String(key);
    m_text += QLatin1String(" = ");
    for (qsizetype i = from; i < last; ++i) {
      if (i > from) m_text += QLatin1Char(' ');
      m_text += f.at(i);
    }
    pushEntry(start);
  };

  if (w == QLatin1String("initmenu")) {
    add(1, "pointer");
  } else if (w == QLatin1String("comment") || w == QLatin1String("uniline") ||
             w == QLatin1String("checkbox")) {
    // no further fields
  } else if (w == QLatin1String("selwin")) {
    add(1, "path");
    if (has(2) && f.at(2).contains(QStringView(u"EXT"))) {
      add(2, "ext");
      if (has(3)) addMaxfiles(f.at(3));
      add(4, "pointer");
    } else if (has(2)) {
      addMaxfiles(f.at(2));
    }
  } else if (w == QLatin1String("combobox")) {
    add(1, "editable");
    addJoined(2, "cards", -1);
  } else if (w == QLatin1String("lineedit")) {
    add(1, "path");
    add(2, "ext");
    add(3, "maxfiles");
  } else if (w == QLatin1String("spinbox")) {
    addJoined(1, "range", 4);
  } else if (w == QLatin1String("radiobutton")) {
    add(1, "group");
    addJoined(2, "radiokeys", -1);
  } else {
    showMessage(QStringLiteral("Wrong keyword description:\n") +
                (m_entries.isEmpty() ? QString() : itemAt(0).toString()));
  }
}

QString t_keydesc::text() const {
  QString out;
  appendText(out);
  return out;
}

void t_keydesc::appendText(QString& out) const {
  if (m_entries.isEmpty()) return;
  // The line being filled is the tail of `out` from lineStart on; -1 while
  // there is none.
  qsizetype lineStart = -1;
  for (qsizetype i = 0; i < m_entries.size(); ++i) {
    const QStringView item = itemAt(i);
    if (lineStart >= 0 && (out.size() - lineStart) + item.size() < 75) {
      out += QLatin1String("; ");
      out += item;
      continue;
    }
    if (lineStart >= 0) out += QLatin1Char('\n');
    lineStart = out.size();
    out += QLatin1String("  ## ");
    out += item;
  }
  out += QLatin1Char('\n');
}
