/*
 * Converts a process control file into its panel file without a window, and builds a campaign tree
 * from a campaign-creation input file. edtPCF makes sure the panel file exists, copying its master
 * copy from the PTH_UPDPAN path when it is missing, optionally moves the work onto a scratch copy,
 * and hands both names to the menu auxiliary program through a short-lived keyword list. newCamp
 * reads its input file once and walks its LIST_SUBDIRS and LIST_FILES keywords.
 */
#include "core/pcfedit.h"

#include <QStringList>

#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuauxactions.h"
#include "core/message.h"
#include "core/ownedlist.h"
#include "core/utils.h"

namespace {
// Null until setPcfQuestion is called; while null, a missing panel file is replaced by its master
// copy without asking.
t_pcfQuestion g_pcfQuestion = nullptr;
}

void setPcfQuestion(t_pcfQuestion ask) { g_pcfQuestion = ask; }

QString edtPCF(const QString& pcfName, bool scratch) {
  const QString f = expandSystemVariables(pcfName);
  if (f.isEmpty()) return QString();

  QString p = g_initmenu.inputFileName(QStringLiteral("EDITPCF_INP"));
  if (!fileExists(expandSystemVariables(p))) {
    const QString c = expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_UPDPAN")) +
                                            baseFileName(p, false));
    if (g_initmenu.batchMode != t_initmenu::kBatch && g_pcfQuestion) {
      const QString question = QStringLiteral("File ") + p + QStringLiteral(" does not exist,\nDo you wish to use ") +
                               c + QStringLiteral(" ?");
      if (!g_pcfQuestion(question)) return QString();
    }
    if (copyFile(c, p) != 0) return QString();
  }

  // The scratch name joins the scratch path, the panel file's base name, an underscore and the
  // unique id, so each run works on a copy of its own.
  if (scratch) {
    const QString s = g_initmenu.keyPath(QStringLiteral("PTH_SCR")) + baseFileName(p, false) +
                      QLatin1Char('_') + g_initmenu.uniqueId();
    if (copyFile(p, s) != 0) return QString();
    p = s;
  }

  int result = 1;
  {
    t_ownedList<t_keyword> keywords;
    // append hands back the pointer it took over, so the value is set on the item the list now
    // owns.
    keywords.append(std::make_unique<t_keyword>(menuaux::kFilePcf))->setValue(f);
    keywords.append(std::make_unique<t_keyword>(menuaux::kFileSkeleton))->setValue(p);
    t_keyword dummy(QStringLiteral("DUMMY"));
    // An error text raised here leaves before the scratch copy goes: the
    // catcher may want to look at it.
    result = dummy.menuaux(menuaux::kPcfEdit, keywords);
  }
  if (result == 0) return p;
  // Any result but 0 removes a scratch copy; a panel file that is no scratch copy stays in place.
  if (scratch) r_file(expandSystemVariables(p)).remove();
  return QString();
}

int newCamp(const QString& inputFile, const QString& campaignDir) {
  QString c = expandSystemVariables(campaignDir);
  if (c.isEmpty()) c = expandSystemVariables(g_initmenu.activeCampaign);
  const QChar sep = pathSeparator();
  // Without a directory every subdirectory and copy would land at the
  // root of the file system.
  if (QString(c).remove(QLatin1Char('/')).remove(QLatin1Char('\\')).trimmed().isEmpty()) {
    showMessage(QStringLiteral("newCamp: no campaign directory"));
    return 1;
  }
  // A directory that exists already is fine; a failure shows with the
  // subdirectories.
  r_dir(dirName(c)).mkdir(c);

  const t_inpfile input(inputFile, -1, true);
  const r_dir campaign(c);
  if (const t_keyword* subdirs = input.findKeyword(QStringLiteral("LIST_SUBDIRS"))) {
    // The value is a copy, so taking out the quotes leaves the keyword's values as read.
    for (QString v : subdirs->values) {
      v.remove(QLatin1Char('"'));
      const QString d = c + sep + v;
      if (!r_dir(d).exists() && !campaign.mkdir(d)) showMessage(QStringLiteral("Error Creating Directory ") + d);
    }
  }
  if (const t_keyword* files = input.findKeyword(QStringLiteral("LIST_FILES"))) {
    QStringList fields;
    for (const QString& r : files->values) {
      splitQuoted(r, fields);
      // A row must split into exactly two non-empty fields: a source path ending in a file
      // pattern, and the target subdirectory inside the campaign.
      if (fields.size() != 2 || fields.at(0).isEmpty() || fields.at(1).isEmpty()) {
        showMessage(QStringLiteral("newCamp: wrong option ") + r);
        continue;
      }
      QString s = expandSystemVariables(dirName(fields.at(0)));
      // A bare pattern names files of the current directory, not of the
      // root; "/x" is still the root's.
      if (s.isEmpty()) {
        const QChar first = fields.at(0).at(0);
        s = (first == QLatin1Char('/') || first == QLatin1Char('\\')) ? QString(first)
                                                                   : QStringLiteral(".");
      }
      const QString pattern = baseFileName(fields.at(0), false);
      const QStringList names = r_dir(s).entryList(pattern, QDir::Files);
      for (const QString& n : names)
        copyFile(s + sep + n, c + sep + fields.at(1) + sep + n);
    }
  }
  // Once a campaign directory is named the result is 0; later failures show only as messages.
  return 0;
}
