#ifndef MENU_PANELS_DATEDIAL_H
#define MENU_PANELS_DATEDIAL_H

// The date and session dialog: the menu's current date in four forms at
// once, the session character, the session table and the job id.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class t_keyword;
class t_mjd;
class t_selwin;

// Edits the current date, session character, session table and job id and
// writes them into the menu configuration on "Set" or "OK"; closing it is
// its owner's business (it only says so by dateClosed()).
class t_datedial : public QDialog {
  Q_OBJECT
 public:
  explicit t_datedial(bool show);
  ~t_datedial() override;
  t_datedial(const t_datedial&) = delete;
  t_datedial& operator=(const t_datedial&) = delete;

  // The date ± 1 day, then applied.
  void plusAndSet();
  void minusAndSet();

  // The four forms in the order year-month-day, MJD, GPS week, day of year.
  enum t_form { Ymd = 0, Mjd = 1, Gps = 2, Doy = 3, Forms = 4 };
  QLineEdit* input(int form) const { return m_input[form]; }
  QPushButton* selectButton(int form) const { return m_select[form]; }
  QLineEdit* sessionCharInput() const { return m_sessionChar; }
  QLineEdit* jobIdInput() const { return m_jobId; }
  t_selwin* sessionTableField() const { return m_sessionTable.get(); }
  QPushButton* plusButton() const { return m_plus; }
  QPushButton* minusButton() const { return m_minus; }
  QPushButton* computeButton() const { return m_compute; }
  QPushButton* todayButton() const { return m_today; }
  QPushButton* helpButton() const { return m_help; }
  QPushButton* setButton() const { return m_set; }
  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }
  double mjd() const;

 Q_SIGNALS:
  void dateAccept();
  void dateClosed();

 public Q_SLOTS:
  void slotPlus();
  void slotMinus();
  void slotOK();
  void compute();
  void today();
  void slotHlp();
  void slotSet();
  void setYMD();
  void setMJD();
  void setGPS();
  void setDOY();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The parts of the dialog, top to bottom; W is the width of a 'W'.
  void addDateForms(QGridLayout* grid, int w);
  void addStepButtons(QGridLayout* grid, int w);
  void addSessionFields(QGridLayout* grid, int w);
  void addActionButtons(QGridLayout* grid, int w);
  QPushButton* button(const char* text, int maxWidth);
  void choose(int form);
  void showWholeName(QGridLayout* grid, int w);
  // False when the typed date is no date (it has been reported; the date
  // stays as it was).
  bool computeTyped();
  // False when nothing was applied because the typed date is no date.
  bool apply();
  void showDate();
  // The date as its form shows it.
  QString shownText(int form) const;
  // Moves the date by whole days; false (reported) when that leaves the
  // years the dialog shows.
  bool step(double days);
  // Reads the typed form into a date; false (with the reason) when the
  // text names no date of that form.
  bool readForm(int form, t_mjd& out, QString& reason) const;

  std::unique_ptr<t_mjd> m_date;
  // The form whose typed text the last compute refused, or -1.
  int m_failed = -1;
  // Children of the dialog.
  QLineEdit* m_input[Forms] = {};
  QLabel* m_label[Forms] = {};
  QPushButton* m_select[Forms] = {};
  QLineEdit* m_sessionChar = nullptr;
  QLabel* m_sessionCharLabel = nullptr;
  // The field browses a copy of the menu's session table keyword: a menu
  // reload deletes the menu's keywords while the dialog is open, and a
  // browse that is not applied must not change the configuration. The menu
  // keyword itself is looked up by name when the dialog is applied.
  std::unique_ptr<t_keyword> m_sessionTableKey;
  // Declared after the keyword copy it shows, so that it goes first, before
  // the dialog deletes its children.
  std::unique_ptr<t_selwin> m_sessionTable;
  QLabel* m_sessionTableLabel = nullptr;
  QLineEdit* m_jobId = nullptr;
  QLabel* m_jobIdLabel = nullptr;
  QPushButton* m_plus = nullptr;
  QPushButton* m_minus = nullptr;
  QPushButton* m_compute = nullptr;
  QPushButton* m_today = nullptr;
  QPushButton* m_help = nullptr;
  QPushButton* m_set = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

#endif
