/*
 * Reads a process control file in its converted form. The constructor finds LIST_OF_SCRIPTS and
 * keeps the indexes of the rows that hold any non-blank field. scriptVariables turns one of those
 * rows, counted from 0 among the kept rows, into the map of variables a script receives. PID,
 * SCRIPT and OPT_DIR come from the row, and an optional fourth field is a campaign looked up in
 * the menu's CAMPAIGN list. The protocol and log directories below the campaign must exist, and
 * SPECIALS and PARAMETERS rows for the PID add SKIP, SLAVE and PARAMn. Each error is shown as a
 * message and gives 1.
 */
#include "engine/pcffile.h"

#include <algorithm>

#include <QStringList>

#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/utils.h"
#include "engine/startlooks.h"

namespace {

// Keys the caller already put in the map win over the file's values; every "if absent" setting
// below goes through here.
void setIfAbsent(QMap<QString, QString>& map, const QString& key, const QString& value) {
  if (!map.contains(key)) map.insert(key, value);
}

// One of the campaign's two run directories (protocol or log): menu key,
// path below the campaign, existence. Empty when it failed (reported).
QString runDirectory(const QString& base, const QString& dirKey, const QString& label, t_startLooks* looks) {
  // An empty value from the menu is reported as the keyword not found.
  const QString d = g_initmenu.keyValue(dirKey);
  if (d.isEmpty()) {
    showMessage(QStringLiteral("Keyword ") + dirKey +
                QStringLiteral(" not found\nupdate the correspondent menu input file "
                               "(MENU_EXT.INP by default)"));
    return QString();
  }
  // The base already ends with a separator, so with base "/c/C1/" and a menu value "PRT" the path
  // is "/c/C1/PRT/".
  const QString path = base + d + pathSeparator();
  // With looks, the existence check goes through it instead of the file system.
  if (!(looks ? looks->isDir(path) : r_dir(path).exists())) {
    showMessage(label + QStringLiteral(" Directory ") + path + QStringLiteral(" does not exist"));
    return QString();
  }
  return path;
}

// A campaign of the list is the one named when the last name of its
// directory is that name: a part of another name is no match. On a match
// the directory becomes its parent, with the separator that ends it.
bool cutLastName(QString& dir, const QString& name) {
  auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
  // Trailing separators are skipped first, so "/data/C1/" and "/data/C1" both match C1; both slash
  // kinds count on every platform.
  qsizetype end = dir.size();
  while (end > 0 && isSeparator(dir.at(end - 1))) --end;
  const qsizetype start = end - name.size();
  // Example: dir "/data/C1", name "C1": end 8, start 6, the last two characters match and dir[5]
  // is '/', so dir becomes "/data/". For "/data/XC1", dir[6] is 'X' and the next line rejects it.
  // An empty name never matches.
  if (name.isEmpty() || start < 0 || QStringView(dir).mid(start, name.size()) != name) return false;
  if (start > 0 && !isSeparator(dir.at(start - 1))) return false;
  // The separator before the name stays, so the parent ends with one; a dir that is just the name
  // becomes empty.
  dir.truncate(start);
  return true;
}

}  // namespace

t_pcffile::t_pcffile(const QString& fileName) : t_inpfile(fileName, -1, true) {
  scripts = findKeyword(QStringLiteral("LIST_OF_SCRIPTS"));
  // Without the keyword no rows are kept, and numScripts reports none.
  if (!scripts) return;
  for (int i = 0; i < scripts->values.size(); ++i) {
    QStringList fields;
    splitQuoted(scripts->values.at(i), fields);
    // The index into scripts->values is kept, so a later row number counts only rows that hold a
    // field.
    if (std::any_of(fields.cbegin(), fields.cend(), [](const QString& f) { return !f.trimmed().isEmpty(); }))
      m_scriptRows.append(i);
  }
}

t_pcffile::~t_pcffile() = default;

int t_pcffile::numScripts() const {
  // Reported on every call that finds no rows.
  if (m_scriptRows.isEmpty()) {
    showMessage(QStringLiteral("No scripts in PCF"));
    return 0;
  }
  return int(m_scriptRows.size());
}

QString t_pcffile::pcfName(bool dropExtension) const {
  const t_keyword* k = findKeyword(QStringLiteral("PCFFILRS"));
  if (!k || k->values.isEmpty()) return QString();
  return baseFileName(k->values.first(), dropExtension);
}

int t_pcffile::scriptVariables(QMap<QString, QString>& map, int row, bool& ownCampaign,
                               t_startLooks* looks) const {
  // Reset first so that every early return leaves it false unless a campaign was given.
  ownCampaign = false;
  if (!scripts) {
    showMessage(QStringLiteral("No scripts in PCF"));
    return 1;
  }
  QStringList fields;
  // A row out of range leaves the fields empty, so it fails the check below as script number row +
  // 1.
  if (row >= 0 && row < m_scriptRows.size()) splitQuoted(scripts->values.at(m_scriptRows.at(row)), fields);
  if (fields.size() < 3 || fields.at(0).isEmpty() || fields.at(1).isEmpty() ||
      fields.at(2).isEmpty()) {
    showMessage(QStringLiteral("PID, SCRIPT, and OPT_DIR are mandarory!\n") +
                QString::asprintf("They are not given for script number %d", row + 1));
    return 1;
  }
  // The row's own PID, not one the caller may have put in the map, is what SPECIALS and PARAMETERS
  // rows are matched against.
  const QString pid = fields.at(0);
  setIfAbsent(map, QStringLiteral("PID"), pid);
  setIfAbsent(map, QStringLiteral("SUB_PID"), QStringLiteral("000"));
  setIfAbsent(map, QStringLiteral("SCRIPT"), fields.at(1));
  setIfAbsent(map, QStringLiteral("OPT_DIR"), fields.at(2));

  // value(3) is empty when the row has only three fields, and then there is no own campaign.
  const QString campaign = fields.value(3);
  if (!campaign.isEmpty()) {
    ownCampaign = true;
    // Unlike the keys above, the campaign overwrites what the map held.
    map.insert(QStringLiteral("CAMPAIGN"), campaign);
    const t_keyword* list = g_initmenu.findKeyword(QStringLiteral("CAMPAIGN"));
    if (!list) {
      showMessage(QStringLiteral("No campaign list (CAMPAIGN) in the menu: campaign not found in the list: ") + campaign);
      return 1;
    }
    QString parent;
    bool foundOne = false;
    QStringList entryFields;
    // Every entry is checked, so a second match is an error rather than the first one winning;
    // only the first field of an entry is the directory.
    for (const QString& entry : list->values) {
      splitQuoted(entry, entryFields);
      QString dir = entryFields.value(0);
      if (!cutLastName(dir, campaign)) continue;
      if (foundOne) {
        showMessage(QStringLiteral("More than one campaign found in the list") + campaign);
        return 1;
      }
      foundOne = true;
      parent = dir;
    }
    if (!foundOne) {
      showMessage(QStringLiteral("Campaign not found in the list: ") + campaign);
      return 1;
    }
    // CAMP_DRV keeps the parent as listed, CAMP_PTH has the system variables expanded.
    map.insert(QStringLiteral("CAMP_DRV"), parent);
    map.insert(QStringLiteral("CAMP_PTH"), expandSystemVariables(parent));
  }

  setIfAbsent(map, QStringLiteral("REQ_CPU"), fields.value(4));
  // Always set, overwriting: "Y" only for a sixth field of exactly "S"; a missing or other field
  // gives "N".
  map.insert(QStringLiteral("SINGLETON"),
             fields.value(5) == QLatin1String("S") ? QStringLiteral("Y") : QStringLiteral("N"));
  QString waitFor;
  // Fields from the seventh on, each followed by a space: fields A and B give "A B ". With none,
  // WAIT_FOR is empty.
  for (qsizetype i = 6; i < fields.size(); ++i) waitFor += fields.at(i) + QLatin1Char(' ');
  setIfAbsent(map, QStringLiteral("WAIT_FOR"), waitFor);

  // Without a campaign in the row, CAMP_PTH and CAMPAIGN are whatever the caller put in the map;
  // with neither, the base is the separator alone.
  const QString base = map.value(QStringLiteral("CAMP_PTH")) + map.value(QStringLiteral("CAMPAIGN")) +
                       pathSeparator();
  // The protocol directory is checked first; its failure returns before the log directory is
  // looked at.
  const QString protocolDir = runDirectory(base, QStringLiteral("DIR_VXMPRT"), QStringLiteral("VXM-Protocol"), looks);
  if (protocolDir.isEmpty()) return 1;
  map.insert(QStringLiteral("PTH_VXMPRT"), protocolDir);
  map.insert(QStringLiteral("EXT_VXMPRT"), g_initmenu.keyValue(QStringLiteral("EXT_VXMPRT")));
  const QString logDir = runDirectory(base, QStringLiteral("DIR_VXMLOG"), QStringLiteral("VXM-Log"), looks);
  if (logDir.isEmpty()) return 1;
  map.insert(QStringLiteral("PTH_VXMLOG"), logDir);
  map.insert(QStringLiteral("EXT_VXMLOG"), g_initmenu.keyValue(QStringLiteral("EXT_VXMLOG")));

  QStringList special;
  if (const t_keyword* specials = findKeyword(QStringLiteral("SPECIALS"))) {
    for (const QString& r : specials->values) {
      splitQuoted(r, special);
      // SKIP when the fourth field is SKIP and the first names this PID. SLAVE is set when a
      // PARALLEL row's sixth field names the PID; a later such row overwrites it.
      if (special.size() > 3 && special.at(3) == QLatin1String("SKIP") && special.at(0) == pid)
        setIfAbsent(map, QStringLiteral("SKIP"), QStringLiteral("TRUE"));
      if (special.size() > 5 && special.at(3) == QLatin1String("PARALLEL") && special.at(5) == pid)
        map.insert(QStringLiteral("SLAVE"), special.at(0));
    }
  }
  if (const t_keyword* parameters = findKeyword(QStringLiteral("PARAMETERS"))) {
    for (const QString& r : parameters->values) {
      splitQuoted(r, special);
      if (special.value(0) != pid) continue;
      // Fields from the fourth on become PARAM1, PARAM2 and so on (k = 3 gives PARAM1); with
      // several rows for the PID, the first row's value of each key wins.
      for (qsizetype k = 3; k < special.size(); ++k)
        setIfAbsent(map, QString::asprintf("PARAM%d", int(k - 2)), special.at(k));
    }
  }
  return 0;
}
