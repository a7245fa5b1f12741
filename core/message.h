#ifndef MENU_CORE_MESSAGE_H
#define MENU_CORE_MESSAGE_H

// The program's one message function: a modal box titled "Message", a warning
// line while no window may be shown, or nothing in quiet mode. It decides by
// the configuration's quiet and batch flags; it never asks a question. The
// box is the widget layer's (core/widgetlayer.h): without one, every message
// is a warning line.

#include <QString>

void showMessage(const QString& text, bool smallFont = false);

// While held, warning lines wait in order instead of being written; release
// writes them (write true) or forgets them. The start-up holds them while it
// reads the menu files, until it knows whether the window program, which
// reads them again, takes over.
void holdWarningLines();
void releaseWarningLines(bool write);

#endif
