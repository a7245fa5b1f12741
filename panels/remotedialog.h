#ifndef MENU_PANELS_REMOTEDIALOG_H
#define MENU_PANELS_REMOTEDIALOG_H

// The file dialog of remote mode: it browses the remote file server's
// directories through r_dir and hands back plain server paths.

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/fileaccess/r_dir.h"
#include "panels/filedialog.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

// One file choice on the directories r_dir lists (the server's in remote
// mode), with the look and modes of the local dialog. It reads no file and
// writes none: what it returns are names for the caller to use.
class t_remfildlg : public QDialog {
  Q_OBJECT
 public:
  explicit t_remfildlg(const t_fileRequest& request);
  ~t_remfildlg() override;

  // Runs one request modally; false when the user cancelled. The dialog
  // is made and ended here, never inside its own constructor.
  static bool choose(const t_fileRequest& request, QStringList& chosen);

  // The directory listed, as the server names it.
  QString directory() const { return m_dir; }
  // Lists another directory; false (and nothing changes) when it cannot
  // be listed.
  bool setDirectory(const QString& path);
  // What an accepted dialog chose: plain paths, in the order given.
  QStringList chosenFiles() const { return m_chosen; }

  QComboBox* lookIn() const { return m_lookIn; }
  QToolButton* upButton() const { return m_up; }
  QListWidget* listView() const { return m_list; }
  QLineEdit* fileNameEdit() const { return m_name; }
  QComboBox* fileTypeCombo() const { return m_types; }
  QDialogButtonBox* buttonBox() const { return m_buttons; }
  QPushButton* acceptButton() const { return m_accept; }
  QPushButton* browseButton() const { return m_browse; }
  QPushButton* selectAllButton() const { return m_selectAll; }

  // List items: whether the entry is a directory.
  static constexpr int IsDirRole = Qt::UserRole + 1;
  // Items of the directory history: the directory's path.
  static constexpr int PathRole = Qt::UserRole + 2;

 public Q_SLOTS:
  // Takes the typed or selected names: enters a directory, applies a
  // wildcard as the name filter, or ends the dialog with the files.
  void accept() override;
  void slotUp();
  void slotBrowse();
  void slotSelectAll();

 private:
  // The parts of the constructor, in their order.
  void createWidgets(const t_fileRequest& request);
  void layOut();
  void connectWidgets();
  void showStart(const t_fileRequest& request);
  enum class t_kind { Missing, File, Dir };

  bool eventFilter(QObject* watched, QEvent* event) override;

  void addButton(QPushButton* button);
  void fillList();
  void fillHistory();
  bool enter(const QString& path);
  void selectionToName();
  void itemDoubleClicked(QListWidgetItem* item);
  void filterChosen(int index);
  void historyChosen(int index);
  QStringList typedNames() const;
  QString resolve(const QString& name) const;
  t_kind kindOf(const QString& name, const QString& path) const;
  void notFound(const QString& path);

  t_fileMode m_mode;
  t_keyword* m_keyword;  // not owned; null outside a selection field
  QString m_dir;
  bool m_listed = false;        // m_dir has been shown
  QList<r_dirEntry> m_entries;  // the whole listing of m_dir
  QString m_pattern;            // the name filter in force
  QStringList m_history;        // directories shown before, latest first
  QString m_extraDirectory;
  QStringList m_chosen;
  QIcon m_folderIcon;
  QIcon m_fileIcon;

  // Children of the dialog.
  QComboBox* m_lookIn;
  QToolButton* m_up;
  QListWidget* m_list;
  QLineEdit* m_name;
  QComboBox* m_types;
  QDialogButtonBox* m_buttons;
  QPushButton* m_accept;
  QPushButton* m_browse = nullptr;     // only in a selection field's dialog
  QPushButton* m_selectAll = nullptr;  // and there only for several files
};

// Makes this dialog the one that file choices use in remote mode.
void installRemoteFileDialog();

#endif
