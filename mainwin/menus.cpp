// The menu bar of the main window: the items with their menu ids, the table
// that maps an id to the menu key of its program's input file, and the
// user-program menu.

#include <QMenuBar>

#include "core/initmenu.h"
#include "core/utils.h"
#include "mainwin/menuids.h"
#include "mainwin/mainwin.h"
#include "mainwin/mymenu.h"

t_myaction::t_myaction(const QString& label, t_mainwin* mainWindow, int id, QObject* owner)
    : QAction(label, owner), m_mainWindow(mainWindow), m_id(id) {
  connect(this, &QAction::triggered, this, &t_myaction::myTriggered);
}

void t_myaction::myTriggered() { m_mainWindow->slotMenu(m_id); }

t_mymenu::t_mymenu(const QString& title, t_mainwin* mainWindow)
    : QMenu(title, mainWindow), m_mainWindow(mainWindow) {}

t_myaction* t_mymenu::addItem(const QString& label, int id) {
  auto* action = new t_myaction(label, m_mainWindow, id, this);
  addAction(action);
  return action;
}

t_mymenu* t_mymenu::addSubmenu(const QString& title) {
  auto* menu = new t_mymenu(title, m_mainWindow);
  addMenu(menu);
  return menu;
}

namespace {

// The programs of the installation's suite: the menu and submenu (none for
// an item of the menu itself) where each appears, its label and the menu
// key of its input file. Id 64 has a key and no item.
struct t_programItem {
  int id;
  t_programMenu menu;
  const char* submenu;
  const char* label;
  const char* key;
};

const t_programItem kPrograms[] = {
    {24, t_programMenu::rinex, nullptr, "&Check observation files", "OBSCHECK_INP"},
    {25, t_programMenu::rinex, "&Import", "&Observation files", "OBSIMPORT_INP"},
    {26, t_programMenu::rinex, "&Import", "&Navigation files", "NAVIMPORT_INP"},
    {27, t_programMenu::rinex, "&Import", "&Meteo files", "METIMPORT_INP"},
    {28, t_programMenu::rinex, "&Export", "&Observation files", "OBSEXPORT_INP"},
    {29, t_programMenu::rinex, "&Export", "&Navigation files", "NAVEXPORT_INP"},
    {30, t_programMenu::rinex, nullptr, "C&ut observation files", "OBSCUT_INP"},
    {31, t_programMenu::rinex, nullptr, "&Merge observation files", "OBSMERGE_INP"},
    {32, t_programMenu::rinex, nullptr, "&Resample observation files", "OBSSAMPLE_INP"},
    {33, t_programMenu::rinex, nullptr, "Correct &headers", "HEADFIX_INP"},
    {34, t_programMenu::rinex, nullptr, "Observation &statistics", "OBSSTAT_INP"},
    {35, t_programMenu::rinex, nullptr, "Clea&n observation files", "OBSCLEAN_INP"},

    {36, t_programMenu::orbits, nullptr, "&List orbit arcs", "ORBLIST_INP"},
    {37, t_programMenu::orbits, nullptr, "&Fetch precise orbits", "ORBFETCH_INP"},
    {38, t_programMenu::orbits, nullptr, "Orbits to &tables", "ORBTAB_INP"},
    {39, t_programMenu::orbits, nullptr, "Fit &orbit arcs", "ORBFIT_INP"},
    {40, t_programMenu::orbits, nullptr, "&Compare orbits", "ORBCOMP_INP"},
    {41, t_programMenu::orbits, nullptr, "&Join orbit arcs", "ORBJOIN_INP"},
    {42, t_programMenu::orbits, nullptr, "&Predict orbits", "ORBPRED_INP"},
    {43, t_programMenu::orbits, nullptr, "Chec&k orbits", "ORBCHECK_INP"},
    {44, t_programMenu::orbits, "Satellite cloc&ks", "&Tables", "CLKTAB_INP"},
    {45, t_programMenu::orbits, "Satellite cloc&ks", "&Compare", "CLKCOMP_INP"},
    {46, t_programMenu::orbits, "&Earth orientation", "&Fetch series", "EOPFETCH_INP"},
    {47, t_programMenu::orbits, "&Earth orientation", "&Merge series", "EOPMERGE_INP"},
    {48, t_programMenu::orbits, "&Earth orientation", "&Compare series", "EOPCOMP_INP"},
    {49, t_programMenu::orbits, "&Earth orientation", "&Pole motion summary", "POLESUM_INP"},
    {50, t_programMenu::orbits, nullptr, "Satellite &information", "SATINFO_INP"},

    {51, t_programMenu::service, "Corvena &observation files", "&Split observation files",
     "OBSSPLIT_INP"},
    {52, t_programMenu::service, "Corvena &observation files", "&Join observation files",
     "OBSJOIN_INP"},
    {53, t_programMenu::service, "Corvena &observation files", "Observation file s&ummary",
     "OBSINFO_INP"},
    {54, t_programMenu::service, "&Coordinates", "&Compare coordinates", "CRDCOMP_INP"},
    {55, t_programMenu::service, "&Coordinates", "&Merge coordinate files", "CRDMERGE_INP"},
    {56, t_programMenu::service, "&Coordinates", "&Transform coordinates", "CRDTRANS_INP"},
    {57, t_programMenu::service, "&Coordinates", "Estimate &velocities", "VELEST_INP"},
    {58, t_programMenu::service, "Campaign &files", "&Check campaign files", "FILECHECK_INP"},
    {61, t_programMenu::service, "Campaign &files", "&Remove old files", "FILEPURGE_INP"},
    {62, t_programMenu::service, "Campaign &files", "&Directory summary", "DIRINFO_INP"},
    {63, t_programMenu::service, "Campaign &files", "&Split sessions", "SESSPLIT_INP"},
    {64, t_programMenu::none, nullptr, nullptr, "PLOTDATA_INP"},

    {66, t_programMenu::processing, nullptr, "&Survey", "SURVEY_INP"},
    {67, t_programMenu::processing, "&Preprocessing", "&Single point positioning", "SINGLEPT_INP"},
    {68, t_programMenu::processing, "&Preprocessing", "Form &baselines", "BASELINE_INP"},
    {69, t_programMenu::processing, "&Preprocessing", "&Cycle slip detection", "CYCSLIP_INP"},
    {70, t_programMenu::processing, "&Preprocessing", "Receiver clock s&ynchronisation",
     "CLKSYNC_INP"},
    {71, t_programMenu::processing, "&Preprocessing", "Screen &observations", "OBSSCREEN_INP"},
    {72, t_programMenu::processing, "&Preprocessing", "Screen &residuals", "RESSCREEN_INP"},
    {73, t_programMenu::processing, "&Estimation", "&Ambiguity resolution", "AMBRES_INP"},
    {74, t_programMenu::processing, "&Estimation", "&Parameter estimation", "PARAMEST_INP"},
    {75, t_programMenu::processing, "&Estimation", "&Troposphere estimation", "TROPEST_INP"},
    {76, t_programMenu::processing, "&Estimation", "&Ionosphere estimation", "IONOEST_INP"},
    {77, t_programMenu::processing, "&Estimation", "&Clock estimation", "CLKEST_INP"},
    {78, t_programMenu::processing, "&Normal equations", "&Stack", "NEQSTACK_INP"},
    {79, t_programMenu::processing, "&Normal equations", "&Combine", "NEQCOMB_INP"},
    {80, t_programMenu::processing, "&Normal equations", "S&ummary", "NEQINFO_INP"},
    {81, t_programMenu::processing, nullptr, "&List residuals", "RESLIST_INP"},
    {82, t_programMenu::processing, nullptr, "Compare resi&duals", "RESCOMP_INP"},
    {83, t_programMenu::processing, "Si&mulation", "&Observations", "SIMOBS_INP"},
    {84, t_programMenu::processing, "Si&mulation", "O&rbits", "SIMORB_INP"},
    {85, t_programMenu::processing, nullptr, "&Kinematic positions", "KINPOS_INP"},
    {86, t_programMenu::processing, nullptr, "&Zenith delays", "ZENITH_INP"},
    {87, t_programMenu::processing, nullptr, "List &parameters", "PARLIST_INP"},
    {88, t_programMenu::processing, nullptr, "&Network solution", "NETSOLVE_INP"},
    {89, t_programMenu::processing, nullptr, "&Helmert transformation", "HELMERT_INP"},

    {90, t_programMenu::conversion, nullptr, "Observation files to &text", "OBS2TXT_INP"},
    {91, t_programMenu::conversion, nullptr, "Text to &observation files", "TXT2OBS_INP"},
    {92, t_programMenu::conversion, nullptr, "O&rbit files to text", "ORB2TXT_INP"},
    {93, t_programMenu::conversion, nullptr, "Text to orbit &files", "TXT2ORB_INP"},
    {94, t_programMenu::conversion, nullptr, "&Normal equations to text", "NEQ2TXT_INP"},
    {95, t_programMenu::conversion, nullptr, "Text to normal &equations", "TXT2NEQ_INP"},
    {96, t_programMenu::conversion, nullptr, "Res&iduals to text", "RES2TXT_INP"},
    {97, t_programMenu::conversion, nullptr, "Text to resi&duals", "TXT2RES_INP"},
    {98, t_programMenu::conversion, nullptr, "&Clocks to text", "CLK2TXT_INP"},
    {99, t_programMenu::conversion, nullptr, "Text to c&locks", "TXT2CLK_INP"},
    {100, t_programMenu::conversion, nullptr, "Coordinates to &geographic", "CRD2GEO_INP"},
    {101, t_programMenu::conversion, nullptr, "Geographic to coordin&ates", "GEO2CRD_INP"},
    {102, t_programMenu::conversion, nullptr, "Tro&posphere to text", "TRP2TXT_INP"},
    {103, t_programMenu::conversion, nullptr, "Ionosp&here to text", "ION2TXT_INP"},
    {104, t_programMenu::conversion, nullptr, "&Meteo files to text", "MET2TXT_INP"},
    {105, t_programMenu::conversion, nullptr, "Earth orientation to te&xt", "EOP2TXT_INP"},
    {106, t_programMenu::conversion, nullptr, "&Session tables to text", "SES2TXT_INP"},
};

// The submenu of that title, made where its first program comes.
t_mymenu* submenuOf(t_mymenu* menu, const QString& title) {
  for (QAction* a : menu->actions()) {
    if (auto* sub = qobject_cast<t_mymenu*>(a->menu()); sub && sub->title() == title) return sub;
  }
  return menu->addSubmenu(title);
}

// The programs of one menu in table order.
void addPrograms(t_mymenu* menu, t_programMenu where) {
  for (const t_programItem& p : kPrograms) {
    if (p.menu != where) continue;
    t_mymenu* into = p.submenu ? submenuOf(menu, QString::fromLatin1(p.submenu)) : menu;
    into->addItem(QString::fromLatin1(p.label), p.id);
  }
}

}  // namespace

const QStringList& idTable() {
  static const QStringList table = [] {
    QStringList t;
    for (int i = 0; i < kMenuIds; ++i) t.append(QString());
    t[menuid::NewCampaign] = QStringLiteral("NEWCAMP_INP");
    for (const t_programItem& p : kPrograms) t[p.id] = QString::fromLatin1(p.key);
    t[menuid::UpdateInputFiles] = QStringLiteral("UPDPAN_INP");
    t[menuid::ChangeGeneralOptions] = QStringLiteral("CHNGEN_INP");
    t[menuid::StartProcessing] = QStringLiteral("RUNVXM_INP");
    for (int i = 1; i <= 10; ++i)
      t[menuid::FirstUserProgram + i - 1] = QString::asprintf("USER%d_INP", i);
    return t;
  }();
  return table;
}

QString programKey(int id) { return (id >= 0 && id < kMenuIds) ? idTable().at(id) : QString(); }

void t_mainwin::createMenus() {
  setWindowTitle(QStringLiteral(MENU_PRODUCT_NAME " " MENU_PRODUCT_VERSION));

  auto* configure = new t_mymenu(QStringLiteral("Con&figure "), this);
  configure->addItem(QStringLiteral("Set session/compute &date"), menuid::SessionDate);
  configure->addItem(QStringLiteral("Menu &variables"), menuid::MenuVariables);
  configure->addItem(QStringLiteral("&Program names"), menuid::ProgramNames);
  configure->addItem(QStringLiteral("Paths and &extensions"), menuid::PathsAndExtensions);
  configure->addSeparator();
  configure->addItem(QStringLiteral("Change &general options"), menuid::ChangeGeneralOptions);
  configure->addItem(QStringLiteral("&Update program input files"), menuid::UpdateInputFiles);
  configure->addSeparator();
  t_mymenu* layout = configure->addSubmenu(QStringLiteral("Menu &layout"));
  layout->addItem(QStringLiteral("&Menu/statusbar font"), menuid::MenuFont);
  layout->addItem(QStringLiteral("&Panel text font"), menuid::PanelFont);
  layout->addItem(QStringLiteral("&Browser text font"), menuid::BrowserFont);
  layout->addSeparator();
  layout->addItem(QStringLiteral("Select back&ground color"), menuid::BackgroundColor);
  layout->addItem(QStringLiteral("Select button &color"), menuid::ButtonColor);
  layout->addSeparator();
  layout->addItem(QStringLiteral("&Reset menu layout"), menuid::ResetLayout);
  configure->addSeparator();
  QAction* quit = configure->addAction(QStringLiteral("Quit    "));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &t_mainwin::close);

  auto* campaign = new t_mymenu(QStringLiteral(" &Campaign "), this);
  campaign->addItem(QStringLiteral("&Select active campaign"), menuid::SelectCampaign);
  campaign->addItem(QStringLiteral("&Edit list of campaigns"), menuid::CampaignList);
  campaign->addItem(QStringLiteral("Create &new campaign"), menuid::NewCampaign);
  campaign->addSeparator();
  campaign->addItem(QStringLiteral("Edit session &table"), menuid::SessionTable);
  t_mymenu* stations = campaign->addSubmenu(QStringLiteral("Edit station &files"));
  stations->addItem(QStringLiteral("Station &coordinates"), menuid::StationCoordinates);
  stations->addItem(QStringLiteral("Station &velocities"), menuid::StationVelocities);
  stations->addItem(QStringLiteral("Station &eccentricities"), menuid::StationEccentricities);
  stations->addItem(QStringLiteral("Station &information file"), menuid::StationInformation);
  stations->addSeparator();
  stations->addItem(QStringLiteral("Station selection &list"), menuid::StationSelectionList);
  stations->addItem(QStringLiteral("Station &sigma file"), menuid::StationSigmas);
  stations->addItem(QStringLiteral("&Observation sigma factors"), menuid::ObservationSigmaFactors);
  stations->addSeparator();
  stations->addItem(QStringLiteral("&Abbreviation table"), menuid::AbbreviationTable);
  stations->addItem(QStringLiteral("&Baseline definition file"), menuid::BaselineDefinitions);
  stations->addItem(QStringLiteral("Cluste&r definition file"), menuid::ClusterDefinitions);
  stations->addItem(QStringLiteral("&Tectonic plate assignment"), menuid::TectonicPlates);

  auto* rinex = new t_mymenu(QStringLiteral("  &RINEX   "), this);
  addPrograms(rinex, t_programMenu::rinex);
  auto* orbits = new t_mymenu(QStringLiteral("&Orbits/EOP"), this);
  addPrograms(orbits, t_programMenu::orbits);
  auto* processing = new t_mymenu(QStringLiteral("&Processing"), this);
  addPrograms(processing, t_programMenu::processing);

  auto* service = new t_mymenu(QStringLiteral(" &Service  "), this);
  t_mymenu* observations = service->addSubmenu(QStringLiteral("Corvena &observation files"));
  observations->addItem(QStringLiteral("&Edit observation header file"), menuid::ObservationHeader);
  observations->addItem(QStringLiteral("Browse &observation data files"), menuid::ObservationData);
  observations->addSeparator();
  addPrograms(service, t_programMenu::service);
  service->addSeparator();
  service->addItem(QStringLiteral("Browse &program output"), menuid::ProgramOutput);
  service->addItem(QStringLiteral("Browse &error message"), menuid::ErrorMessage);

  auto* conversion = new t_mymenu(QStringLiteral("Con&version"), this);
  addPrograms(conversion, t_programMenu::conversion);

  auto* vxm = new t_mymenu(QStringLiteral("   &VXM    "), this);
  vxm->addItem(QStringLiteral("Edit &process control file (PCF)"), menuid::PcfEdit);
  vxm->addItem(QStringLiteral("Edit PCF program &input files"), menuid::PcfInputFiles);
  vxm->addItem(QStringLiteral("Edit single &menu/program input file"), menuid::SingleInputFile);
  vxm->addSeparator();
  vxm->addItem(QStringLiteral("Edit &CPU file"), menuid::CpuFileEdit);
  vxm->addItem(QStringLiteral("&Reset CPU file"), menuid::CpuFileReset);
  vxm->addSeparator();
  vxm->addItem(QStringLiteral("&Start VXM processing"), menuid::StartProcessing);

  m_userMenu = new t_mymenu(QStringLiteral("   &User   "), this);
  for (int i = 1; i <= 10; ++i)
    m_userMenu->addItem(QString::asprintf("Program %d&%d :  ", i / 10, i % 10),
                         menuid::FirstUserProgram + i - 1);

  auto* help = new t_mymenu(QStringLiteral("   &Help   "), this);
  help->addItem(QStringLiteral("&General"), menuid::HelpGeneral);
  help->addItem(QStringLiteral("&Readme"), menuid::HelpReadme);
  help->addItem(QStringLiteral("&Help on context"), menuid::HelpContext);
  help->addSeparator();
  help->addItem(QStringLiteral("&About"), menuid::About);

  auto* bar = new QMenuBar(this);
  for (QMenu* m : {static_cast<QMenu*>(configure), static_cast<QMenu*>(campaign),
                   static_cast<QMenu*>(rinex), static_cast<QMenu*>(orbits),
                   static_cast<QMenu*>(processing), static_cast<QMenu*>(service),
                   static_cast<QMenu*>(conversion), static_cast<QMenu*>(vxm),
                   static_cast<QMenu*>(m_userMenu)})
    bar->addMenu(m);
  bar->addSeparator();
  bar->addMenu(help);
  setMenuBar(bar);

  updateUserMenu();
  showStatus();
}

void t_mainwin::init(const QString& startFile) {
  createMenus();
  if (startFile.isEmpty()) return;
  m_startFile = startFile;
  m_queue.append(startFile);
  editFiles(true);
}

void t_mainwin::updateUserMenu() {
  g_initmenu.readMenuFiles();
  const QList<QAction*> items = m_userMenu->actions();
  for (int i = 1; i <= items.size(); ++i) {
    const QString name = g_initmenu.inputFileName(QString::asprintf("USER%d_INP", i));
    const QString base = baseFileName(name, true);
    QAction* item = items.at(i - 1);
    item->setText(QString::asprintf("User Program %d&%d: ", i / 10, i % 10) + base);
    item->setEnabled(!base.isEmpty());
  }
}
