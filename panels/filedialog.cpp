/*
 * Asks the user for files, with Qt's non-native QFileDialog for local names and a callback that
 * can be installed for remote mode, and shows files through a viewer that can be installed or,
 * failing that, a plain read-only text window. fileDialog, selectFileName and selectFileNames
 * gather a t_fileRequest. When g_initmenu.remoteMode is set they hand the request to
 * chooseRemoteFiles; otherwise they run a dialog set up by prepare(). Names cross between Qt's
 * decoding and the system's bytes through localname, both on the way in and on the way out.
 * t_myfildlg is a keyword's dialog with extra buttons; its Browse button leads to browseFile,
 * which uses the keyword's extension to decide whether the file is shown and how.
 */
#include "panels/filedialog.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <memory>

#include "core/fileaccess/localname.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/menuauxactions.h"
#include "core/message.h"
#include "core/utils.h"

namespace {

t_remoteFileDialog& remoteDialog() {
  // A function-local static, so it exists on first use; setRemoteFileDialog replaces it, and
  // chooseRemoteFiles treats an unset one as no dialog at all.
  static t_remoteFileDialog dialog;
  return dialog;
}

t_fileViewer& fileViewer() {
  // It is replaced by setFileViewer; while it is unset, viewFile falls back to plainViewer.
  static t_fileViewer viewer;
  return viewer;
}

// Until the text window is there: the file as Latin-1 text, read-only.
void plainViewer(QWidget* parent, const QString& file, const QString& binaryKind) {
  // A binary file gets only a message, because this window shows text.
  if (!binaryKind.isEmpty()) {
    showMessage(QStringLiteral("No viewer for binary file ") + file);
    return;
  }
  QDialog dialog(parent);
  dialog.setWindowTitle(file);
  auto* text = new QPlainTextEdit(&dialog);
  text->setReadOnly(true);
  text->setFont(g_initmenu.fontSmall());
  text->setPlainText(readFileText(file));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(text);
  const int w = QFontMetrics(text->font()).horizontalAdvance(QLatin1Char('W'));
  // The window is sized in multiples of the width of 'W' in the small font, so it scales with that
  // font.
  dialog.resize(82 * w, 40 * w);
  // The dialog runs modally on the stack, and its text and layout go with it as its children when
  // it returns.
  dialog.exec();
}

// Qt's own dialog, never the platform's, so that it looks and behaves the
// same everywhere and can be driven in tests.
void prepare(QFileDialog& dialog, const QString& objectName, bool resolveSymlinks) {
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontResolveSymlinks, !resolveSymlinks);
  if (!objectName.isEmpty()) dialog.setObjectName(objectName);
  // Size, type and date as wide as their longest entry; the name takes the
  // rest.
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    // The loop starts at section 1 because section 0, the name, keeps its stretch.
    for (int c = 1; c < header->count(); ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
}

// The dialog holds names as Qt decodes them; we as the system's bytes.
QStringList fromQt(const QStringList& qtNames) {
  QStringList names;
  for (const QString& n : qtNames) names.append(localname::fromQt(n));
  return names;
}

QString objectNameOf(const char* name) { return name ? QString::fromLatin1(name) : QString(); }

// What the two choosers of existing files ask alike.
t_fileRequest requestOf(QWidget* parent, const char* name, const QString& caption,
                        const QString& filter, t_fileMode mode) {
  t_fileRequest r;
  r.parent = parent;
  r.objectName = objectNameOf(name);
  r.title = caption;
  r.filter = filter;
  r.mode = mode;
  return r;
}

// A local open-file question: Qt's dialog in one of the two existing modes.
QStringList askLocal(const t_fileRequest& r, QString* selectedFilter, bool resolveSymlinks) {
  QFileDialog dialog(r.parent, r.title, localname::toQt(r.directory), distinctFilters(r.filter));
  prepare(dialog, r.objectName, resolveSymlinks);
  dialog.setFileMode(r.mode == t_fileMode::ExistingFiles ? QFileDialog::ExistingFiles
                                                         : QFileDialog::ExistingFile);
  // selectedFilter is read and written: its old value is preselected, and it is overwritten only
  // when the user accepts.
  if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
  // On cancel the result is an empty list.
  if (dialog.exec() != QDialog::Accepted) return QStringList();
  if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
  return fromQt(dialog.selectedFiles());
}

}  // namespace

// Duplicates are found by their simplified text, but the first spelling is kept. For "A (*.a);; A
// (*.a) ;;B" the result is "A (*.a);;B".
QString distinctFilters(const QString& filter) {
  QStringList kept;
  QStringList seen;
  for (const QString& f : filter.split(QStringLiteral(";;"))) {
    // The dialog shows a filter without its surrounding blanks.
    const QString shown = f.simplified();
    if (seen.contains(shown)) continue;
    seen.append(shown);
    kept.append(f);
  }
  return kept.join(QStringLiteral(";;"));
}

void setRemoteFileDialog(t_remoteFileDialog dialog) { remoteDialog() = std::move(dialog); }

bool chooseRemoteFiles(const t_fileRequest& request, QStringList& chosen) {
  // The list is cleared first, so it is empty when no remote dialog is installed.
  chosen.clear();
  const t_remoteFileDialog& dialog = remoteDialog();
  if (!dialog) {
    showMessage(QStringLiteral("No file dialog for the remote server"));
    return false;
  }
  t_fileRequest r = request;
  // The caller's request is copied, so its filter text stays as it was.
  r.filter = distinctFilters(request.filter);
  return dialog(r, chosen);
}

void setFileViewer(t_fileViewer viewer) { fileViewer() = std::move(viewer); }

void viewFile(QWidget* parent, const QString& file, const QString& binaryKind) {
  const t_fileViewer& viewer = fileViewer();
  if (viewer) {
    viewer(parent, file, binaryKind);
  } else {
    plainViewer(parent, file, binaryKind);
  }
}

t_myfildlg::t_myfildlg(QWidget* parent, t_keyword* keyword, bool modal, bool multi)
    : QFileDialog(parent), m_keyword(keyword) {
  // The keyword's name becomes the object name and the window title; symlinks are resolved.
  prepare(*this, keyword->name, true);
  setModal(modal);
  setWindowTitle(keyword->name);
  m_browse = new QPushButton(QStringLiteral("Browse"), this);
  addButton(m_browse);
  connect(m_browse, &QPushButton::clicked, this, &t_myfildlg::slotBrowse);
  if (multi) {
    setFileMode(QFileDialog::ExistingFiles);
    m_selectAll = new QPushButton(QStringLiteral("Select All"), this);
    addButton(m_selectAll);
    connect(m_selectAll, &QPushButton::clicked, this, &t_myfildlg::slotSelectAll);
  } else {
    setFileMode(QFileDialog::ExistingFile);
  }
}

t_myfildlg::~t_myfildlg() = default;

void t_myfildlg::setNameFilter(const QString& filter) {
  QFileDialog::setNameFilter(distinctFilters(filter));
}

void t_myfildlg::addButton(QPushButton* button) {
  // Beside "Open" and "Cancel"; a button of that role does not close the
  // dialog.
  button->setAutoDefault(false);
  // The button goes into the dialog's "buttonBox" child if there is one; otherwise it gets a new
  // row in column 0 of a grid layout; otherwise it is laid out nowhere.
  if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    box->addButton(button, QDialogButtonBox::ActionRole);
  } else if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
    grid->addWidget(button, grid->rowCount(), 0);
  }
}

void t_myfildlg::slotSelectAll() {
  auto* view = findChild<QListView*>(QStringLiteral("listView"));
  if (!view || !view->model()) return;
  // Files only: a selected directory would make "Open" enter it.
  QAbstractItemModel* model = view->model();
  const QModelIndex root = view->rootIndex();
  QItemSelection all;
  for (int r = 0; r < model->rowCount(root); ++r) {
    const QModelIndex index = model->index(r, 0, root);
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    if (!QFileInfo(path).isDir()) all.select(index, index);
  }
  // ClearAndSelect replaces any earlier selection, and Rows extends each selected index across all
  // columns.
  view->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect |
                                          QItemSelectionModel::Rows);
}

void t_myfildlg::slotBrowse() {
  // With nothing selected the name is empty, and browseFile then returns without showing anything.
  browseFile(this, m_keyword, localname::fromQt(selectedFiles().value(0)));
}

void browseFile(QWidget* parent, t_keyword* keyword, const QString& file) {
  QString binaryKind;
  QString ext = keyword->extValue();
  const qsizetype point = ext.indexOf(QLatin1Char('.'));
  // Only the part after the first '.' is compared; for ".ABC" that is "ABC".
  if (point >= 0) ext = ext.mid(point + 1);
  // Without an extension there is nothing to compare: missing keys would
  // compare equal to it.
  if (!ext.isEmpty()) {
    for (const char* key : {"EXT_CZH", "EXT_PZH", "EXT_CSH", "EXT_PSH"}) {
      // An extension equal to any of these four keys marks the file with menuaux::kObsHead, and
      // the viewer receives that kind.
      if (ext == g_initmenu.keyValue(QString::fromLatin1(key))) binaryKind = menuaux::kObsHead;
    }
    for (const char* key : {"EXT_STD", "EXT_RPR", "EXT_NEQ", "EXT_RES"}) {
      // An extension equal to any of these four keys is never shown.
      if (ext == g_initmenu.keyValue(QString::fromLatin1(key))) return;
    }
  }
  if (baseFileName(file, false).isEmpty()) return;
  viewFile(parent, file, binaryKind);
}

QString fileDialog(const QString& start, const QString& filter, QWidget* parent, const char* name,
                   const QString& title, const QString& extraDirectory) {
  t_fileRequest r;
  r.parent = parent;
  r.objectName = objectNameOf(name);
  r.title = title;
  // The start path is split into the directory the dialog opens in and the file name it
  // preselects.
  r.directory = dirName(start);
  r.selection = baseFileName(start, false);
  r.filter = filter;
  r.mode = t_fileMode::AnyFile;
  r.extraDirectory = extraDirectory;

  if (g_initmenu.remoteMode) {
    QStringList chosen;
    return chooseRemoteFiles(r, chosen) ? chosen.value(0) : QString();
  }

  QFileDialog dialog(parent, title, localname::toQt(r.directory), distinctFilters(filter));
  prepare(dialog, r.objectName, true);
  dialog.setModal(true);
  if (!r.selection.isEmpty()) dialog.selectFile(localname::toQt(r.selection));
  // In AnyFile mode the chosen name need not exist yet.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setWindowTitle(title);
  // The extra directory is appended to the dialog's history, which makes it reachable from the
  // dialog.
  if (!extraDirectory.isEmpty()) dialog.setHistory(dialog.history() << localname::toQt(extraDirectory));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Ok"));
  if (dialog.exec() != QDialog::Accepted) return QString();
  // Only the first chosen name is returned, converted back to system bytes; on cancel the result
  // is empty.
  return fromQt(dialog.selectedFiles()).value(0);
}

QString selectFileName(const QString& start, const QString& filter, QWidget* parent,
                       const char* name, const QString& caption, QString* selectedFilter,
                       bool resolveSymlinks) {
  t_fileRequest r = requestOf(parent, name, caption, filter, t_fileMode::ExistingFile);
  if (g_initmenu.remoteMode) {
    r.directory = dirName(start);
    r.selection = baseFileName(start, false);
    QStringList chosen;
    return chooseRemoteFiles(r, chosen) ? chosen.value(0) : QString();
  }
  // Qt's dialog takes a directory or a file in it.
  r.directory = start;
  return askLocal(r, selectedFilter, resolveSymlinks).value(0);
}

QStringList selectFileNames(const QString& filter, const QString& directory, QWidget* parent,
                            const char* name, const QString& caption, QString* selectedFilter,
                            bool resolveSymlinks) {
  t_fileRequest r = requestOf(parent, name, caption, filter, t_fileMode::ExistingFiles);
  r.directory = directory;
  QStringList files;
  if (g_initmenu.remoteMode) {
    // In remote mode selectedFilter and resolveSymlinks play no part, and a failed request leaves
    // the list empty.
    chooseRemoteFiles(r, files);
  } else {
    files = askLocal(r, selectedFilter, resolveSymlinks);
  }
  // The names come back sorted, whatever order the dialog gave them in.
  files.sort();
  return files;
}
