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

// The programs of the example installation's suite: where each appears and
// the menu key of its input file.
struct t_programItem {
  int id;
  t_programMenu menu;
  const char* label;
  const char* key;
};

const t_programItem kPrograms[] = {
    {24, t_programMenu::rinex, "&Check observation files", "OBSCHECK_INP"},
    {36, t_programMenu::orbits, "&List orbit arcs", "ORBLIST_INP"},
    {66, t_programMenu::processing, "&Survey", "SURVEY_INP"},
    {90, t_programMenu::conversion, "Observation files to &text", "OBS2TXT_INP"},
};

void addPrograms(t_mymenu* menu, t_programMenu where) {
  for (const t_programItem& p : kPrograms) {
    if (p.menu == where) menu->addItem(QString::fromLatin1(p.label), p.id);
  }
}

}  // namespace

const QStringList& idTable() {
  static const QStringList table = [] {
    QStringList t;
    for (int i = 0; i < kMenuIds; ++i) t.append(QString());
    t[11] = QStringLiteral("NEWCAMP_INP");
    for (const t_programItem& p : kPrograms) t[p.id] = QString::fromLatin1(p.key);
    t[116] = QStringLiteral("UPDPAN_INP");
    t[117] = QStringLiteral("CHNGEN_INP");
    t[119] = QStringLiteral("RUNVXM_INP");
    for (int i = 1; i <= 10; ++i) t[119 + i] = QString::asprintf("USER%d_INP", i);
    return t;
  }();
  return table;
}

QString programKey(int id) { return (id >= 0 && id < kMenuIds) ? idTable().at(id) : QString(); }

void t_mainwin::createMenus() {
  setWindowTitle(QStringLiteral(MENU_PRODUCT_NAME " " MENU_PRODUCT_VERSION));

  auto* configure = new t_mymenu(QStringLiteral("Con&figure "), this);
  configure->addItem(QStringLiteral("Set session/compute &date"), 109);
  configure->addItem(QStringLiteral("Menu &variables"), 118);
  configure->addItem(QStringLiteral("&Program names"), 7);
  configure->addItem(QStringLiteral("Paths and &extensions"), 8);
  configure->addSeparator();
  configure->addItem(QStringLiteral("Change &general options"), 117);
  configure->addItem(QStringLiteral("&Update program input files"), 116);
  configure->addSeparator();
  t_mymenu* layout = configure->addSubmenu(QStringLiteral("Menu &layout"));
  layout->addItem(QStringLiteral("&Menu/statusbar font"), 1);
  layout->addItem(QStringLiteral("&Panel text font"), 2);
  layout->addItem(QStringLiteral("&Browser text font"), 3);
  layout->addSeparator();
  layout->addItem(QStringLiteral("Select back&ground color"), 5);
  layout->addItem(QStringLiteral("Select button &color"), 4);
  layout->addSeparator();
  layout->addItem(QStringLiteral("&Reset menu layout"), 6);
  configure->addSeparator();
  QAction* quit = configure->addAction(QStringLiteral("Quit    "));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &t_mainwin::close);

  auto* campaign = new t_mymenu(QStringLiteral(" &Campaign "), this);
  campaign->addItem(QStringLiteral("&Select active campaign"), 10);
  campaign->addItem(QStringLiteral("&Edit list of campaigns"), 9);
  campaign->addItem(QStringLiteral("Create &new campaign"), 11);
  campaign->addSeparator();
  campaign->addItem(QStringLiteral("Edit session &table"), 12);
  t_mymenu* stations = campaign->addSubmenu(QStringLiteral("Edit station &files"));
  stations->addItem(QStringLiteral("Station &coordinates"), 13);
  stations->addItem(QStringLiteral("Station &velocities"), 17);
  stations->addItem(QStringLiteral("Station &eccentricities"), 16);
  stations->addItem(QStringLiteral("Station &information file"), 14);
  stations->addSeparator();
  stations->addItem(QStringLiteral("Station selection &list"), 18);
  stations->addItem(QStringLiteral("Station &sigma file"), 19);
  stations->addItem(QStringLiteral("&Observation sigma factors"), 21);
  stations->addSeparator();
  stations->addItem(QStringLiteral("&Abbreviation table"), 15);
  stations->addItem(QStringLiteral("&Baseline definition file"), 22);
  stations->addItem(QStringLiteral("Cluste&r definition file"), 20);
  stations->addItem(QStringLiteral("&Tectonic plate assignment"), 23);

  auto* rinex = new t_mymenu(QStringLiteral("  &RINEX   "), this);
  addPrograms(rinex, t_programMenu::rinex);
  auto* orbits = new t_mymenu(QStringLiteral("&Orbits/EOP"), this);
  addPrograms(orbits, t_programMenu::orbits);
  auto* processing = new t_mymenu(QStringLiteral("&Processing"), this);
  addPrograms(processing, t_programMenu::processing);

  auto* service = new t_mymenu(QStringLiteral(" &Service  "), this);
  t_mymenu* observations = service->addSubmenu(QStringLiteral("Corvena &observation files"));
  observations->addItem(QStringLiteral("&Edit observation header file"), 59);
  observations->addItem(QStringLiteral("Browse &observation data files"), 60);
  service->addSeparator();
  service->addItem(QStringLiteral("Browse &program output"), 107);
  service->addItem(QStringLiteral("Browse &error message"), 108);

  auto* conversion = new t_mymenu(QStringLiteral("Con&version"), this);
  addPrograms(conversion, t_programMenu::conversion);

  auto* vxm = new t_mymenu(QStringLiteral("   &VXM    "), this);
  vxm->addItem(QStringLiteral("Edit &process control file (PCF)"), 110);
  vxm->addItem(QStringLiteral("Edit PCF program &input files"), 114);
  vxm->addItem(QStringLiteral("Edit single &menu/program input file"), 115);
  vxm->addSeparator();
  vxm->addItem(QStringLiteral("Edit &CPU file"), 112);
  vxm->addItem(QStringLiteral("&Reset CPU file"), 113);
  vxm->addSeparator();
  vxm->addItem(QStringLiteral("&Start VXM processing"), 119);

  m_userMenu = new t_mymenu(QStringLiteral("   &User   "), this);
  for (int i = 1; i <= 10; ++i)
    m_userMenu->addItem(QString::asprintf("Program %d&%d :  ", i / 10, i % 10), 119 + i);

  auto* help = new t_mymenu(QStringLiteral("   &Help   "), this);
  help->addItem(QStringLiteral("&General"), 130);
  help->addItem(QStringLiteral("&Readme"), 131);
  help->addItem(QStringLiteral("&Help on context"), 132);
  help->addSeparator();
  help->addItem(QStringLiteral("&About"), 133);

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
