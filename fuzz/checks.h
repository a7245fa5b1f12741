#ifndef MENU_FUZZ_CHECKS_H
#define MENU_FUZZ_CHECKS_H

// The properties that every parser of the core must keep on any input:
// shared by the fuzz targets and by the regression test of their findings.
// Each check returns an empty text when the properties hold, else what
// broke. A crash or a sanitizer report is a finding of its own.

#include <QByteArray>
#include <QString>

namespace fuzzcheck {

// Once per process: a scratch directory as the current directory (below
// $MENU_FUZZ_SCRATCH when that is set), a small menu configuration in it,
// and messages dropped (every bad input has one).
void setUp();

// The input-file reader: keyword blocks, both descriptor forms, panels and
// conditions. What the program writes reads back to the same keywords, and
// writing that again changes nothing; updates, conditions and the
// evaluation end on any file.
QString inputFile(const QByteArray& data);

// The session table reader, and sessions of the table read, moved by
// offsets, with their date texts and time variables.
QString sessionTable(const QByteArray& data);

// The CPU file reader with its rows, picks, capacity, suspend rules and
// statistics; the bytes after the first NUL are names of lock files.
QString cpuFile(const QByteArray& data);

// splitQuoted, splitRow, splitWords and assignmentValue; quoted fields as
// the program writes them split back into the same fields, and the words of
// a text are its parts between white space.
QString textHelpers(const QByteArray& data);

// The frame reader of the remote protocol on byte chunks cut at sizes the
// input gives. Frames it takes encode and decode back to the same payloads,
// whole and byte by byte; how bytes arrive does not change what they mean;
// once broken it stays broken; a payload above its limit is refused.
QString tvxFrames(const QByteArray& data);

// The listing reader of the remote protocol (tvx::parseListing). Every
// entry has a name without blanks; entries written as the server writes them
// read back the same; a reply that the reply check takes as a listing gives
// one entry for each of its lines, with the fields that check saw.
QString remoteListing(const QByteArray& data);

// The reader of the server's environment (t_initmenu::slotData). Names are
// never empty and hold no line end; the bytes after a NUL change nothing;
// the environment written as the server writes it reads back the same; an
// answer to another request changes nothing.
QString serverEnvironment(const QByteArray& data);

}  // namespace fuzzcheck

#endif
