#ifndef MENU_CORE_MENUID_H
#define MENU_CORE_MENUID_H

// The menu ids of the main window's commands by name. An id travels with
// the input file opened for its command (t_inpfile::menuId), so the panels'
// check and the window's saving choose their treatment by these names; the
// numbers are those of the menu bar and stay as they are. The ids of the
// suite's processing programs are the menu's table, not named one by one.

namespace menuid {

enum t_id : int {
  // Configure, "Menu layout".
  MenuFont = 1,
  PanelFont = 2,
  BrowserFont = 3,
  ButtonColor = 4,
  BackgroundColor = 5,
  ResetLayout = 6,
  // Configure.
  ProgramNames = 7,
  PathsAndExtensions = 8,
  // Campaign.
  CampaignList = 9,
  SelectCampaign = 10,
  NewCampaign = 11,
  SessionTable = 12,
  // Campaign, "Edit station files".
  StationCoordinates = 13,
  StationInformation = 14,
  AbbreviationTable = 15,
  StationEccentricities = 16,
  StationVelocities = 17,
  StationSelectionList = 18,
  StationSigmas = 19,
  ClusterDefinitions = 20,
  ObservationSigmaFactors = 21,
  BaselineDefinitions = 22,
  TectonicPlates = 23,
  // Service, the observation files beside their programs.
  ObservationHeader = 59,
  ObservationData = 60,
  // No item: the plot command.
  Plot = 65,
  // Service.
  ProgramOutput = 107,
  ErrorMessage = 108,
  // Configure.
  SessionDate = 109,
  // VXM.
  PcfEdit = 110,
  PcfFiles = 111,  // no item
  CpuFileEdit = 112,
  CpuFileReset = 113,
  PcfInputFiles = 114,
  SingleInputFile = 115,
  // Configure.
  UpdateInputFiles = 116,
  ChangeGeneralOptions = 117,
  MenuVariables = 118,
  // VXM.
  StartProcessing = 119,
  // User, programs 1 to 10.
  FirstUserProgram = 120,
  LastUserProgram = 129,
  // Help.
  HelpGeneral = 130,
  HelpReadme = 131,
  HelpContext = 132,
  About = 133,
};

}  // namespace menuid

#endif
