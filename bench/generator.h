#ifndef MENU_BENCH_GENERATOR_H
#define MENU_BENCH_GENERATOR_H

// Synthetic but valid input files of a given number of keywords, and the
// small menu configuration that evaluates them, for the benchmarks. The
// files use every block form, both descriptor forms, pointers,
// dependencies, conditions and panels; they call no outside program.

#include <QByteArray>
#include <QString>

namespace benchgen {

// An input file of `keywords` keywords (rounded up to whole groups of
// ten) with one panel per group, ending in the output-file keywords.
QByteArray inputFile(int keywords);

// The menu files that the generated files need, written into `dir`
// (which must exist). Returns the name of the main menu file.
QString writeConfiguration(const QString& dir);

// A mode file that converts `input` into `output`; returns its name.
QString writeConversionMode(const QString& dir, const QString& input, const QString& output);

// A CPU file of `rows` rows in `dir`, and `locks` lock files of another
// process spread over its rows, in its lock directory. Every row but the
// last is full, so a pick looks at all rows. Returns the CPU file's name.
QString writeCpuFile(const QString& dir, int rows, int locks);

bool writeBytes(const QString& name, const QByteArray& bytes);

// A copy of the tree `from` below `to`, for a scratch installation.
bool copyTree(const QString& from, const QString& to);

}  // namespace benchgen

#endif
