#ifndef MENU_ENGINE_PCFFILE_H
#define MENU_ENGINE_PCFFILE_H

// A process control file in its converted form (the common input-file
// format): its script rows and, per row, the variables a script receives.
// It neither converts the file nor starts anything; the session server does.

#include <QList>
#include <QMap>
#include <QString>

#include "core/inpfile.h"

class t_keyword;
class t_startLooks;

class t_pcffile : public t_inpfile {
 public:
  explicit t_pcffile(const QString& fileName);
  ~t_pcffile() override;

  // The LIST_OF_SCRIPTS keyword; null when the file lacks it.
  t_keyword* scripts = nullptr;

  // Script rows of LIST_OF_SCRIPTS; 0 (reported) when there are none. A
  // row whose fields are all empty (what an empty table reads as) is none.
  int numScripts() const;
  // The base name of the first PCFFILRS value; empty when there is none.
  QString pcfName(bool dropExtension) const;
  // Adds the variables of script row `row` (from 0) to `variables`: keys
  // the map already holds win where a key is only set if absent. 0 success,
  // 1 error (reported); the map may hold what was set before the error.
  // With `looks`, the run directories are looked at through it.
  int scriptVariables(QMap<QString, QString>& variables, int row, bool& ownCampaign,
                      t_startLooks* looks = nullptr) const;

 private:
  QList<int> m_scriptRows;  // indexes of the rows that hold a field
};

#endif
