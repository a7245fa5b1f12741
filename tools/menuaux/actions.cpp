/*
 * Turns a parsed request file into an answer. runAction reads MENUAUX_ACTION and handles the four
 * value actions here. It passes the conversion actions on to stationEdit, stationSave, pcfEdit,
 * pcfSave, binaryToAscii and asciiToBinary. A t_auxrequest wraps the t_auxfile and splits off the
 * caller's own keyword blocks, which serve as the value actions' arguments. Every path reports
 * through the given t_auxanswer, either as result values or through fail.
 */
#include "tools/menuaux/actions.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

namespace {

// Keywords that every call writes after the caller's own.
const QStringList& addedKeys() {
  // Built once, on the first call; t_auxrequest drops blocks with these names when the file has no
  // ENVIRONMENT block.
  static const QStringList keys = {
      QStringLiteral("ENVIRONMENT"),    QStringLiteral("CONST"),
      QStringLiteral("DATUM"),          QStringLiteral("SYSOUT"),
      QStringLiteral("SYSERR"),         QStringLiteral("MENUAUX_ACTION"),
      QStringLiteral("MENUAUX_IRCODE"), QStringLiteral("MENUAUX_RESULT")};
  return keys;
}

// Station-file actions and the panel keyword that names the file to save.
const QHash<QString, QString>& stationKinds() {
  // Keys are the text before an action's first underscore, so "CRD_EDIT" looks up "CRD" and
  // stationEdit gets "COORDRS" as the keyword for its result.
  static const QHash<QString, QString> kinds = {
      {QStringLiteral("CRD"), QStringLiteral("COORDRS")},
      {QStringLiteral("STAX"), QStringLiteral("STACRXRS")},
      {QStringLiteral("ABB"), QStringLiteral("ABBREVRS")},
      {QStringLiteral("ECC"), QStringLiteral("ECCENRS")},
      {QStringLiteral("VEL"), QStringLiteral("VELORS")},
      {QStringLiteral("FIX"), QStringLiteral("STALSTRS")},
      {QStringLiteral("SIG"), QStringLiteral("SIGMARS")},
      {QStringLiteral("CLU"), QStringLiteral("STACLURS")},
      {QStringLiteral("SOS"), QStringLiteral("STAWGTRS")},
      {QStringLiteral("BSL"), QStringLiteral("BASLINRS")},
      {QStringLiteral("PLD"), QStringLiteral("PLATERS")}};
  return kinds;
}

// Upper case within Latin-1: letters whose capital lies outside it stay.
QString upperLatin1(const QString& text) {
  QString upper = text;
  // For example 'é' becomes 'É' (0xc9), while 'ÿ' stays, because its capital is U+0178.
  for (QChar& c : upper) {
    const QChar u = c.toUpper();
    if (u.unicode() <= 0xff) c = u;
  }
  return upper;
}

// ECHO, UPPER and COUNT read the values of the first caller's block. LIST_DIR takes the first
// value of the first block as the directory and that of the second block as a name filter. Without
// any caller's block, ECHO and UPPER give no values and COUNT gives "0".
void valueAction(const QString& action, const t_auxrequest& request, t_auxanswer* answer) {
  const QList<t_auxblock>& passed = request.passed();
  const QStringList first = passed.isEmpty() ? QStringList() : passed.first().values;
  answer->hasResult = true;
  if (action == QLatin1String("ECHO")) {
    answer->result = first;
  } else if (action == QLatin1String("UPPER")) {
    for (const QString& value : first) answer->result.append(upperLatin1(value));
  } else if (action == QLatin1String("COUNT")) {
    answer->result = QStringList{QString::number(first.size())};
  } else {  // LIST_DIR
    const QString path = first.isEmpty() ? QString() : first.first().trimmed();
    const QString pattern =
        passed.size() > 1 && !passed.at(1).values.isEmpty() ? passed.at(1).values.first().trimmed()
                                                             : QString();
    // Cleared until the listing succeeds, so a failed LIST_DIR answers with code "2" and no result
    // values.
    answer->hasResult = false;
    if (path.isEmpty()) return answer->fail(QStringLiteral("LIST_DIR: no directory given"));
    const QDir dir(path);
    if (!dir.exists()) return answer->fail(QStringLiteral("Directory not found: ") + path);
    // An empty pattern gives an empty filter list, which lists every file; QDir::Files leaves
    // directories out.
    QStringList names = dir.entryList(pattern.isEmpty() ? QStringList() : QStringList{pattern},
                                      QDir::Files | QDir::CaseSensitive, QDir::NoSort);
    // A name with a line break cannot stand as one value line.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) {
                                 return n.contains(QLatin1Char('\n')) ||
                                        n.contains(QLatin1Char('\r'));
                               }),
                names.end());
    // Ordered by QString comparison of UTF-16 code units, so "B.txt" comes before "a.txt".
    std::sort(names.begin(), names.end());
    answer->hasResult = true;
    answer->result = names;
  }
}

}  // namespace

// Keeps the caller's blocks in file order. With an ENVIRONMENT block present, it takes every block
// before the first one of that name. Otherwise it drops each block named in addedKeys and keeps
// the rest.
t_auxrequest::t_auxrequest(const t_auxfile& file) : m_file(file) {
  const QList<t_auxblock>& blocks = file.blocks();
  const bool hasEnvironment = file.find(QStringLiteral("ENVIRONMENT")) != nullptr;
  for (const t_auxblock& block : blocks) {
    if (hasEnvironment && block.name == QLatin1String("ENVIRONMENT")) break;
    if (!hasEnvironment && addedKeys().contains(block.name)) continue;
    m_passed.append(block);
  }
}

// Uses the trimmed first value, so a keyword that holds only blanks fails just like an absent one.
bool t_auxrequest::required(const QString& name, QString* value, t_auxanswer* answer) const {
  *value = m_file.firstValue(name);
  if (!value->isEmpty()) return true;
  answer->fail(QStringLiteral("Keyword %1 is missing or empty").arg(name));
  return false;
}

void runAction(const t_auxrequest& request, t_auxanswer* answer) {
  const QString action = request.value(QStringLiteral("MENUAUX_ACTION"));
  static const QStringList valueActions = {QStringLiteral("ECHO"), QStringLiteral("UPPER"),
                                           QStringLiteral("COUNT"), QStringLiteral("LIST_DIR")};
  if (valueActions.contains(action)) return valueAction(action, request, answer);
  if (action == QLatin1String("PCF_EDIT")) return pcfEdit(request, answer);
  if (action == QLatin1String("PCF_SAVE")) return pcfSave(request, answer);
  if (action == QLatin1String("B2A_OBSHEAD") || action == QLatin1String("B2A_OBSFILE"))
    return binaryToAscii(request, answer);
  if (action == QLatin1String("A2B_OBSHEAD") || action == QLatin1String("A2B_OBSFILE"))
    return asciiToBinary(request, answer);
  // For "STAX_SAVE" the underscore is at 4, the kind is "STAX" and the step is "SAVE". An action
  // with no underscore gives -1 and one that starts with it gives 0; the bar > 0 test stops both.
  const qsizetype bar = action.indexOf(QLatin1Char('_'));
  const QString kind = action.left(bar);
  if (bar > 0 && stationKinds().contains(kind)) {
    const QString step = action.mid(bar + 1);
    const QString table = stationTableKey(kind);
    if (step == QLatin1String("EDIT"))
      return stationEdit(request, stationKinds().value(kind), table, answer);
    if (step == QLatin1String("SAVE")) return stationSave(request, table, answer);
  }
  // Also reached for a known kind with a step other than EDIT or SAVE, such as "CRD_LIST".
  answer->fail(QStringLiteral("Unknown action \"%1\"").arg(action));
}

bool readWholeFile(const QString& name, QByteArray* content, QString* error) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Cannot open file %1: %2").arg(name, file.errorString());
    return false;
  }
  *content = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *error = QStringLiteral("Cannot read file %1: %2").arg(name, file.errorString());
    return false;
  }
  return true;
}

bool writeWholeFile(const QString& name, const QByteArray& content, QString* error) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves an existing file as it was.
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
      !file.commit()) {
    *error = QStringLiteral("Cannot write into file %1: %2").arg(name, file.errorString());
    return false;
  }
  return true;
}
