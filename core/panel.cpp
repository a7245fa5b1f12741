#include "core/panel.h"

#include <QVarLengthArray>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/utils.h"
#include "core/widgetlayer.h"

void t_panel::t_groupDeleter::operator()(QButtonGroup* group) const {
  // Made only by an installed layer, which stays installed.
  if (group) widgetLayer()->deleteButtonGroup(group);
}

t_panel::t_panel(const QString& firstLine, t_lineReader& file, t_inpfile& owner, int index_)
    : index(index_), m_mayShow(g_initmenu.batchMode == t_initmenu::kWindows) {
  QStringList names;
  parseCondition(firstLine, names, operators, testValues, connectives);
  for (const QString& n : names) conditionKeywords.append(owner.findKeyword(n));

  // Carriage returns at a line's end are what is left of a line end (the
  // file's reader takes off one): written back, the next reading would
  // take off one more at every save.
  auto withoutLineEnd = [](const QString& line) {
    QStringView kept(line);
    while (kept.endsWith(QLatin1Char('\r'))) kept.chop(1);
    return sharedPart(line, kept);
  };
  // Gathered first, so that the list takes its storage once, at its size.
  QVarLengthArray<QString, 32> read;
  read.append(withoutLineEnd(firstLine));
  while (!file.atEnd()) {
    QString line = withoutLineEnd(file.readLine());
    const QStringView trimmed = QStringView(line).trimmed();
    if (trimmed.isEmpty() || !trimmed.startsWith(QLatin1Char('#'))) {
      showMessage(QStringLiteral("Panel corrupted: "));
      break;
    }
    const bool last = containsText(line, u"END_PANEL");
    read.append(std::move(line));
    if (last) break;
  }
  lines.reserve(read.size());
  for (QString& line : read) lines.append(std::move(line));
  assignFields(owner);
}

t_panel::t_panel(const t_panel& other, t_inpfile& owner)
    : index(other.index),
      maxColumn(other.maxColumn),
      fieldCount(other.fieldCount),
      lines(other.lines),
      operators(other.operators),
      testValues(other.testValues),
      connectives(other.connectives),
      unknownNames(other.unknownNames) {
  // Each was the first keyword of its name, so is its copy.
  for (const t_keyword* k : other.conditionKeywords)
    conditionKeywords.append(k ? owner.findKeyword(k->name) : nullptr);
}

t_panel::~t_panel() = default;

QButtonGroup* t_panel::radioGroup() {
  if (!buttonGroup && m_mayShow) {
    const t_widgetLayer* layer = widgetLayer();
    if (layer && layer->newButtonGroup) buttonGroup.reset(layer->newButtonGroup());
  }
  return buttonGroup.get();
}

void t_panel::assignFields(t_inpfile& owner) {
  for (int l = 0; l < lines.size(); ++l) {
    const QString& line = lines.at(l);
    const qsizetype last = line.lastIndexOf(QLatin1Char('#'));
    maxColumn = qMax(maxColumn, int(last));
    // The BEGIN_PANEL line holds the condition, whose ">" and "<" are
    // operators, not field marks.
    if (l == 0) continue;
    // The names after the last mark, as views into the line: a panel has
    // a name for nearly every keyword.
    QVarLengthArray<QStringView, 16> names;
    const QStringView tail = QStringView(line).mid(last + 1);
    for (qsizetype i = 0; i < tail.size();) {
      while (i < tail.size() && isWordBlank(tail.at(i))) ++i;
      const qsizetype start = i;
      while (i < tail.size() && !isWordBlank(tail.at(i))) ++i;
      if (i > start) names.append(tail.mid(start, i - start));
    }
    int nextName = 0;
    qsizetype from = 0;
    while (true) {
      const qsizetype open = line.indexOf(QLatin1Char('>'), from);
      if (open < 0) break;
      const qsizetype close = line.indexOf(QLatin1Char('<'), open + 1);
      if (close < 0) {
        showMessage(QStringLiteral("Panel Corrupted: '>' without '<'"));
        break;
      }
      from = close + 1;
      if (nextName >= names.size()) {
        showMessage(QStringLiteral("Panel Corrupted: keyword not found"));
        break;
      }
      // Only looked up with, while the line lives: no copy of the name.
      const QStringView nameView = names.at(nextName++);
      const QString name = QString::fromRawData(nameView.data(), nameView.size());
      bool named = false;
      owner.forEachKeywordNamed(name, [&](t_keyword* k) {
        named = true;
        ++fieldCount;
        k->panelNumber = index;
        k->fieldNumber = fieldCount;
        k->panelLine = l;
        k->markStart = int(open);
        k->markEnd = int(close);
        k->markText =
            sharedPart(line, QStringView(line).mid(open + 2, qMax<qsizetype>(0, close - open - 3)));
      });
      if (!named) {
        unknownNames += QLatin1Char(' ');
        unknownNames += nameView;
      }
    }
  }
}

bool t_panel::isActive() {
  // The operands of a usual condition need no storage of their own.
  QVarLengthArray<QString, 8> operands;
  operands.reserve(conditionKeywords.size());
  for (t_keyword* k : conditionKeywords) {
    if (!k) {
      operands.append(QStringLiteral("*"));
    } else if (!k->isActive()) {
      operands.append(QStringLiteral("inactive"));
    } else {
      k->update(true, true);
      operands.append(k->firstInput().trimmed());
    }
  }
  return evaluateCondition(operands.constData(), operands.size(), operators, testValues, connectives);
}

void parseCondition(const QString& condition, QStringList& keywords, QStringList& operators,
                    QStringList& values, QStringList& connectives) {
  // The words of the condition, with every '#' and every "BEGIN_PANEL" a
  // blank (the first line of a panel holds both), cut out as views: every
  // panel and every activeif passes here.
  const QStringView marker(u"BEGIN_PANEL");
  QVarLengthArray<QStringView, 16> words;
  const QStringView text(condition);
  const qsizetype n = text.size();
  qsizetype start = -1;
  for (qsizetype i = 0; i < n;) {
    qsizetype skip = 0;
    if (text.at(i) == QLatin1Char('#') || text.at(i).isSpace())
      skip = 1;
    else if (text.at(i) == marker.front() && text.mid(i).startsWith(marker))
      skip = marker.size();
    if (skip == 0) {
      if (start < 0) start = i;
      ++i;
      continue;
    }
    if (start >= 0) words.append(text.mid(start, i - start));
    start = -1;
    i += skip;
  }
  if (start >= 0) words.append(text.mid(start));
  const qsizetype groups = (words.size() + 3) / 4;
  keywords.reserve(keywords.size() + groups);
  operators.reserve(operators.size() + groups);
  values.reserve(values.size() + groups);
  connectives.reserve(connectives.size() + groups);
  // The words share the condition's text.
  auto word = [&](qsizetype i) {
    return i < words.size() ? sharedPart(condition, words.at(i)) : QString();
  };
  for (qsizetype i = 0; i < words.size();) {
    keywords.append(word(i++));
    operators.append(word(i++));
    const QStringView value = i < words.size() ? words.at(i) : QStringView();
    ++i;
    values.append(value == QLatin1String("_") ? QString() : sharedPart(condition, value));
    if (i < words.size()) connectives.append(word(i++));
  }
}

namespace {

// A text as a number, as toDouble takes it; a short whole number (what
// conditions mostly compare) without the parse of every form of a number.
double conditionNumber(const QString& text) {
  const qsizetype n = text.size();
  qsizetype i = n > 0 && (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+')) ? 1 : 0;
  if (n - i < 1 || n - i > 15) return text.toDouble();
  qint64 v = 0;
  for (qsizetype j = i; j < n; ++j) {
    const char16_t c = text.at(j).unicode();
    if (c < u'0' || c > u'9') return text.toDouble();
    v = v * 10 + (c - u'0');
  }
  const double d = double(v);
  return i == 1 && text.at(0) == QLatin1Char('-') ? -d : d;
}

bool testGroup(const QString& operand, const QString& op, const QString& value) {
  if (operand == QLatin1String("*")) return true;
  if (op == QLatin1String("=") || op == QLatin1String("==")) return operand == value;
  if (op == QLatin1String("/") || op == QLatin1String("/=")) return operand != value;
  const double a = conditionNumber(operand);
  const double b = conditionNumber(value);
  if (op == QLatin1String(">")) return a > b;
  if (op == QLatin1String(">=")) return a >= b;
  if (op == QLatin1String("<")) return a < b;
  if (op == QLatin1String("<=")) return a <= b;
  showMessage(QStringLiteral("Unknown operator: ") + op);
  return true;
}

}  // namespace

void parseCondition(const QString& condition, t_condition& parsed) {
  parsed = t_condition();
  parsed.text = condition;
  parseCondition(condition, parsed.keywords, parsed.operators, parsed.values, parsed.connectives);
}

bool evaluateCondition(const QStringList& operands, const QStringList& operators,
                       const QStringList& values, const QStringList& connectives) {
  return evaluateCondition(operands.constData(), operands.size(), operators, values, connectives);
}

bool evaluateCondition(const QString* operands, qsizetype count, const QStringList& operators,
                       const QStringList& values, const QStringList& connectives) {
  bool result = true;
  for (qsizetype i = 0; i < count; ++i) {
    const bool group = testGroup(operands[i], operators.value(i), values.value(i));
    if (i == 0) {
      result = group;
    } else if (connectives.value(i - 1) == QLatin1String("OR")) {
      result = result || group;
    } else {
      result = result && group;
    }
  }
  return result;
}

void writePanel(r_file& stream, const t_panel& panel) {
  qsizetype size = 2;
  for (const QString& l : panel.lines) size += l.size() + 1;
  QString text;
  text.reserve(size);
  text += QLatin1String("\n\n");
  for (const QString& l : panel.lines) {
    text += l;
    text += QLatin1Char('\n');
  }
  stream << text;
}
