#ifndef MENU_ENGINE_VXMINP_H
#define MENU_ENGINE_VXMINP_H

// The run input file: an input file whose keys, in super mode, are looked up
// first with the prefix "S_". It adds nothing else to the input file.

#include <QString>

#include "core/inpfile.h"

class t_keyword;

class t_vxminp : public t_inpfile {
 public:
  t_vxminp(const QString& fileName, bool superMode);
  ~t_vxminp() override;

  bool superMode = false;

  t_keyword* findKeyword(const QString& keyName) const override;
  QString keyValue(const QString& keyName) const override;
};

#endif
