#include "core/inpfile.h"

#include "core/fileaccess/lockfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/panel.h"
#include "core/utils.h"

t_inpfile::t_inpfile(const QString& fileName, int menuId_, bool resolveFlag_)
    : name(expandSystemVariables(fileName)), menuId(menuId_), resolveFlag(resolveFlag_) {
  read();
}

t_inpfile::t_inpfile(const t_inpfile& other, t_copyTag)
    : state(other.state),
      outputNameFailed(other.outputNameFailed),
      name(other.name),
      sysout(other.sysout),
      syserr(other.syserr),
      menuId(other.menuId),
      resolveFlag(other.resolveFlag),
      releasesLock(other.releasesLock),
      chainReported(other.chainReported),
      m_current(other.m_current) {
  // In file order, so that each keyword follows the ones before it as when
  // read.
  for (const t_keyword* k : other.m_keywords) appendKeyword(std::make_unique<t_keyword>(*k, this));
  for (const t_panel* p : other.m_panels) m_panels.append(std::make_unique<t_panel>(*p, *this));
}

std::unique_ptr<t_inpfile> t_inpfile::copy() const {
  return std::unique_ptr<t_inpfile>(new t_inpfile(*this, t_copyTag()));
}

t_inpfile::~t_inpfile() {
  m_panels.deleteAll();
  m_keywords.deleteAll();
  // Only a lock this process took for this file is given back.
  if (releasesLock && holdsLock(name)) unlockFile(name);
}

void t_inpfile::appendKeyword(std::unique_ptr<t_keyword> item) {
  t_keyword* keyword = m_keywords.append(std::move(item));
  if (keyword->name.isEmpty()) return;
  auto it = m_index.constFind(keyword->name);
  if (it == m_index.constEnd()) {
    m_index.insert(keyword->name, keyword);
    return;
  }
  QList<t_keyword*>& all = m_repeated[keyword->name];
  if (all.isEmpty()) all.append(it.value());
  all.append(keyword);
}

t_keyword* t_inpfile::findKeyword(const QString& keyName) const {
  return m_index.value(keyName, nullptr);
}

QList<t_keyword*> t_inpfile::keywordsNamed(const QString& keyName) const {
  auto rep = m_repeated.constFind(keyName);
  if (rep != m_repeated.constEnd()) return rep.value();
  t_keyword* k = findKeyword(keyName);
  return k ? QList<t_keyword*>{k} : QList<t_keyword*>{};
}

QString t_inpfile::keyValue(const QString& keyName) const {
  const t_keyword* k = findKeyword(keyName);
  if (!k || k->values.isEmpty()) return QString();
  return k->values.first().trimmed();
}

QStringView t_lineReader::nextLine() {
  const QStringView text(m_text);
  qsizetype end = text.indexOf(QLatin1Char('\n'), m_pos);
  const qsizetype next = end < 0 ? text.size() : end + 1;
  if (end < 0) end = text.size();
  const QStringView line = text.mid(m_pos, end - m_pos);
  m_pos = next;
  return line;
}

QString t_lineReader::readLine() {
  if (atEnd()) return QString();
  QStringView line = nextLine();
  if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
  return share(line);
}

void t_lineReader::readTrimmedLine(QString& line) {
  if (atEnd()) {
    line = QString();
    return;
  }
  // The '\r' of a line end is a blank as well. Most lines have a few
  // blanks in front and none behind: trimmed here, without a call.
  QStringView l = nextLine();
  while (!l.isEmpty() && l.front().isSpace()) l = l.mid(1);
  while (!l.isEmpty() && l.back().isSpace()) l.chop(1);
  line = share(l);
}

QString t_lineReader::share(QStringView part) const { return sharedPart(m_text, part); }

bool holdsMarker(const QString& line, QStringView marker) {
  if (!containsText(line, marker)) return false;
  if (startsWithChar(line, QLatin1Char('#'))) return true;
  // The value begins at the first quote after the first word (the name).
  qsizetype nameEnd = 0;
  while (nameEnd < line.size() && line.at(nameEnd).isSpace()) ++nameEnd;
  while (nameEnd < line.size() && !line.at(nameEnd).isSpace()) ++nameEnd;
  const qsizetype quote = line.indexOf(QLatin1Char('"'), nameEnd);
  return containsText(QStringView(line).left(quote < 0 ? line.size() : quote), marker);
}

void t_inpfile::read() {
  bool opened = false;
  bool tooLarge = false;
  t_lineReader file = [this, &opened, &tooLarge] {
    r_file in(name);
    opened = in.open(QIODevice::ReadOnly);
    // Parts of the text are kept by 32-bit offsets: a larger file would
    // lose its tail at the next save, so it is not taken at all.
    tooLarge = opened && in.data().size() > maxInputFileSize;
    // One decoded text for the whole file; the bytes go with `in`.
    return t_lineReader(opened && !tooLarge ? QString::fromLatin1(in.data()) : QString());
  }();
  if (!opened || tooLarge) {
    showMessage(QStringLiteral("Cannot open INP file ") + name +
                (tooLarge ? QStringLiteral(": the file is too large") : QString()));
    state = NotReadable;
    return;
  }

  // Keyword section. The line at which a block ended is looked at again, so
  // a block that directly follows another one, or a panel right after a
  // block, is not lost.
  QString line;
  bool haveLine = false;
  auto next = [&] {
    haveLine = !file.atEnd();
    if (haveLine)
      file.readTrimmedLine(line);
    else
      line = QString();
    return haveLine;
  };
  next();
  bool panelStarts = false;
  while (haveLine) {
    if (line.isEmpty() || holdsMarker(line, u"END OF INPUT") ||
        (startsWithChar(line, QLatin1Char('#')) && !containsText(line, u"BEGIN_PANEL"))) {
      // '#' lines outside a block belong to no keyword: a name never
      // starts with '#'.
      next();
      continue;
    }
    if (holdsMarker(line, u"BEGIN_PANEL")) {
      panelStarts = true;
      break;
    }
    bool lineIsNext = false;
    auto k = std::make_unique<t_keyword>(line, lineIsNext, file, this);
    if (!k->name.isEmpty() || !k->comments.isEmpty()) appendKeyword(std::move(k));
    haveLine = lineIsNext;
  }

  // Panel section; text between a panel's end and the next panel is dropped.
  // Every panel's BEGIN_PANEL line comes trimmed, as the first one does from
  // the keyword section: blanks around it would widen the panel.
  int n = 1;
  while (panelStarts) {
    m_panels.append(std::make_unique<t_panel>(line, file, *this, n++));
    panelStarts = false;
    while (!file.atEnd()) {
      file.readTrimmedLine(line);
      if (containsText(line, u"BEGIN_PANEL")) {
        panelStarts = true;
        break;
      }
    }
  }
  m_current = int(m_panels.size()) - 1;
}

bool t_inpfile::hasPanels() const {
  if (!m_panels.isEmpty()) return true;
  showMessage(QStringLiteral("No panels found in ") + name);
  return false;
}

t_panel* t_inpfile::currentPanel() const {
  return (m_current >= 0 && m_current < m_panels.size()) ? m_panels.at(m_current) : nullptr;
}

t_panel* t_inpfile::nextPanel() {
  if (m_current + 1 >= m_panels.size()) return nullptr;
  return m_panels.at(++m_current);
}

t_panel* t_inpfile::prevPanel() {
  if (m_current <= 0) return nullptr;
  return m_panels.at(--m_current);
}

int t_inpfile::setCurrentPanel(t_panel* panel) {
  m_current = int(m_panels.indexOf(panel));
  return m_current;
}

namespace {
// Room for a usual block; a longer one grows the text once.
constexpr qsizetype kBlockReserve = 256;
}  // namespace

bool t_inpfile::save(const QString& fileName, bool expanded) {
  m_saveFailure.clear();
  // A file that could not be read has nothing to say: writing it would
  // replace the file on disk with an empty one.
  if (state == NotReadable) return false;
  const QString target = expanded ? fileName : expandSystemVariables(fileName);
  r_file out(target);
  out.open(QIODevice::WriteOnly);
  evaluate(true);
  // One text for every block: its storage is taken once, not per keyword.
  QString block;
  block.reserve(kBlockReserve);
  for (t_keyword* k : m_keywords) {
    block.truncate(0);
    k->appendBlock(block);
    out << block;
  }
  for (t_panel* p : m_panels) writePanel(out, *p);
  if (out.close()) return true;
  m_saveFailure = out.writeFailureText();
  return false;
}

bool t_inpfile::saveToInpOut() {
  // The name is expanded already: so are the paths put in, and nothing is
  // expanded a second time (a value holding "$H" would name another file).
  QString target = name;
  const QString a = expandSystemVariables(g_initmenu.keyValue(QStringLiteral("PTH_INP")));
  const QString b = expandSystemVariables(g_initmenu.keyValue(QStringLiteral("PTH_INP_OUT")));
  if (a.isEmpty()) {
    target = b + target;
  } else {
    const qsizetype at = target.indexOf(a);
    if (at >= 0) target.replace(at, a.size(), b);
  }
  return save(target, true);
}
