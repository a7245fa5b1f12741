#ifndef MENU_ENGINE_RUNFORM_H
#define MENU_ENGINE_RUNFORM_H

// The processing run as a start-up form of the program: installed into the
// core's start-up by the program's entry. The application object is the
// caller's; this only builds the run and waits for its end.

#include <QString>

int processingRunForm(const QString& runInput);
void installProcessingRun();

#endif
