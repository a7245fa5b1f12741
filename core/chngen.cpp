/*
 * Changes option values in a set of input files as an options file asks, and writes a report of
 * the changes to the options file's output. chngen takes its targets from a list of files, a
 * directory, or a list file of directories, drops repeated paths, and applies to each target the
 * old/new triples that optionTriples collects from the options file. A target's lines join the
 * report only after it has been saved, and the report is written once at the end.
 */
#include "core/chngen.h"

#include <QSet>

#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/updpan.h"
#include "core/utils.h"

namespace {

// The keyword brought up to date first, as a field would show it.
QStringList updatedValues(t_keyword* k) {
  k->update(true, true);
  k->resolve();
  return k->values;
}

// A keyword without widget has no input in the file, only its values: the
// new value goes there too, or the change reported would not be written.
void setOption(t_keyword* k, const QString& value) {
  k->setInput(value);
  // The input keeps the text as given, while the stored value is trimmed.
  if (k->descriptor->noWidget()) k->setValue(value.trimmed());
}

}  // namespace

QList<t_optionTriple> optionTriples(t_inpfile& file) {
  QList<t_optionTriple> triples;
  for (const t_keyword* k : file.keywords()) {
    // A NEW_<key> counts only with CHK_<key> at 1: CHK_ORBIT 1, OLD_ORBIT A and NEW_ORBIT B give
    // (ORBIT, A, B). Triples keep file order, and the UNIVERSAL rows come after them.
    if (!k->name.startsWith(QLatin1String("NEW_"))) continue;
    const QString key = k->name.mid(4);
    if (file.keyValue(QStringLiteral("CHK_") + key) != QLatin1String("1")) continue;
    triples.append({key, file.keyValue(QStringLiteral("OLD_") + key), file.keyValue(k->name)});
  }
  t_keyword* universal = file.findKeyword(QStringLiteral("UNIVERSAL"));
  // Each UNIVERSAL row gives key, old and new value from its first three quoted fields; further
  // fields are ignored.
  if (file.keyValue(QStringLiteral("ADVANCED_USERS")) == QLatin1String("1") && universal) {
    for (const QString& row : updatedValues(universal)) {
      QStringList fields;
      splitQuoted(row, fields);
      // A row without its three fields says nothing certain: left out.
      if (fields.size() < 3 || fields.at(0).isEmpty()) continue;
      triples.append({fields.at(0), fields.at(1), fields.at(2)});
    }
  }
  return triples;
}

QStringList inputFilesOf(const QString& dirPath) {
  const QString ext = g_initmenu.keyValue(QStringLiteral("EXT_INP"));
  const r_dir dir(dirPath);
  QStringList out;
  // With EXT_INP set to INP, the pattern takes A.INP and A.INP_01 but not A.INP_1; names are
  // sorted regardless of case.
  for (const QString& name :
       dir.entryList(QStringLiteral("*.") + ext + QStringLiteral(";*.") + ext + QStringLiteral("_??"),
                     QDir::Files, QDir::Name | QDir::IgnoreCase))
    out.append(dir.path() + pathSeparator() + name);
  return out;
}

bool chngen(const QString& inputFileName) {
  t_inpfile file(inputFileName, -1, true);
  // An empty name means the options file could not be read, and in that case no report is written.
  if (file.fileName().isEmpty()) return false;

  QStringList files;
  QStringList dirs;
  QString listName;
  // The three choices are tried in this order, and only the first one set to 1 is used.
  if (file.keyValue(QStringLiteral("RADIO_UPDFIL")) == QLatin1String("1")) {
    if (t_keyword* k = file.findKeyword(QStringLiteral("UPDFIL"))) {
      for (const QString& v : updatedValues(k)) {
        if (!v.trimmed().isEmpty()) files.append(expandSystemVariables(v.trimmed()));
      }
    }
  } else if (file.keyValue(QStringLiteral("RADIO_UPDDIR")) == QLatin1String("1")) {
    // An empty directory would be where the program happens to run.
    const QString dirText = file.keyValue(QStringLiteral("UPDDIR"));
    if (!dirText.isEmpty()) expandWildcards(dirs, dirText);
  } else if (file.keyValue(QStringLiteral("RADIO_UPDLST")) == QLatin1String("1")) {
    t_keyword* k = file.findKeyword(QStringLiteral("UPDLST"));
    if (k && !k->values.isEmpty()) listName = updatedValues(k).value(0).trimmed();
  }
  // This also covers a choice that yields nothing, such as UPDFIL with only blank values; no
  // report is written then.
  if (files.isEmpty() && dirs.isEmpty() && listName.isEmpty()) {
    showMessage(QStringLiteral("chngen: wrong options"));
    return false;
  }

  bool ok = true;
  QString report;
  auto failed = [&](const QString& what, const QString& why) {
    report += QStringLiteral("FAILED ") + what + QStringLiteral(": ") + why + QLatin1Char('\n');
    ok = false;
  };
  // An unreadable list file ends the run, with its failure as the report's only line.
  if (!listName.isEmpty() && !readDirectoryList(listName, dirs)) {
    failed(listName, QStringLiteral("cannot open the list file"));
    writeSysout(&file, report);
    return false;
  }
  // A missing directory is reported and skipped, and the other directories are still searched.
  for (const QString& d : std::as_const(dirs)) {
    const QString path = expandSystemVariables(d);
    if (!r_dir(path).exists()) {
      failed(path, QStringLiteral("no such directory"));
      continue;
    }
    files += inputFilesOf(path);
  }
  // A file named twice (listed and found in a directory) is changed once.
  {
    QSet<QString> seen;
    QStringList unique;
    for (const QString& f : std::as_const(files)) {
      // Paths are compared after cleanPath, so a/./B.INP and a/B.INP count as one file; the first
      // spelling and the order are kept.
      const QString key = QDir::cleanPath(f);
      if (seen.contains(key)) continue;
      seen.insert(key);
      unique.append(f);
    }
    files = unique;
  }

  const QList<t_optionTriple> triples = optionTriples(file);
  for (const QString& name : std::as_const(files)) {
    t_inpfile target(name, -1, true);
    if (target.fileName().isEmpty()) {
      failed(name, QStringLiteral("cannot read the file"));
      continue;
    }
    QString changes;
    for (const t_optionTriple& t : triples) {
      // Only the first keyword of that name whose first input equals the old value is changed; an
      // empty old value matches the first keyword whatever it holds.
      for (t_keyword* k : target.keywordsNamed(t.key)) {
        if (!t.oldValue.isEmpty() && k->firstInput() != t.oldValue) continue;
        setOption(k, t.newValue);
        changes += QStringLiteral("File: ") + name + QStringLiteral(" Key: ") + t.key +
                   QStringLiteral(" Old: ") + t.oldValue + QStringLiteral(" New: ") + t.newValue +
                   QLatin1Char('\n');
        break;
      }
    }
    bool saved;
    {
      t_quietScope quiet;
      // Each readable target is saved, even one with no change.
      saved = target.saveToInpOut();
    }
    // Changes count once they are on the disk.
    if (saved) {
      report += changes;
    } else {
      failed(name, QStringLiteral("cannot write the file"));
    }
  }
  // A report that cannot be written makes the result false even if every file was changed.
  if (!writeSysout(&file, report)) ok = false;
  return ok;
}
