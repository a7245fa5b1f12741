#ifndef MENU_TOOLS_TVXSERVER_LIFELINE_H
#define MENU_TOOLS_TVXSERVER_LIFELINE_H

// Tells when the server must end: its standard input reached its end (the
// test that started it is gone) or SIGTERM, SIGINT or SIGHUP arrived.
// It only reports; ending the event loop is the caller's choice.

#include <QObject>
#include <QString>

class QSocketNotifier;

class t_lifeline : public QObject {
  Q_OBJECT
 public:
  explicit t_lifeline(bool watchStdin, QObject* parent = nullptr);
  ~t_lifeline() override;

  // False when the signal handlers could not be set up (error set).
  bool ok(QString* error) const;

 signals:
  void ended(const QString& why);

 private:
  void slotStdin();
  void slotSignal();

  QSocketNotifier* m_stdin = nullptr;   // child
  QSocketNotifier* m_signal = nullptr;  // child
  QString m_error;
};

#endif
