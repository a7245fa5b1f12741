#ifndef MENU_MAINWIN_STATIONFILES_H
#define MENU_MAINWIN_STATIONFILES_H

// The station-file commands of the menu: one row per command with its menu
// id, its conversion kind, keys and caption, read by the command that opens
// a station file and by the save that writes it back. Not the conversion.

#include <QString>

class t_inpfile;

struct t_stationFile {
  int id;
  const char* kind;       // "CRD": actions "CRD_EDIT" and "CRD_SAVE"
  const char* dirKey;     // where the station file is chosen
  const char* extKey;
  const char* panelKey;   // the panel file the menu auxiliary program fills
  const char* caption;
  const char* resultKey;  // the panel file's keyword that names the station file
  bool skeleton;          // a new file may start from a coordinate file

  QString editAction() const;
  QString saveAction() const;
  // The skeleton keys, empty for a command that offers none.
  QString skeletonDirKey() const;
  QString skeletonExtKey() const;
};

// The eleven commands, in menu-id order.
const t_stationFile* stationFilesBegin();
const t_stationFile* stationFilesEnd();
// The row of a menu id, or null.
const t_stationFile* stationFileOf(int id);

// A panel file written back by the menu auxiliary program on save: the
// keyword that names the target and the action. Station files and the
// process control file.
struct t_auxSave {
  QString resultKey;
  QString action;
  bool valid() const { return !action.isEmpty(); }
};
t_auxSave auxSaveOf(int menuId);

// The file a panel file's result keyword names, whole, system variables
// expanded. A keyword with a path item holds only the file name in its
// values once read; while that is still the name read, the whole name as
// read (or as resolved since) is the one meant.
QString fileNamedBy(const t_inpfile& panelFile, const QString& resultKey);

#endif
