#ifndef MENU_MAINWIN_MYMENU_H
#define MENU_MAINWIN_MYMENU_H

// The menu items of the main window: each carries its menu id and hands it
// to the window's command dispatch. They know nothing of what an id means.

#include <QAction>
#include <QMenu>
#include <QString>

class t_mainwin;

// A menu item that carries its menu id to the main window's dispatch; it
// knows nothing of what the id means.
class t_myaction : public QAction {
  Q_OBJECT
 public:
  // The menu that shows the item owns it.
  t_myaction(const QString& label, t_mainwin* mainWindow, int id, QObject* owner);

  t_mainwin* mainWindow() const { return m_mainWindow; }
  int id() const { return m_id; }

 public Q_SLOTS:
  void myTriggered();

 private:
  t_mainwin* m_mainWindow;
  int m_id;
};

// A menu of the main window that makes its items with their ids; it holds
// no state beyond the window it hands them.
class t_mymenu : public QMenu {
  Q_OBJECT
 public:
  t_mymenu(const QString& title, t_mainwin* mainWindow);

  t_myaction* addItem(const QString& label, int id);
  // A submenu under that title, a child of this menu.
  t_mymenu* addSubmenu(const QString& title);

  t_mainwin* mainWindow() const { return m_mainWindow; }

 private:
  t_mainwin* m_mainWindow;
};

#endif
