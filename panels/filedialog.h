#ifndef MENU_PANELS_FILEDIALOG_H
#define MENU_PANELS_FILEDIALOG_H

// Choosing files: the dialog of a selection field, the one-file dialog of
// the menu commands, and the open-file questions. Locally Qt's own dialog
// (never the platform's); in remote mode a dialog that browses the server.

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QPushButton;
class t_keyword;

// What a choice may return: one existing file, several, or any name.
enum class t_fileMode { ExistingFile, ExistingFiles, AnyFile };

// One file choice, as the remote dialog receives it.
struct t_fileRequest {
  QWidget* parent = nullptr;
  QString objectName;
  QString title;
  QString directory;
  QString selection;       // a file name to preselect
  QString filter;          // filters separated by ";;", the first in force
  t_fileMode mode = t_fileMode::ExistingFile;
  QString extraDirectory;  // one more entry of the directory history
  // The selection field's keyword: its dialog offers "Browse" (and
  // "Select All" for several files).
  t_keyword* keyword = nullptr;
};

// The dialog that lists the remote server's directories through r_dir; the
// remote side installs it. It fills in plain server paths (no URL prefix)
// and returns false when the user cancelled.
using t_remoteFileDialog = std::function<bool(const t_fileRequest& request, QStringList& chosen)>;
void setRemoteFileDialog(t_remoteFileDialog dialog);
// The choice in remote mode; without an installed dialog it says so and
// chooses nothing.
bool chooseRemoteFiles(const t_fileRequest& request, QStringList& chosen);

// Shows one file read-only for "Browse"; binaryKind names a conversion
// ("OBSHEAD") or is empty. The text window installs itself here.
using t_fileViewer =
    std::function<void(QWidget* parent, const QString& file, const QString& binaryKind)>;
void setFileViewer(t_fileViewer viewer);
void viewFile(QWidget* parent, const QString& file, const QString& binaryKind);
// "Browse" of a selection field's dialog, local or remote: shows the
// highlighted file as its keyword's extension says (binary kinds, files
// without a text view); nothing when no file is highlighted.
void browseFile(QWidget* parent, t_keyword* keyword, const QString& file);

// The local file dialog of a selection field, with "Browse" and, for
// several files, "Select All". The caller sets directory and filter.
class t_myfildlg : public QFileDialog {
  Q_OBJECT
 public:
  t_myfildlg(QWidget* parent, t_keyword* keyword, bool modal, bool multi);
  ~t_myfildlg() override;

  QPushButton* browseButton() const { return m_browse; }
  QPushButton* selectAllButton() const { return m_selectAll; }
  // The filters separated by ";;", each offered once: a field holding "*"
  // makes its chosen files' filter the same as the one of all files.
  void setNameFilter(const QString& filter);

 public Q_SLOTS:
  void slotBrowse();
  void slotSelectAll();

 private:
  void addButton(QPushButton* button);

  t_keyword* m_keyword;
  QPushButton* m_browse;               // children of the dialog
  QPushButton* m_selectAll = nullptr;  // only for several files
};

// A filter list (filters separated by ";;") with every repeated filter
// left out, the first of each kept in its place.
QString distinctFilters(const QString& filter);

// One file (any name) from a start path: the chosen file, "" when cancelled.
// The extra directory joins the directory history.
QString fileDialog(const QString& start, const QString& filter, QWidget* parent, const char* name,
                   const QString& title, const QString& extraDirectory);
// One existing file; "" when cancelled.
QString selectFileName(const QString& start, const QString& filter, QWidget* parent,
                       const char* name, const QString& caption, QString* selectedFilter = nullptr,
                       bool resolveSymlinks = true);
// Existing files, sorted; empty when cancelled.
QStringList selectFileNames(const QString& filter, const QString& directory, QWidget* parent,
                            const char* name, const QString& caption,
                            QString* selectedFilter = nullptr, bool resolveSymlinks = true);

#endif
