/*
 * A constant table describes each station-file kind: its menu id, the kind tag from which the
 * menuaux edit and save actions are built, its directory and extension keys, its panel-file
 * keyword, caption and result keyword, and whether a skeleton coordinate file is offered. Callers
 * either walk the table through the begin and end pointers or look an entry up by menu id.
 * auxSaveOf also answers for the PCF editing id, so the save code treats that file like a station
 * file. fileNamedBy reads which file a panel file's result keyword names.
 */
#include "mainwin/stationfiles.h"

#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/menuauxactions.h"
#include "core/menuid.h"
#include "core/utils.h"

namespace {

// Eleven kinds. All but the coordinate entry offer a skeleton coordinate file.
const t_stationFile kStationFiles[] = {
    {menuid::StationCoordinates, "CRD", "DIR_CRD", "EXT_CRD", "EDITCRD_INP",
     "Edit Coordinates", "COORDRS", false},
    {menuid::StationInformation, "STAX", "DIR_STA", "EXT_STA", "EDSTACRX_INP",
     "Station Info", "STACRXRS", true},
    {menuid::AbbreviationTable, "ABB", "DIR_ABB", "EXT_ABB", "ABBREV_INP",
     "Abbreviations (Open an existing file or Save into a new file", "ABBREVRS", true},
    {menuid::StationEccentricities, "ECC", "DIR_ECC", "EXT_ECC", "EDITECC_INP",
     "Eccentricities", "ECCENRS", true},
    {menuid::StationVelocities, "VEL", "DIR_VEL", "EXT_VEL", "EDITVEL_INP",
     "Edit Velocities", "VELORS", true},
    {menuid::StationSelectionList, "FIX", "DIR_FIX", "EXT_FIX", "EDITFIX_INP",
     "Station Selection List", "STALSTRS", true},
    {menuid::StationSigmas, "SIG", "DIR_SIG", "EXT_SIG", "EDITSIG_INP",
     "Sigma File", "SIGMARS", true},
    {menuid::ClusterDefinitions, "CLU", "DIR_CLU", "EXT_CLU", "EDITCLU_INP",
     "Cluster File", "STACLURS", true},
    {menuid::ObservationSigmaFactors, "SOS", "DIR_SOS", "EXT_SOS", "EDITSOS_INP",
     "Observation sigma factors", "STAWGTRS", true},
    {menuid::BaselineDefinitions, "BSL", "DIR_BSL", "EXT_BSL", "EDITBSL_INP",
     "Baseline list", "BASLINRS", true},
    {menuid::TectonicPlates, "PLD", "DIR_PLD", "EXT_PLD", "EDITPLD_INP",
     "Tectonic plate assignment", "PLATERS", true},
};

}  // namespace

QString t_stationFile::editAction() const { return menuaux::editAction(QString::fromLatin1(kind)); }
QString t_stationFile::saveAction() const { return menuaux::saveAction(QString::fromLatin1(kind)); }
// Always the coordinate-file keys, or empty when the entry has no skeleton. editStationFile takes
// an empty extension key to mean no skeleton.
QString t_stationFile::skeletonDirKey() const {
  return skeleton ? QStringLiteral("DIR_CRD") : QString();
}
QString t_stationFile::skeletonExtKey() const {
  return skeleton ? QStringLiteral("EXT_CRD") : QString();
}

const t_stationFile* stationFilesBegin() { return std::begin(kStationFiles); }
const t_stationFile* stationFilesEnd() { return std::end(kStationFiles); }

const t_stationFile* stationFileOf(int id) {
  for (const t_stationFile& s : kStationFiles) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// A default t_auxSave when the id is neither a station file nor PcfEdit; callers check valid().
t_auxSave auxSaveOf(int menuId) {
  if (const t_stationFile* s = stationFileOf(menuId))
    return {QString::fromLatin1(s->resultKey), s->saveAction()};
  if (menuId == menuid::PcfEdit) return {QStringLiteral("PCFFILRS"), menuaux::kPcfSave};
  return {};
}

// Empty when the keyword is absent. Only first values count. The value as read from the file wins
// when the current value equals it or equals its baseFileName(read, false), so a shortened display
// name still maps to the full path read.
QString fileNamedBy(const t_inpfile& panelFile, const QString& resultKey) {
  const t_keyword* k = panelFile.findKeyword(resultKey);
  if (!k) return QString();
  const QString value = k->values.value(0).trimmed();
  const QString read = k->lastValues.value(0).trimmed();
  const bool asRead = !read.isEmpty() && (value == read || value == baseFileName(read, false));
  return expandSystemVariables(asRead ? read : value);
}
