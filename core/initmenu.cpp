/*
 * Loads a chain of menu files into menuFiles and answers key lookups by searching them in order,
 * the first file holding a key winning. readMenuFiles must run before any lookup; its first
 * complete run also takes the active campaign, session table, date, session character and job id
 * from the keys, and in remote mode asks the server once for its environment. slotData fills
 * serverEnvironment from that reply, and environment() then uses it instead of the local
 * variables. The setters change both the field and its key, and save the key's menu file unless
 * savesMenuFiles is cleared.
 */
#include "core/initmenu.h"

#include <QSet>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_file.h"
#include "core/fileaccess/remotelayer.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/utils.h"

#include <unistd.h>

// processId comes from getpid and is the first part of every uniqueId.
t_initmenu::t_initmenu() : processId(int(::getpid())) {}

t_initmenu::~t_initmenu() {
  // Menu files go first, while every field they might touch still exists.
  clearMenuFiles();
}

int t_initmenu::init(const QString& menuFile_) {
  menuFile = menuFile_;
  return readMenuFiles();
}

int t_initmenu::init(const QString& menuFile_, const QString& modeFile_) {
  menuFile = menuFile_;
  modeFile = modeFile_;
  return readMenuFiles();
}

void t_initmenu::clearMenuFiles() { menuFiles.deleteAll(); }

int t_initmenu::loadMenuFile(const QString& name) {
  // The file is appended before it is checked, so a failed file stays in menuFiles and later
  // lookups still search it.
  t_inpfile* file = menuFiles.append(std::make_unique<t_inpfile>(name, -1, true));
  file->releasesLock = false;
  return file->fileName().isEmpty() ? 1 : 0;
}

int t_initmenu::loadNamedMenuFile(const QString& key) {
  // A missing or empty key skips the file and counts as success (0); system variables in the name
  // are expanded first.
  const QString name = expandSystemVariables(keyValue(key));
  return name.isEmpty() ? 0 : loadMenuFile(name);
}

int t_initmenu::readMenuFiles() {
  // In remote mode only the first read happens; later calls return 0 and keep the files already
  // loaded.
  if (remoteMode && !m_firstMenuRead) return 0;
  clearMenuFiles();
  // The order sets lookup priority: mode file, main menu file, then the files named by keys, each
  // key found in the files loaded before it. The first failure returns 1 and leaves the files
  // loaded so far.
  if (!modeFile.isEmpty() && loadMenuFile(modeFile) != 0) return 1;
  if (loadMenuFile(menuFile) != 0) return 1;
  if (loadNamedMenuFile(QStringLiteral("MENU_EXT_INP")) != 0) return 1;
  if (loadNamedMenuFile(QStringLiteral("MENU_VAR_INP")) != 0) return 1;
  // Only on the first read; later reads keep activeCampaign and the session table as
  // setActiveCampaign left them.
  if (m_firstMenuRead) {
    activeCampaign = keyValue(QStringLiteral("ACTIVE_CAMPAIGN"));
    readSessionTable();
  }
  if (loadNamedMenuFile(QStringLiteral("MENU_CMP_INP")) != 0) return 1;
  if (loadNamedMenuFile(QStringLiteral("MENU_PGM_INP")) != 0) return 1;
  if (m_firstMenuRead) {
    // Cleared only once every file has loaded, so a failed first read makes the next read take the
    // campaign, date, session character and job id again.
    m_firstMenuRead = false;
    modJulDate = keyValue(QStringLiteral("MODJULDATE")).toDouble();
    // Only the last one and two characters are kept: a JOB_ID of "A1B" gives "1B".
    sessionChar = keyValue(QStringLiteral("SESSION_CHAR")).right(1);
    jobId = keyValue(QStringLiteral("JOB_ID")).right(2);
  }
  // After the first request serverEnvironment exists, so later reads do not ask again.
  if (remoteMode && !serverEnvironment) requestServerEnvironment();
  return 0;
}

// The environment of a remote session is the server's: the names listed in
// ENVIR_LIST are asked for once.
void t_initmenu::requestServerEnvironment() {
  // Created before the lookup, so a missing ENVIR_LIST or remote layer still counts as asked, and
  // environment() then answers ${NAME}.
  serverEnvironment = std::make_unique<QHash<QString, QString>>();
  t_keyword* k = findKeyword(QStringLiteral("ENVIR_LIST"));
  if (!k) return;
  // Values joined by blanks with quotes removed: the values "HOME" (quoted) and TMP give HOME TMP.
  QString names = k->values.join(QLatin1Char(' '));
  names.remove(QLatin1Char('"'));
  if (const t_remoteLayer* layer = remoteLayer(); layer && layer->requestEnvironment)
    layer->requestEnvironment(names);
}

void t_initmenu::slotData(const QByteArray& data, t_tvxOperation* operation) {
  // Replies of other operations on the shared connection are ignored; environmentOperation is set
  // only while requestEnvironment waits.
  if (!operation || operation != environmentOperation) return;
  if (!serverEnvironment) serverEnvironment = std::make_unique<QHash<QString, QString>>();
  QByteArray bytes = data;
  // The text ends at the first zero byte, and its bytes are read as Latin-1.
  const qsizetype zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  const QStringList lines = QString::fromLatin1(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const QString assign = QStringLiteral(" = ");
  for (const QString& line : lines) {
    // The value is all that follows the first " = ", blanks and further
    // " = " included; an empty value may arrive as "NAME = " or "NAME =".
    QString name;
    QString value;
    // "PATH = /a = b" gives PATH and "/a = b"; "TMP =" gives TMP with an empty value; "X=1" has no
    // " = " and is skipped.
    const qsizetype at = line.indexOf(assign);
    if (at >= 0) {
      name = line.left(at);
      value = line.mid(at + assign.size());
    } else if (line.endsWith(QLatin1String(" ="))) {
      name = line.chopped(2);
    } else {
      continue;
    }
    // A line " = v" has an empty name and is dropped; a repeated name keeps the later value.
    if (name.isEmpty()) continue;
    serverEnvironment->insert(name, value);
  }
}

void t_initmenu::endRemoteSession() {
  // Without a remote layer or its endSession hook, nothing happens.
  if (const t_remoteLayer* layer = remoteLayer(); layer && layer->endSession) layer->endSession();
}

QString t_initmenu::remotePrefix() const {
  return QStringLiteral("tvx://") + remoteHost + QLatin1Char(':') +
         QString::asprintf("%d", remotePort);
}

t_keyword* t_initmenu::findKeyword(const QString& name) {
  for (t_inpfile* f : std::as_const(menuFiles)) {
    if (t_keyword* k = f->findKeyword(name)) return k;
  }
  // These names may be missing without a message; a report also needs window mode and a non-empty
  // name.
  static const QSet<QString> unreported = {
      QStringLiteral("EDIT_KEYWORD"), QStringLiteral("NO_PTH"),  QStringLiteral("NO_DIR"),
      QStringLiteral("NO_EXT"),       QStringLiteral("EXT_ANY"), QStringLiteral("SERVER_VARIABLES"),
      QStringLiteral("OUT_FILE_NAME")};
  if (batchMode == kWindows && !name.isEmpty() && !unreported.contains(name))
    showMessage(QStringLiteral("Cannot find the keyword ") + name);
  return nullptr;
}

QString t_initmenu::keyValue(const QString& name) {
  t_keyword* k = findKeyword(name);
  if (!k) return QString();
  // Update and resolve run on every lookup; a key without values, or one that resolves to none,
  // gives empty text.
  k->update(true, true);
  k->resolve();
  return k->values.isEmpty() ? QString() : k->values.first().trimmed();
}

QString t_initmenu::inputFileName(const QString& name) {
  t_keyword* k = findKeyword(name);
  if (!k) {
    showMessage(QStringLiteral("Cannot Find the Name of Input File\nKeyword: ") + name);
    return QString();
  }
  // Unlike keyValue, a key without values returns before update and resolve, and the value is not
  // trimmed but has its system variables expanded.
  if (k->values.isEmpty()) return QString();
  k->update(true, true);
  k->resolve();
  return k->values.isEmpty() ? QString() : expandSystemVariables(k->values.first());
}

QString t_initmenu::keyPath(const QString& name) {
  t_keyword* k = findKeyword(name);
  if (!k || k->values.isEmpty()) return QString();
  const QString v = k->values.first().trimmed();
  const QChar sep = pathSeparator();
  // A DIR_ key is put under the active campaign even when empty: campaign C and value DATA give C,
  // separator, DATA, separator. Other keys give empty text for an empty value, not a lone
  // separator.
  if (name.contains(QLatin1String("DIR_"))) return activeCampaign + sep + v + sep;
  return v.isEmpty() ? QString() : v + sep;
}

bool t_initmenu::setKeyValue(const QString& name, const QString& value) {
  // Looked up without findKeyword's own report, so a missing key gives one
  // message (one box) and not the same text twice.
  t_keyword* k = nullptr;
  for (t_inpfile* f : std::as_const(menuFiles)) {
    if ((k = f->findKeyword(name))) break;
  }
  if (!k) {
    showMessage(QStringLiteral("Cannot find the keyword ") + name);
    return false;
  }
  k->setValue(value);
  // The input as well: the evaluation on save computes the values from it.
  if (!k->descriptor->noWidget() && k->descriptor->widget() != QLatin1String("initmenu"))
    k->input = QStringList{value};
  // When savesMenuFiles is cleared, the change stays in memory and counts as success.
  return !savesMenuFiles || k->saveOwner();
}

QString t_initmenu::commandPath(const QString& program) {
  if (t_keyword* k = findKeyword(QStringLiteral("SPECIAL_PATH"))) {
    QStringList fields;
    for (const QString& v : std::as_const(k->values)) {
      // Each row is split into the program name and its directory; the first matching row wins,
      // else CMD_PATH's path is used.
      splitQuoted(v, fields);
      // A row without a directory says nothing about where the program is:
      // a bare separator would send it to the root directory.
      if (fields.size() >= 2 && fields.at(0) == program && !fields.at(1).isEmpty())
        return fields.at(1) + pathSeparator();
    }
  }
  return keyPath(QStringLiteral("CMD_PATH"));
}

QString t_initmenu::menuauxInpName() {
  // The joined path and name are expanded once more as a whole.
  return expandSystemVariables(keyPath(QStringLiteral("PTH_SCR")) +
                               inputFileName(QStringLiteral("MENUAUX_INP")));
}

QString t_initmenu::uniqueId() {
  // The counter starts at 1 per process, so process 4711's first id is 4711_1.
  ++m_uniqueCounter;
  return QString::asprintf("%d_%d", processId, m_uniqueCounter);
}

void t_initmenu::setModJulDate(double mjd) {
  modJulDate = mjd;
  // %f keeps six decimals: 59000.5 is stored as 59000.500000.
  setKeyValue(QStringLiteral("MODJULDATE"), QString::asprintf("%f", mjd));
}

void t_initmenu::setSessionChar(const QString& value) {
  // Only the last non-blank character is kept: " AB " gives B.
  const QString c = value.trimmed().right(1);
  // A blank is no session character: every session name built from an
  // empty one would lose a character.
  if (c.isEmpty()) return;
  sessionChar = c;
  setKeyValue(QStringLiteral("SESSION_CHAR"), sessionChar);
}

void t_initmenu::setJobId(const QString& value) {
  // Unlike the session character, an empty value is stored: " " clears jobId and its key, and
  // "X123" gives 23.
  jobId = value.trimmed().right(2);
  setKeyValue(QStringLiteral("JOB_ID"), jobId);
}

void t_initmenu::setActiveCampaign(const QString& campaign) {
  activeCampaign = campaign;
  setKeyValue(QStringLiteral("ACTIVE_CAMPAIGN"), campaign);
  // Read after the key is set, so the table read sees the new campaign.
  readSessionTable();
}

QString t_initmenu::environment(const QString& name) const {
  // In remote mode the local environment is never read: a name the server did not send comes back
  // as the literal ${NAME}.
  if (remoteMode) {
    if (serverEnvironment) {
      auto it = serverEnvironment->constFind(name);
      if (it != serverEnvironment->constEnd()) return it.value();
    }
    return QStringLiteral("${") + name + QLatin1Char('}');
  }
  return localname::fromBytes(qgetenv(localname::bytes(name).constData()));
}

const QMap<QString, QString>& t_initmenu::sessionVariables(const QString& session) const {
  // A static empty map lets an unknown session still return a reference that stays valid.
  static const QMap<QString, QString> none;
  auto it = setvarTable.constFind(session);
  return it == setvarTable.constEnd() ? none : it.value();
}
