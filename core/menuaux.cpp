// The call of the menu auxiliary program: a generated input file with the
// caller's keywords and an action, run, then read back for a return code.

#include <sys/stat.h>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/runcommand.h"
#include "core/utils.h"

namespace {

// The mode of the generated file: no wider than any input file whose
// values it copies, and the owner's alone when none is known.
mode_t scratchMode(const QList<t_keyword*>& keywords) {
  mode_t mode = 0666;
  bool known = false;
  for (const t_keyword* k : keywords) {
    if (!k->owner || k->owner->fileName().isEmpty() || g_initmenu.remoteMode) continue;
    struct stat st;
    if (::stat(localname::bytes(k->owner->fileName()).constData(), &st) != 0) return 0600;
    mode &= st.st_mode & 0666;
    known = true;
  }
  return known ? mode | 0600 : 0600;
}

void writeSingle(r_file& out, const QString& name, const QString& value) {
  t_keyword k(name);
  k.setValue(value);
  k.write(out);
}

}  // namespace

int t_keyword::menuaux(const QString& action, const QList<t_keyword*>& keywords) {
  const QString id = g_initmenu.uniqueId();
  const QString fileName = g_initmenu.menuauxInpName() + QLatin1Char('_') + id;
  // Expanded once, as the generated file's name is: the program, the
  // message and the removal all need the same real name.
  const QString errName = expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_SCR")) +
                                                g_initmenu.inputFileName(QStringLiteral("MENUAUX_ERR")) +
                                                QLatin1Char('_') + id);
  const QString program =
      g_initmenu.commandPath(QStringLiteral("MENUAUX")) + g_initmenu.keyValue(QStringLiteral("MENUAUX_EXE"));

  // A stale file of that name would read back as the program's answer.
  {
    r_file stale(fileName);
    stale.setOwnName(true);
    if (stale.exists()) stale.remove();
  }

  // A name of ours in the scratch directory, which others may write.
  r_file out(fileName);
  out.setOwnName(true);
  out.setNewFileMode(scratchMode(keywords));
  out.open(QIODevice::WriteOnly);
  for (t_keyword* k : keywords) k->write(out);
  {
    t_keyword environment(QStringLiteral("ENVIRONMENT"));
    environment.addDescriptorLine("initmenu ENVIR_LIST");
    environment.resolve();
    environment.write(out);
  }
  const QString gen = g_initmenu.keyPath(QStringLiteral("PTH_GEN"));
  writeSingle(out, QStringLiteral("CONST"), gen + g_initmenu.inputFileName(QStringLiteral("GEN_CONST_FILE")));
  writeSingle(out, QStringLiteral("DATUM"), gen + g_initmenu.inputFileName(QStringLiteral("GEN_DATUM_FILE")));
  t_keyword(QStringLiteral("SYSOUT")).write(out);
  writeSingle(out, QStringLiteral("SYSERR"), errName);
  writeSingle(out, QStringLiteral("MENUAUX_ACTION"), action);
  writeSingle(out, QStringLiteral("MENUAUX_IRCODE"), QStringLiteral("9"));
  if (!out.close()) return 1;  // reported by the write
  if (!fileExists(fileName)) {
    showMessage(QStringLiteral("Cannot write into file ") + fileName);
    return 1;
  }

  // The list form takes its words as they are: the name is expanded already.
  runCommand(expandSystemVariables(program), QStringList{fileName}, kRunEchoed);

  const t_inpfile answer(fileName, -1, true);
  if (answer.fileName().isEmpty()) return 1;
  const QString code = answer.keyValue(QStringLiteral("MENUAUX_IRCODE"));

  if (code == QLatin1String("0")) {
    if (descriptor->widget() != QLatin1String("dummy")) {
      if (const t_keyword* result = answer.findKeyword(QStringLiteral("MENUAUX_RESULT"))) {
        values = result->values;
        const QString widget = descriptor->widget();
        if (widget == QLatin1String("uniline")) {
          input = values;
          values.clear();
        } else if (widget == QLatin1String("lineedit") && !values.isEmpty()) {
          if (input.isEmpty())
            input.append(values.first());
          else
            input[0] = values.first();
        }
      }
    }
  } else {
    QString message;
    if (code == QLatin1String("9")) {
      message = QStringLiteral("Cannot find or execute ") + program;
    } else if (code == QLatin1String("5")) {
      message = QStringLiteral("Fatal Error in ") + program;
    } else if (code == QLatin1String("2")) {
      message = QStringLiteral("Error in ") + program;
      r_file err(errName);
      if (err.exists() && err.size() > 0) message += QStringLiteral(":\n\n") + readFileText(errName);
    } else {
      message = QStringLiteral("Unknown menuaux return code ") + code;
    }
    // The scratch files stay for whoever catches the text.
    if (g_initmenu.evaluating) throw t_menuauxError(QStringLiteral("t_keyword::menuaux: ") + message);
    if (g_initmenu.quiet != t_initmenu::kQuiet) showMessage(message, true);
  }

  if (g_initmenu.keyValue(QStringLiteral("MENUAUX_DEBUG")) != QLatin1String("1")) {
    if (fileExists(errName)) removeFile(errName);
    removeFile(fileName);
  }

  if (code == QLatin1String("0")) return 0;
  if (code == QLatin1String("9")) return 9;
  if (code == QLatin1String("2")) return 2;
  return 5;
}
