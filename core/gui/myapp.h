#ifndef MENU_CORE_GUI_MYAPP_H
#define MENU_CORE_GUI_MYAPP_H

// The application object of the window forms. It adds nothing to
// QApplication but making sure no font outlives it.

#include <QApplication>

class t_myapp : public QApplication {
  Q_OBJECT
 public:
  t_myapp(int& argc, char** argv);
  ~t_myapp() override;
};

#endif
