#ifndef MENU_RUNWIN_VXMDIAL_H
#define MENU_RUNWIN_VXMDIAL_H

// The status window of a processing run with windows: the run's status and
// error blocks, Close and Kill. It shows and asks; the run decides nothing here.

#include <QDialog>
#include <QPointer>
#include <QString>

#include "engine/vxm.h"
#include "engine/vxmlog.h"

class QPlainTextEdit;
class QPushButton;

class t_vxmdial : public QDialog, public t_runView {
  Q_OBJECT
 public:
  t_vxmdial(QWidget* parent, const QString& title, t_vxm* run);
  ~t_vxmdial() override;

  void setText(const QString& text, int lineLimit) override;
  void append(const QString& text, int lineLimit) override;
  void runEnded() override;
  virtual bool closeRun(bool alsoDelete);

  // The text after the (n+1)-th line feed from the end; all of it for n 0.
  static QString lastLines(const QString& text, int lineLimit);

  QPlainTextEdit* textView = nullptr;  // child
  QPushButton* closeButton = nullptr;  // child
  QPushButton* killButton = nullptr;   // child
  t_vxm* attachedRun() const { return m_run.data(); }

 public Q_SLOTS:
  void slotKill();
  void slotClose();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  bool askKill() const;
  // Stops the attached run and deletes it (its clients are ended, their
  // CPUs freed), then asks the application to quit.
  void killRun();

  QPointer<t_vxm> m_run;  // none after the run has ended or was killed
  // Replaces the text; the view keeps its place, or its end.
  void showText(const QString& text, int lineLimit);
  // Whether the view shows the end of a text longer than itself.
  bool isAtEnd() const;
  QString m_text;
  QString m_appended;  // error blocks since the last status
  QString m_replaced;  // those the last status replaced
  bool m_closing = false;  // a close already answered
};

// The log's factory of status windows, and the run form that deletes them
// once the run is gone.
void installRunWindow();
int windowRunForm(const QString& runInput);

#endif
