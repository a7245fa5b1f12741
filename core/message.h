#ifndef MENU_CORE_MESSAGE_H
#define MENU_CORE_MESSAGE_H

// The program's one message function: a modal box titled "Message", a warning
// line while no window may be shown, or nothing in quiet mode. It decides by
// the configuration's quiet and batch flags; it never asks a question.

#include <QString>

void showMessage(const QString& text, bool smallFont = false);

#endif
