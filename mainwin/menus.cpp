// The menu bar of the main window: the items with their menu ids, the table
// that maps an id to the menu key of its program's input file, and the
// user-program menu.

#include <QMenuBar>
#include <vector>

#include "core/initmenu.h"
#include "core/runcommand.h"
#include "core/utils.h"
#include "mainwin/menuids.h"
#include "mainwin/mainwin.h"
#include "mainwin/mymenu.h"

// The owner, the menu that shows the item, is its QObject parent, so the item is deleted with that
// menu; the window pointer is only held, not owned.
t_myaction::t_myaction(const QString& label, t_mainwin* mainWindow, int id, QObject* owner)
    : QAction(label, owner), m_mainWindow(mainWindow), m_id(id) {
  // Every activation of the item, by click or shortcut, goes through myTriggered; the checked flag
  // that triggered carries is dropped.
  connect(this, &QAction::triggered, this, &t_myaction::myTriggered);
}

// slotMenu is virtual, so a derived window's dispatch receives the id; the int it returns is
// ignored here.
void t_myaction::myTriggered() { m_mainWindow->slotMenu(m_id); }

// The QObject parent is the window, not a menu, and that holds for submenus too, since addSubmenu
// passes the same window.
t_mymenu::t_mymenu(const QString& title, t_mainwin* mainWindow)
    : QMenu(title, mainWindow), m_mainWindow(mainWindow) {}

// The item is owned by this menu (passed as owner) and appended after the items already there, so
// items appear in call order.
t_myaction* t_mymenu::addItem(const QString& label, int id) {
  auto* action = new t_myaction(label, m_mainWindow, id, this);
  addAction(action);
  return action;
}

// The new menu's parent is the window; addMenu only appends its menu action here, after whatever
// this menu already holds.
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
  // The menu id; idTable stores the key at this index, so it must stay below kMenuIds.
  int id;
  // Selects which bar menu's Programs row picks up the entry; an entry with none gets no item.
  t_programMenu menu;
  // Null puts the item straight into the bar menu; otherwise the exact title, ampersand included,
  // of the submenu it joins.
  const char* submenu;
  const char* label;
  // The menu key written into idTable for this id.
  const char* key;
};

// Order matters: within a menu, items appear in table order and a submenu is created where its
// first entry comes. The ids used run from 24 to 106, with no entry for 59, 60 or 65.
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
  // For a submenu's action, QAction::menu returns the submenu. Titles must match character for
  // character, ampersands included, or a second submenu of the same name appears.
  for (QAction* a : menu->actions()) {
    if (auto* sub = qobject_cast<t_mymenu*>(a->menu()); sub && sub->title() == title) return sub;
  }
  // No match: the submenu is appended at the current end of the menu. In Orbits/EOP, "Satellite
  // cloc&ks" comes after item 43 and before "&Earth orientation", made for 46.
  return menu->addSubmenu(title);
}

// The programs of one menu in table order.
void addPrograms(t_mymenu* menu, t_programMenu where) {
  // The whole table is scanned once per Programs row. No bar row asks for none, so id 64 never
  // gets an item.
  for (const t_programItem& p : kPrograms) {
    if (p.menu != where) continue;
    // A submenu made earlier by a Submenu row of the same title is found here. That is how the
    // Service programs 51 to 53 land after that submenu's own two items and separator.
    t_mymenu* into = p.submenu ? submenuOf(menu, QString::fromLatin1(p.submenu)) : menu;
    into->addItem(QString::fromLatin1(p.label), p.id);
  }
}

// The fixed menus of the bar, in bar order, as rows; the programs of the
// suite come from kPrograms where a menu has its Programs row.
struct t_menuRow {
  // Item, Separator and Quit go into the current target; Submenu and EndSubmenu switch it;
  // Programs fills from kPrograms; UserPrograms makes the user items.
  enum Kind { Item, Separator, Submenu, EndSubmenu, Programs, Quit, UserPrograms };
  Kind kind;
  const char* text = nullptr;
  int id = -1;
  t_programMenu programs = t_programMenu::none;
};

// The helpers fill only the members they take; text stays null and id -1 where not given. A Quit
// row is written out by hand with its text.
constexpr t_menuRow item(const char* label, int id) { return {t_menuRow::Item, label, id}; }
constexpr t_menuRow separator() { return {t_menuRow::Separator}; }
constexpr t_menuRow submenu(const char* title) { return {t_menuRow::Submenu, title}; }
constexpr t_menuRow endSubmenu() { return {t_menuRow::EndSubmenu}; }
// Programs rows carry no text or id; only the program menu they name.
constexpr t_menuRow programs(t_programMenu menu) {
  return {t_menuRow::Programs, nullptr, -1, menu};
}

struct t_menuOfBar {
  // The title of the menu as shown in the bar, ampersand marking its mnemonic.
  const char* title;  // null: a separator in the bar
  std::vector<t_menuRow> rows;
};

// Bar order is array order. The entry with a null title puts a separator in the bar between User
// and Help.
const t_menuOfBar kMenuBar[] = {
    {"Con&figure ",
     {item("Set session/compute &date", menuid::SessionDate),
      item("Menu &variables", menuid::MenuVariables),
      item("&Program names", menuid::ProgramNames),
      item("Paths and &extensions", menuid::PathsAndExtensions),
      separator(),
      item("Change &general options", menuid::ChangeGeneralOptions),
      item("&Update program input files", menuid::UpdateInputFiles),
      separator(),
      submenu("Menu &layout"),
      item("&Menu/statusbar font", menuid::MenuFont),
      item("&Panel text font", menuid::PanelFont),
      item("&Browser text font", menuid::BrowserFont),
      separator(),
      item("Select back&ground color", menuid::BackgroundColor),
      item("Select button &color", menuid::ButtonColor),
      separator(),
      item("&Reset menu layout", menuid::ResetLayout),
      endSubmenu(),
      separator(),
      {t_menuRow::Quit, "Quit    "}}},
    {" &Campaign ",
     {item("&Select active campaign", menuid::SelectCampaign),
      item("&Edit list of campaigns", menuid::CampaignList),
      item("Create &new campaign", menuid::NewCampaign),
      separator(),
      item("Edit session &table", menuid::SessionTable),
      submenu("Edit station &files"),
      item("Station &coordinates", menuid::StationCoordinates),
      item("Station &velocities", menuid::StationVelocities),
      item("Station &eccentricities", menuid::StationEccentricities),
      item("Station &information file", menuid::StationInformation),
      separator(),
      item("Station selection &list", menuid::StationSelectionList),
      item("Station &sigma file", menuid::StationSigmas),
      item("&Observation sigma factors", menuid::ObservationSigmaFactors),
      separator(),
      item("&Abbreviation table", menuid::AbbreviationTable),
      item("&Baseline definition file", menuid::BaselineDefinitions),
      item("Cluste&r definition file", menuid::ClusterDefinitions),
      item("&Tectonic plate assignment", menuid::TectonicPlates)}},
    {"  &RINEX   ", {programs(t_programMenu::rinex)}},
    {"&Orbits/EOP", {programs(t_programMenu::orbits)}},
    {"&Processing", {programs(t_programMenu::processing)}},
    {" &Service  ",
     // The programs of this submenu come after its own two items.
     {submenu("Corvena &observation files"),
      item("&Edit observation header file", menuid::ObservationHeader),
      item("Browse &observation data files", menuid::ObservationData),
      separator(),
      endSubmenu(),
      programs(t_programMenu::service),
      separator(),
      item("Browse &program output", menuid::ProgramOutput),
      item("Browse &error message", menuid::ErrorMessage)}},
    {"Con&version", {programs(t_programMenu::conversion)}},
    {"   &VXM    ",
     {item("Edit &process control file (PCF)", menuid::PcfEdit),
      item("Edit PCF program &input files", menuid::PcfInputFiles),
      item("Edit single &menu/program input file", menuid::SingleInputFile),
      separator(),
      item("Edit &CPU file", menuid::CpuFileEdit),
      item("&Reset CPU file", menuid::CpuFileReset),
      separator(),
      item("&Start VXM processing", menuid::StartProcessing)}},
    {"   &User   ", {{t_menuRow::UserPrograms}}},
    {nullptr, {}},
    {"   &Help   ",
     {item("&General", menuid::HelpGeneral),
      item("&Readme", menuid::HelpReadme),
      item("&Help on context", menuid::HelpContext),
      separator(),
      item("&About", menuid::About)}},
};

// Fills the menu with its rows; gives back the menu of the user programs
// when the rows hold them.
t_mymenu* fillMenu(t_mymenu* menu, const std::vector<t_menuRow>& rows, t_mainwin* window) {
  // into is where the rows go. Submenus do not nest: a Submenu row always adds under the top menu,
  // and EndSubmenu returns to it.
  t_mymenu* into = menu;
  t_mymenu* userPrograms = nullptr;
  for (const t_menuRow& row : rows) {
    switch (row.kind) {
      case t_menuRow::Item:
        into->addItem(QString::fromLatin1(row.text), row.id);
        break;
      case t_menuRow::Separator:
        into->addSeparator();
        break;
      case t_menuRow::Submenu:
        // A Submenu row always makes a new submenu, even when one of that title already exists.
        into = menu->addSubmenu(QString::fromLatin1(row.text));
        break;
      case t_menuRow::EndSubmenu:
        into = menu;
        break;
      case t_menuRow::Programs:
        // Programs go into the top menu, not into, whatever submenu is open. Their own submenus
        // are found or made by title under that menu.
        addPrograms(menu, row.programs);
        break;
      case t_menuRow::Quit: {
        // A plain QAction, not a t_myaction: it carries no id and never reaches slotMenu.
        QAction* quit = into->addAction(QString::fromLatin1(row.text));
        // Ctrl+Q triggers Quit through this shortcut.
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        // Quitting through QWidget::close leads to closeEvent, so leaving by Quit, the frame or
        // close() goes the same way.
        QObject::connect(quit, &QAction::triggered, window, &QWidget::close);
        break;
      }
      case t_menuRow::UserPrograms:
        // Their labels come from the menu files: updateUserMenu writes them.
        userPrograms = into;
        // Ten items with ids FirstUserProgram to FirstUserProgram + 9. The ampersand sits before
        // the second digit: i = 3 gives "Program 0&3 :  " with mnemonic 3, and i = 10 gives
        // "Program 1&0 :  " with mnemonic 0.
        for (int i = 1; i <= 10; ++i)
          into->addItem(QString::asprintf("Program %d&%d :  ", i / 10, i % 10),
                        menuid::FirstUserProgram + i - 1);
        break;
    }
  }
  // Null for every menu without a UserPrograms row. In kMenuBar only the User menu has one.
  return userPrograms;
}

}  // namespace

const QStringList& idTable() {
  // Built on the first call and kept for the program's life. The lambda runs once, the static's
  // initialisation being thread-safe in C++11.
  static const QStringList table = [] {
    QStringList t;
    // Starts with kMenuIds empty entries, so every id 0 to 133 can be indexed, and ids given no
    // key below stay empty.
    for (int i = 0; i < kMenuIds; ++i) t.append(QString());
    t[menuid::NewCampaign] = QStringLiteral("NEWCAMP_INP");
    // Each kPrograms entry, id 64 included, writes its key at its id.
    for (const t_programItem& p : kPrograms) t[p.id] = QString::fromLatin1(p.key);
    t[menuid::UpdateInputFiles] = QStringLiteral("UPDPAN_INP");
    t[menuid::ChangeGeneralOptions] = QStringLiteral("CHNGEN_INP");
    t[menuid::StartProcessing] = QStringLiteral("RUNVXM_INP");
    // Keys USER1_INP to USER10_INP at the ten user item ids, the same key format updateUserMenu
    // reads names with.
    for (int i = 1; i <= 10; ++i)
      t[menuid::FirstUserProgram + i - 1] = QString::asprintf("USER%d_INP", i);
    return t;
  }();
  return table;
}

// Ids outside 0 to 133, such as the -1 that m_currentId starts with, give an empty key instead of
// an out-of-range at().
QString programKey(int id) { return (id >= 0 && id < kMenuIds) ? idTable().at(id) : QString(); }

void t_mainwin::createMenus() {
  // MENU_PRODUCT_VERSION must expand to a string literal, since it is joined to the name by
  // literal concatenation.
  setWindowTitle(QStringLiteral(MENU_PRODUCT_NAME " " MENU_PRODUCT_VERSION));

  // Parented to the window; setMenuBar installs it as the window's menu bar.
  auto* bar = new QMenuBar(this);
  for (const t_menuOfBar& spec : kMenuBar) {
    if (!spec.title) {
      bar->addSeparator();
      continue;
    }
    auto* menu = new t_mymenu(QString::fromLatin1(spec.title), this);
    // m_userMenu is set before updateUserMenu, which dereferences it, runs below.
    if (t_mymenu* user = fillMenu(menu, spec.rows, this)) m_userMenu = user;
    bar->addMenu(menu);
  }
  setMenuBar(bar);

  // Replaces the placeholder labels of the user items with the names from the menu files.
  updateUserMenu();
  showStatus();
}

// The menus are made before any file opens. With an empty start file the window holds only its
// menus and an empty queue.
void t_mainwin::init(const QString& startFile) {
  createMenus();
  if (startFile.isEmpty()) return;
  m_startFile = startFile;
  // The start file is the first queue entry that editFiles opens.
  m_queue.append(startFile);
  // The window's first frame does not wait for the start file's backup,
  // and what it can do while the first panel's menu auxiliary program runs
  // is done then.
  m_deferBackup = true;
  // The callable handed over before editFiles is replaced by an empty one right after it, so it is
  // tied only to the opening of the start file.
  doWhileNextProgramRuns([this] { whileOpeningProgramRuns(); });
  // Opened with the run flag set, unlike files queued from the menus by editFileOfKey.
  editFiles(true);
  doWhileNextProgramRuns({});
  // Reset after the opening, so backups of files opened later are not deferred.
  m_deferBackup = false;
}

void t_mainwin::updateUserMenu() {
  // The menu files are read anew on each call, so the labels follow the files as they are now.
  g_initmenu.readMenuFiles();
  const QList<QAction*> items = m_userMenu->actions();
  // Item i - 1 gets the input file of key USERi. This relies on the user menu holding just the ten
  // items fillMenu made, in id order.
  for (int i = 1; i <= items.size(); ++i) {
    const QString name = g_initmenu.inputFileName(QString::asprintf("USER%d_INP", i));
    const QString base = baseFileName(name, true);
    QAction* item = items.at(i - 1);
    // The placeholder "Program 0&2 :  " becomes "User Program 0&2: " followed by the base name;
    // the mnemonic stays on the second digit.
    item->setText(QString::asprintf("User Program %d&%d: ", i / 10, i % 10) + base);
    // Without a base name, the item is disabled and its program cannot be chosen.
    item->setEnabled(!base.isEmpty());
  }
}
