// The widget layer of the core: the boxes, the application object, the
// button groups and the cursor that core/widgetlayer.h asks for, installed
// by installWidgets() (core/gui/widgethooks.h).

#include <QApplication>
#include <QButtonGroup>
#include <QCursor>
#include <QIcon>
#include <QMessageBox>
#include <QMetaObject>
#include <QStyleFactory>
#include <QThread>

#include "core/gui/widgethooks.h"

#include "core/gui/myapp.h"
#include "core/initmenu.h"
#include "core/message.h"
#include "core/widgetlayer.h"

namespace {

bool showBox(const QString& text, bool smallFont) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QApplication*>(app)) return false;
  if (QThread::currentThread() != app->thread()) {
    // Widgets live on the main thread only: hand the box over, do not wait.
    QMetaObject::invokeMethod(app, [text, smallFont] { showMessage(text, smallFont); },
                              Qt::QueuedConnection);
    return true;
  }
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("Message"));
  box.setText(text);
  box.setIcon(QMessageBox::Information);
  if (smallFont) box.setFont(g_initmenu.fontSmall());
  box.exec();
  QApplication::restoreOverrideCursor();
  return true;
}

int runApplication(int& argc, char** argv, bool withStyle, const std::function<int()>& form) {
  t_myapp app(argc, argv);
  if (withStyle) {
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) app.setStyle(style);
  }
  app.setWindowIcon(QIcon(QStringLiteral(":menu.png")));
  return form();
}

QButtonGroup* newButtonGroup() { return new QButtonGroup; }

void deleteButtonGroup(QButtonGroup* group) { delete group; }

void setWaitCursor(bool on) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (on)
    QGuiApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
  else
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace

void installWidgets() {
  t_widgetLayer layer;
  layer.showBox = &showBox;
  layer.runApplication = &runApplication;
  layer.newButtonGroup = &newButtonGroup;
  layer.deleteButtonGroup = &deleteButtonGroup;
  layer.setWaitCursor = &setWaitCursor;
  installWidgetLayer(layer);
}
