#ifndef MENU_CORE_MENUAUXACTIONS_H
#define MENU_CORE_MENUAUXACTIONS_H

// The actions the menu asks of the menu auxiliary program, and the names of
// the keywords each passes. What the program does with them is its own.

#include <QString>

namespace menuaux {

inline const QString kB2aPrefix = QStringLiteral("B2A_");
inline const QString kA2bPrefix = QStringLiteral("A2B_");
inline const QString kObsHead = QStringLiteral("OBSHEAD");
inline const QString kObsFile = QStringLiteral("OBSFILE");
inline const QString kPcfEdit = QStringLiteral("PCF_EDIT");
inline const QString kPcfSave = QStringLiteral("PCF_SAVE");

// Station-file kinds (the main window's station-file table lists them):
// "<kind>_EDIT" fills a panel file, "<kind>_SAVE" writes back.
inline QString editAction(const QString& kind) { return kind + QStringLiteral("_EDIT"); }
inline QString saveAction(const QString& kind) { return kind + QStringLiteral("_SAVE"); }

// Keywords passed with the actions.
inline const QString kBinaryFile = QStringLiteral("BINARY_FILE");
inline const QString kBinaryFile2 = QStringLiteral("BINARY_FILE_2");
inline const QString kAsciiFile = QStringLiteral("ASCII_FILE");
inline const QString kFilePcf = QStringLiteral("FILE_PCF");
inline const QString kFileSkeleton = QStringLiteral("FILE_SKELETON");
inline const QString kFileEdit = QStringLiteral("FILE_EDIT");
inline const QString kFileScratch = QStringLiteral("FILE_SCRATCH");
inline const QString kFileCrd = QStringLiteral("FILE_CRD");
inline const QString kFileInput = QStringLiteral("FILE_INPUT");
inline const QString kFileOutput = QStringLiteral("FILE_OUTPUT");

}  // namespace menuaux

#endif
