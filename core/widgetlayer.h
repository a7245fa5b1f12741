#ifndef MENU_CORE_WIDGETLAYER_H
#define MENU_CORE_WIDGETLAYER_H

// What the core asks of the widget layer (core/gui) in a program that links
// it: message boxes, the application object of the window forms, the panels'
// button groups and the busy cursor. It is not the widget layer itself: the
// core stands on Qt Core alone, and without a layer installed its messages
// are warning lines and its window forms go to the window program
// (core/startup.cpp).

#include <QString>
#include <functional>

class QButtonGroup;

struct t_widgetLayer {
  // Shows the box (or hands it to the main thread); false when there is no
  // widget application to show it in.
  bool (*showBox)(const QString& text, bool smallFont) = nullptr;
  // Builds the application object of the window forms, runs the form inside
  // it and returns the form's result.
  int (*runApplication)(int& argc, char** argv, bool withStyle, const std::function<int()>& form) =
      nullptr;
  QButtonGroup* (*newButtonGroup)() = nullptr;
  void (*deleteButtonGroup)(QButtonGroup* group) = nullptr;
  // The forbidden cursor while a remote request is waited for.
  void (*setWaitCursor)(bool on) = nullptr;
};

void installWidgetLayer(const t_widgetLayer& layer);
// Null while no widget layer is installed.
const t_widgetLayer* widgetLayer();

#endif
