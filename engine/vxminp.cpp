/*
 * Both lookups fall back to the unprefixed key whenever the prefixed keyword is missing, and
 * outside super mode only the plain name is ever searched.
 */
#include "engine/vxminp.h"

#include "core/keyword.h"

namespace {
const QString kSuperPrefix = QStringLiteral("S_");
}

t_vxminp::t_vxminp(const QString& fileName, bool superMode)
    : t_inpfile(fileName, -1, true), superMode(superMode) {}

t_vxminp::~t_vxminp() = default;

t_keyword* t_vxminp::findKeyword(const QString& keyName) const {
  if (superMode) {
    // In super mode a lookup of MAXSESS returns S_MAXSESS when the file has it, and MAXSESS
    // otherwise.
    if (t_keyword* k = t_inpfile::findKeyword(kSuperPrefix + keyName)) return k;
  }
  return t_inpfile::findKeyword(keyName);
}

QString t_vxminp::keyValue(const QString& keyName) const {
  // The prefixed keyword's existence decides, not its value.
  if (superMode && t_inpfile::findKeyword(kSuperPrefix + keyName))
    return t_inpfile::keyValue(kSuperPrefix + keyName);
  return t_inpfile::keyValue(keyName);
}
