// Process control files from the main window: the file chosen and
// converted into its panel file, and the input files of its scripts'
// programs offered for editing. The conversion itself is core/pcfedit's.

#include <QListWidget>
#include <QMessageBox>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/pcfedit.h"
#include "core/utils.h"
#include "mainwin/mainwin.h"
#include "panels/filedialog.h"
#include "panels/selwin.h"

namespace {

// Passed to setPcfQuestion as the question for the conversion. Yes is the default button and
// Escape counts as No, so a dismissed box returns false.
bool askToUseMaster(const QString& text) {
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Question"), text,
                  QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

// A cancelled dialog returns empty without calling edtPCF. Otherwise the question is installed
// before edtPCF converts the chosen file, and its result is returned.
QString t_mainwin::choosePcf() {
  const QString f = fileDialog(
      expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_PCF"))),
      QStringLiteral("*.") + g_initmenu.keyValue(QStringLiteral("EXT_PCF")) + QStringLiteral(";;*.*"),
      nullptr, nullptr, QStringLiteral("Process Control File"), QString());
  if (f.isEmpty()) return QString();
  setPcfQuestion(askToUseMaster);
  return edtPCF(f, false);
}

// Field 0 of each row is shown as its number, field 1 is the script and field 2 the optional
// directory. Each program that scriptPrograms lists gives one row. A script for which it returns
// null goes into missing, which must not be null.
QList<t_mainwin::t_pcfProgram> t_mainwin::pcfPrograms(const t_keyword& scripts,
                                                      QStringList* missing) {
  QList<t_pcfProgram> rows;
  const QString ext = g_initmenu.keyValue(QStringLiteral("EXT_INP"));
  QStringList fields;
  for (const QString& row : scripts.values) {
    splitQuoted(row, fields);
    // A row of fewer fields has no script to look at.
    if (fields.size() < 2 || fields.at(1).trimmed().isEmpty()) continue;
    const QString script = fields.at(1).trimmed();
    const std::unique_ptr<QStringList> programs = scriptPrograms(script);
    if (!programs) {
      missing->append(script + QLatin1Char('\n'));
      continue;
    }
    for (const QString& program : *programs) {
      t_pcfProgram p;
      // value(2) yields an empty string for a two-field row, so such a row has no directory.
      p.optDir = fields.value(2).trimmed();
      p.inputFile = program + QLatin1Char('.') + ext;
      // Example: fields "7" and "S1", no directory and program "ABC" give "   7", then "S1" padded
      // to 10, then 10 blanks, then "ABC." plus the input extension. Longer fields are not cut.
      p.text = QStringLiteral("%1 %2 %3 %4")
                   .arg(fields.at(0).trimmed().rightJustified(4, QLatin1Char(' ')),
                        script.leftJustified(10, QLatin1Char(' ')),
                        p.optDir.leftJustified(10, QLatin1Char(' ')), p.inputFile);
      rows.append(p);
    }
  }
  return rows;
}

bool t_mainwin::edtVXM() {
  const QString p = choosePcf();
  if (p.isEmpty()) return false;
  const t_inpfile pcf(p, -1, true);
  const t_keyword* scripts = pcf.findKeyword(QStringLiteral("LIST_OF_SCRIPTS"));
  if (!scripts) {
    showMessage(QStringLiteral("edtVXM: keyword not found: ") + QStringLiteral("LIST_OF_SCRIPTS"));
    return false;
  }
  QStringList missing;
  const QList<t_pcfProgram> rows = pcfPrograms(*scripts, &missing);
  // Each missing name already ends in a newline, so joining with nothing puts one name per line.
  if (!missing.isEmpty()) showMessage(QStringLiteral("Scripts Not found:\n") + missing.join(QString()));

  QStringList items;
  for (const t_pcfProgram& r : rows) items.append(r.text);
  QStringList result;
  // Items are in the order of rows, so place i in the dialog's list is rows[i] below.
  t_seldial dialog(this, scripts->name, items, &result, true);
  if (dialog.exec() != QDialog::Accepted) return false;

  // The rows chosen, by their place in the list: the display text is for
  // the eye and holds fields that may be blank or hold blanks themselves.
  const QString opt = g_initmenu.keyPath(QStringLiteral("PTH_OPT"));
  const QString ext = g_initmenu.keyValue(QStringLiteral("EXT_INP"));
  const QChar sep = pathSeparator();
  for (int i = 0; i < dialog.list()->count() && i < rows.size(); ++i) {
    if (!dialog.list()->item(i)->isSelected()) continue;
    const t_pcfProgram& r = rows.at(i);
    m_queue.append(opt + r.optDir + sep + r.inputFile);
    // A menu file is copied into the option directory under its base name and the input extension
    // only when no such file exists there. Existing copies are never overwritten.
    for (const t_inpfile* menu : g_initmenu.menuFiles) {
      const QString t = opt + r.optDir + sep + baseFileName(menu->name, true) +
                        QLatin1Char('.') + ext;
      if (!fileExists(expandSystemVariables(t))) copyFile(menu->name, t);
    }
  }
  // Index -1 makes editNextFile's increment open entry 0. A false run flag keeps the job suffix
  // off the names.
  m_queueIndex = -1;
  m_runFlag = false;
  editNextFile();
  return true;
}
