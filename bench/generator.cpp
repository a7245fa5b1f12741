/*
 * Builds the benchmarks' synthetic input files, menu configuration, mode files and CPU files as
 * raw bytes and writes them to disk. inputFile puts one group() of ten keywords per group first,
 * then one panel() per group, so every keyword comes before the first panel. The groups name
 * keywords that only writeConfiguration's menu file defines, such as DIR_OUT, EXT_OUT and the
 * AGENCY row of USERVAR. Each writer gives an empty name, or false, at the first file it cannot
 * write, and leaves in place what it wrote before.
 */
#include "bench/generator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace benchgen {

namespace {

QByteArray number(int n) { return QByteArray::number(n); }

// Ten keywords of one group g: every kind the reader, the update and the
// evaluation know, each leaning on the group's other keywords.
QByteArray group(int g) {
  // The suffix of every name in the group: group 7 gives CHK_7, VAL_7 and so on, so names stay
  // distinct for any number of groups.
  const QByteArray n = number(g);
  QByteArray t;
  // Starting values stay within their own checks: CHK_ follows the group's parity, and VAL_ takes
  // g % 90 (group 95 gives 5) inside check_min 0 and check_max 90.
  t += "\n! Group " + n + ": a switch and a value it turns on\nCHK_" + n + " 1  \"" + number(g % 2) +
       "\"\n  ## widget = checkbox\n";
  t += "\nVAL_" + n + " 1  \"" + number(g % 90) +
       "\"\n  ## widget = lineedit; check_type = integer; check_min = 0; check_max = 90\n"
       "  ## activeif = CHK_" +
       n + " = 1\n";
  t += "\n! Several values in the list form\nLIST_" + n + " 3\n  \"A_" + n + "\"\n  \"B_" + n + "\"\n  \"C_" +
       n + "\"\n  ## widget = combobox; editable = false; cards = A_" + n + " B_" + n + " C_" + n + "\n";
  t += "\nSEL_" + n + " 0\n  ## widget = selwin; pointer = LIST_" + n + "; maxfiles = 1\n  # $first\n";
  t += "\nTAB_" + n + " -1 3\n  ALPHA 1.234 first station\n  BRAVO 0.980 second station of " + n +
       "\n  ## widget = uniline; check_type.2 = real\n";
  // g % 10 keeps the value inside the spinbox's range of 0 to 10.
  t += "\n! The old positional descriptor form\nOLD_" + n + " 1  \"" + number(g % 10) +
       "\"\n# spinbox 0 10 1\n";
  // $(AGENCY) and the DIR_OUT and EXT_OUT of OUT_ below are defined in the menu file that
  // writeConfiguration writes.
  t += "\nDEP_" + n + " 1  \"Run $YSS+0 of $(AGENCY)\"\n  ## widget = lineedit; updateifchanged = VAL_" + n +
       " LIST_" + n + "\n";
  t += "\nAUX_" + n +
       " 1  \"0\"\n  ## widget = lineedit; menuaux = MENUAUX; action = COUNT; menuauxkeys = LIST_" + n +
       "\n  ## updateifsave = CHK_" + n + " = 2 OR VAL_" + n + " < 0\n";
  t += "\n! No widget: never resolved, its descriptor not kept\nRAW_" + n + " 2\n  \"one " + n +
       "\"\n  \"two\"\n";
  t += "\nOUT_" + n + " 1  \"FILE" + n + "\"\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_OUT\n";
  return t;
}

QByteArray panel(int g) {
  const QByteArray n = number(g);
  // Group 0's panel has no condition; every other panel depends on its own group, e.g. group 3
  // gives "CHK_3 = 1 OR VAL_3 > 5 " with its trailing space before the hashes.
  const QByteArray condition = g == 0 ? QByteArray() : "CHK_" + n + " = 1 OR VAL_" + n + " > 5 ";
  QByteArray t = "\n\n# BEGIN_PANEL " + condition + "#####################################################\n";
  // leftJustified(8) pads the number with spaces to eight characters, so the line keeps one width
  // for numbers of up to eight digits.
  t += "# GROUP " + n.leftJustified(8) + "                                                            #\n";
  t += "# Switch  > % <   Value > %%% <                                                 # CHK_" + n +
       " VAL_" + n + "\n";
  t += "# List    > %%%%%%%% <  First > %%%%%%%% <                                      # LIST_" + n +
       " SEL_" + n + "\n";
  t += "# Table   > Name Height Remark__________ <                                      # TAB_" + n + "\n";
  t += "# Old     > %% <  Text > %%%%%%%%%%%%%%%%%%%% <                                 # OLD_" + n +
       " DEP_" + n + "\n";
  t += "# Count   > %% <  File > %%%%%%%%%%%% <                                         # AUX_" + n +
       " OUT_" + n + "\n";
  t += "# END_PANEL #####################################################################\n";
  return t;
}

}  // namespace

bool writeBytes(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  // True only when the file opened and every byte was written; an empty array writes nothing and
  // still counts, as the empty lock files of writeCpuFile need.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool copyTree(const QString& from, const QString& to) {
  QDir().mkpath(to);
  for (const QFileInfo& e :
       QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    const QString target = to + QLatin1Char('/') + e.fileName();
    // Recurses into directories and copies files; QFile::copy does not overwrite, so a name
    // already present below `to` fails the copy, and the walk stops there, keeping what it copied
    // so far.
    if (e.isDir() ? !copyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target)) return false;
  }
  return true;
}

QByteArray inputFile(int keywords) {
  // Rounds up to whole groups of ten, with at least one: 15 keywords give 2 groups (20 keywords),
  // 0 gives 1, 10,000 give 1,000.
  const int groups = qMax(1, (keywords + 9) / 10);
  // The heading counts only the group keywords; the four output-file keywords below come on top.
  QByteArray t =
      "! Synthetic input file of " + number(groups * 10) + " keywords and " + number(groups) + " panels\n";
  for (int g = 0; g < groups; ++g) t += group(g);
  t += "\nSYSODEF 1  \"1\"\n  ## widget = checkbox\n";
  t += "\nSYSOUT 1  \"\"\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_OUT\n";
  t += "\nERRMRG 1  \"0\"\n  ## widget = checkbox\n";
  t += "\nSYSERR 1  \"BENCH\"\n  ## widget = lineedit; path = DIR_OUT; ext = EXT_ERR\n";
  for (int g = 0; g < groups; ++g) t += panel(g);
  return t;
}

QString writeConfiguration(const QString& dir) {
  // CAMP/STA has to exist before SESSIONS.SES is written into it below.
  for (const char* d : {"SCR", "CAMP/OUT", "CAMP/STA"})
    QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(d));
  QByteArray menu =
      "! Menu file of the benchmarks\n\n"
      "ACTIVE_CAMPAIGN 1  \"@/CAMP\"\n\nSESSION_TABLE 1  \"@/CAMP/STA/SESSIONS.SES\"\n\n"
      "MODJULDATE 1  \"60310.000000\"\n\nSESSION_CHAR 1  \"0\"\n\nJOB_ID 1  \"AA\"\n\n"
      "PTH_SCR 1  \"@/SCR\"\n\nPTH_INP 1  \"@\"\n\nPTH_INP_OUT 1  \"@/OUT\"\n\n"
      "DIR_OUT 1  \"OUT\"\n\nEXT_OUT 1  \"OUT\"\n\nEXT_ERR 1  \"ERR\"\n\nMAXJOBNUM 1  \"999\"\n\n"
      "VAR_MINUS 1  \"-1\"\n\nVAR_PLUS 1  \"1\"\n\n"
      "USERVAR -1 2\n  AGENCY  BENCH_AGENCY\n  R  REGIONAL\n  ## widget = uniline\n";
  // Every '@' becomes the directory in the file system's encoding: with dir /tmp/x the campaign is
  // /tmp/x/CAMP and PTH_INP is /tmp/x itself.
  menu.replace('@', QFile::encodeName(dir));
  const QString name = dir + QStringLiteral("/MENU.INP");
  if (!writeBytes(name, menu)) return QString();
  if (!writeBytes(dir + QStringLiteral("/CAMP/STA/SESSIONS.SES"),
                  "LIST_OF_SESSIONS -1 2\n  ???0\n  ## widget = uniline\n"))
    return QString();
  return name;
}

QString writeConversionMode(const QString& dir, const QString& input, const QString& output) {
  // Named after the input without its last suffix: SMALL.INP gives SMALL_MODE.INP in dir, so two
  // inputs of one base name share a mode file.
  const QString name =
      dir + QLatin1Char('/') + QFileInfo(input).completeBaseName() + QStringLiteral("_MODE.INP");
  const QByteArray mode = "INP_FILE_NAME 1  \"" + QFile::encodeName(input) + "\"\n\nOUT_FILE_NAME 1  \"" +
                          QFile::encodeName(output) + "\"\n";
  return writeBytes(name, mode) ? name : QString();
}

QString writeCpuFile(const QString& dir, int rows, int locks) {
  const QByteArray base = "CPU_BENCH" + number(rows);
  const QString name = dir + QLatin1Char('/') + QLatin1String(base) + QStringLiteral(".INP");
  // The lock directory is below SCR, named after the CPU file with CPU_ in front: 5 rows give
  // SCR/CPU_CPU_BENCH5.
  const QString lockDir = dir + QStringLiteral("/SCR/CPU_") + QLatin1String(base);
  // Emptied first, so locks from an earlier call do not add to the `locks` made now.
  QDir(lockDir).removeRecursively();
  QDir().mkpath(lockDir);
  // Each row but the last gets locks / rows files and the last gets the rest: 3 rows and 10 locks
  // give 3, 3 and 4; no rows gives no row lines and no lock files.
  const int each = rows > 0 ? locks / rows : 0;
  // One row would stand on the name line; the benchmarks take more.
  QByteArray t = "LIST_OF_CPUS " + number(qMax(rows, 2)) + "\n";
  int made = 0;
  for (int r = 0; r < rows; ++r) {
    const bool last = r == rows - 1;
    const int mine = last ? locks - made : each;
    const QByteArray cpu = "CPU" + number(r).rightJustified(4, '0');
    // The fourth field equals the row's lock count and is one higher on the last row only, the one
    // row the header says is not full.
    t += "  \"" + cpu + "\" \"ssh " + cpu + " <COMMAND> <ARGV>\" \"BENCH\" \"" +
         number(last ? mine + 1 : mine) + "\" \"\" \"600\"\n";
    for (int i = 0; i < mine; ++i) {
      if (!writeBytes(lockDir + QLatin1Char('/') + QLatin1String(cpu) + QStringLiteral(".999999_J") +
                          QString::number(i),
                      QByteArray()))
        return QString();
    }
    made += mine;
  }
  return writeBytes(name, t) ? name : QString();
}

}  // namespace benchgen
