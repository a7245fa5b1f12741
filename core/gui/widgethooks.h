#ifndef MENU_CORE_GUI_WIDGETHOOKS_H
#define MENU_CORE_GUI_WIDGETHOOKS_H

// Plugs the widget layer (boxes, the application object of the window
// forms, button groups, the busy cursor) into the core's hooks
// (core/widgetlayer.h). A program's main calls it before anything shows a
// message; the core without it writes its messages as warning lines.
void installWidgets();

#endif
