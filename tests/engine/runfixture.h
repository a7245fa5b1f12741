#ifndef MENU_TESTS_ENGINE_RUNFIXTURE_H
#define MENU_TESTS_ENGINE_RUNFIXTURE_H

// A small installation for the run's tests in a temporary directory: a menu
// file with the keys a run reads, a campaign with its protocol and log
// directories, a CPU file and run input files written from key lists.

#include <QDir>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "../core/testutil.h"
#include "core/initmenu.h"

namespace runfixture {

using t_keys = QList<QPair<QString, QString>>;

// One keyword block: a single value, or rows when the value holds "\n". A
// value that begins with a quote is written as it stands (quoted fields).
inline QByteArray block(const QString& name, const QString& value) {
  const QStringList rows = value.split(QLatin1Char('\n'));
  QByteArray b = name.toLatin1();
  if (rows.size() == 1) {
    if (value.startsWith(QLatin1Char('"')))
      b += " 1  " + value.toLatin1() + "\n\n";
    else
      b += " 1  \"" + value.toLatin1() + "\"\n\n";
  } else {
    b += " " + QByteArray::number(rows.size()) + "\n";
    for (const QString& r : rows) b += "  " + r.toLatin1() + "\n";
    b += "\n";
  }
  return b;
}

// An output or error file name is what the user typed (its "#" input
// line); without one the evaluation makes up a name of its own.
inline QByteArray blocks(const t_keys& keys) {
  QByteArray b;
  for (const auto& k : keys) {
    QByteArray one = block(k.first, k.second);
    if (k.first.endsWith(QLatin1String("SYSOUT")) || k.first.endsWith(QLatin1String("SYSERR"))) {
      one.chop(1);
      one += "  # " + k.second.toLatin1() + "\n\n";
    }
    b += one;
  }
  return b;
}

class t_installation {
 public:
  t_installation() : m_tmp(std::make_unique<QTemporaryDir>()) {}
  bool valid() const { return m_tmp->isValid(); }
  QString path(const QString& name = QString()) const {
    return name.isEmpty() ? m_tmp->path() : m_tmp->filePath(name);
  }

  // Loads the menu; extra keys come first, so they win.
  void loadMenu(const t_keys& extra = {}) {
    QDir(path()).mkpath(QStringLiteral("SCR"));
    QDir(path()).mkpath(QStringLiteral("CAMP/DEMO/PRT"));
    QDir(path()).mkpath(QStringLiteral("CAMP/DEMO/LOG"));
    QDir(path()).mkpath(QStringLiteral("CAMP/OTHER/PRT"));
    QDir(path()).mkpath(QStringLiteral("CAMP/OTHER/LOG"));
    t_keys keys = extra;
    keys += t_keys{{"PTH_INP", path() + "/"},
                   {"PTH_INP_OUT", path() + "/"},
                   {"PTH_SCR", path("SCR")},
                   {"SESSION_CHAR", "0"},
                   {"ACTIVE_CAMPAIGN", path("CAMP/DEMO")},
                   {"CAMPAIGN", "\"" + path("CAMP/DEMO") + "\"\n\"" + path("CAMP/OTHER") + "\""},
                   {"DIR_VXMPRT", "PRT"},
                   {"DIR_VXMLOG", "LOG"},
                   {"EXT_VXMPRT", "PRT"},
                   {"EXT_VXMLOG", "LOG"}};
    testutil::writeFile(path("MENU.INP"), blocks(keys));
    QCOMPARE(g_initmenu.init(path("MENU.INP")), 0);
    // A wildcard table of one session a day.
    g_initmenu.sessionIds = QStringList{QStringLiteral("???0")};
    g_initmenu.sessionStarts = QStringList{QString()};
  }

  QString writeCpuFile(const QString& name = QStringLiteral("CPU.INP")) {
    testutil::writeFile(path(name), block(QStringLiteral("LIST_OF_CPUS"),
                                          QStringLiteral("\"LOCAL\" \"<COMMAND> <ARGV>\" \"LOCAL\" \"4\" \"\" \"\"")));
    return path(name);
  }

  QString writeRunInput(const t_keys& keys, const QString& name = QStringLiteral("RUN.INP")) {
    testutil::writeFile(path(name), blocks(keys));
    return path(name);
  }

 private:
  std::unique_ptr<QTemporaryDir> m_tmp;
};

}  // namespace runfixture

#endif
