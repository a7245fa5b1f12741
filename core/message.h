#ifndef MENU_CORE_MESSAGE_H
#define MENU_CORE_MESSAGE_H

// The program's one message function: a modal box titled "Message", a warning
// line while no window may be shown, or nothing in quiet mode. It decides by
// the configuration's quiet and batch flags; it never asks a question. The
// box is the widget layer's (core/widgetlayer.h): without one, every message
// is a warning line.

#include <QString>
#include <QStringList>

void showMessage(const QString& text, bool smallFont = false);

// While one is alive on the stack, messages are caught by it instead of
// shown, so that a part that runs unattended (a processing run) reports
// them its own way and no box holds it. The innermost catches.
class t_messageCatch {
 public:
  t_messageCatch();
  ~t_messageCatch();
  t_messageCatch(const t_messageCatch&) = delete;
  t_messageCatch& operator=(const t_messageCatch&) = delete;

  // What was caught, in order; taken out.
  QStringList take();

 private:
  friend void showMessage(const QString& text, bool smallFont);
  t_messageCatch* m_outer = nullptr;
  QStringList m_texts;
};

// While held, warning lines wait in order instead of being written; release
// writes them (write true) or forgets them. The start-up holds them while it
// reads the menu files, until it knows whether the window program, which
// reads them again, takes over.
void holdWarningLines();
void releaseWarningLines(bool write);

#endif
