/*
 * Builds and runs the remote-mode file dialog, a modal QDialog that lists one server directory
 * through r_dir and turns typed or selected names into plain server paths. The constructor
 * creates, lays out and connects the widgets, then shows the start directory. setDirectory fetches
 * the whole listing once into m_entries, and fillList and fillHistory redraw the listing and the
 * look-in history from that state. accept() decides whether the typed names are a directory to
 * enter, a wildcard to apply or files to return; for plain names kindOf answers from the cached
 * listing before asking the server. choose() is the entry point that installRemoteFileDialog
 * registers.
 */
#include "panels/remotedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <memory>

#include "core/message.h"
#include "core/utils.h"

namespace {

// A closed yellow folder, 16 x 16, for directories in the listing and in
// the history.
QIcon folderIcon() {
  static const char* const rows[16] = {
      "................", "................", "..kkkkk.........", ".kyyyyyk........",
      "kyyyyyyykkkkkk..", "kwwwwwwwwwwwwwk.", "kwyyyyyyyyyyyygk", "kwyyyyyyyyyyyygk",
      "kwyyyyyyyyyyyygk", "kwyyyyyyyyyyyygk", "kwyyyyyyyyyyyygk", "kwyyyyyyyyyyyygk",
      "kwyyyyyyyyyyyygk", "klgggggggggggggk", ".kkkkkkkkkkkkkk.", "................"};
  // Each character of a row picks one pixel's colour; any other character leaves the pixel
  // transparent from the fill. The loop stops at a row's terminator as well as at 16, so x stays
  // inside both the row and the image.
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16 && rows[y][x]; ++x) {
      switch (rows[y][x]) {
        case 'y': image.setPixel(x, y, qRgb(0xff, 0xff, 0x00)); break;
        case 'k': image.setPixel(x, y, qRgb(0x00, 0x00, 0x00)); break;
        case 'g': image.setPixel(x, y, qRgb(0x99, 0x99, 0x99)); break;
        case 'l': image.setPixel(x, y, qRgb(0xcc, 0xcc, 0xcc)); break;
        case 'w': image.setPixel(x, y, qRgb(0xff, 0xff, 0xff)); break;
        default: break;
      }
    }
  }
  return QIcon(QPixmap::fromImage(image));
}

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// A directory path without trailing separators; the root keeps its own.
QString trimmedPath(const QString& path) {
  QString p = path.trimmed();
  while (p.size() > 1 && isSeparator(p.back()) && r_dir::parentPath(p) != p) p.chop(1);
  return p;
}

// The patterns of one filter: "Text (*.txt *.TXT)" names them in
// parentheses, any other filter is its patterns itself.
QString patternsOf(const QString& filter) {
  // The greedy prefix makes this the last parenthesised group, and it must end the filter. "Text
  // (*.txt *.TXT)" gives "*.txt *.TXT"; "*.dat" has no parentheses and is returned whole.
  static const QRegularExpression described(QStringLiteral("^.*\\(([^()]*)\\)\\s*$"));
  const QRegularExpressionMatch m = described.match(filter);
  return m.hasMatch() ? m.captured(1) : filter;
}

bool isDirItem(const QListWidgetItem* item) {
  // A null item counts as no directory, so callers may pass currentItem() without checking it.
  return item && item->data(t_remfildlg::IsDirRole).toBool();
}

}  // namespace

// The steps run in this order: layOut places what createWidgets made, connectWidgets wires it, and
// showStart fills the listing, which uses the icons initialised above.
t_remfildlg::t_remfildlg(const t_fileRequest& request)
    : QDialog(request.parent),
      m_mode(request.mode),
      m_keyword(request.keyword),
      m_extraDirectory(request.extraDirectory),
      m_folderIcon(folderIcon()),
      m_fileIcon(style()->standardIcon(QStyle::SP_FileIcon)) {
  if (!request.objectName.isEmpty()) setObjectName(request.objectName);
  setWindowTitle(request.title.isEmpty() ? QStringLiteral("Open") : request.title);

  createWidgets(request);
  layOut();
  connectWidgets();
  showStart(request);
}

// The widgets from top to bottom: where, the listing, the name, the types
// of file, the buttons.
void t_remfildlg::createWidgets(const t_fileRequest& request) {
  m_lookIn = new QComboBox(this);
  m_lookIn->setObjectName(QStringLiteral("lookInCombo"));
  m_lookIn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_up = new QToolButton(this);
  m_up->setObjectName(QStringLiteral("toParentButton"));
  m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  m_up->setToolTip(QStringLiteral("Parent Directory"));
  m_up->setAutoRaise(true);

  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("listView"));
  // Only ExistingFiles allows several selected items; selectionToName then writes them quoted.
  m_list->setSelectionMode(m_mode == t_fileMode::ExistingFiles
                               ? QAbstractItemView::ExtendedSelection
                               : QAbstractItemView::SingleSelection);
  m_list->setUniformItemSizes(true);
  // Return in the listing is taken by eventFilter before the dialog's default button sees it.
  m_list->installEventFilter(this);

  m_name = new QLineEdit(this);
  m_name->setObjectName(QStringLiteral("fileNameEdit"));
  m_types = new QComboBox(this);
  m_types->setObjectName(QStringLiteral("fileTypeCombo"));
  // Empty parts, as from a trailing ";;" or an empty request filter, are dropped. With none left,
  // "*" lists every file. The first filter is in force, matching the combo's first item.
  QStringList filters = request.filter.split(QStringLiteral(";;"));
  filters.removeAll(QString());
  if (filters.isEmpty()) filters.append(QStringLiteral("*"));
  m_types->addItems(filters);
  m_pattern = patternsOf(filters.first());

  m_buttons = new QDialogButtonBox(Qt::Vertical, this);
  m_buttons->setObjectName(QStringLiteral("buttonBox"));
  m_accept = m_buttons->addButton(QDialogButtonBox::Open);
  // Where the local one-file dialog shows "Ok" as well.
  if (m_mode == t_fileMode::AnyFile) m_accept->setText(QStringLiteral("Ok"));
  // Open is the default button, so Return in the name line reaches accept().
  m_accept->setDefault(true);
  m_buttons->addButton(QDialogButtonBox::Cancel);
  // Without a keyword the Browse and Select All pointers stay null, and the header's accessors
  // return null.
  if (m_keyword) {
    m_browse = new QPushButton(QStringLiteral("Browse"), this);
    addButton(m_browse);
    connect(m_browse, &QPushButton::clicked, this, &t_remfildlg::slotBrowse);
    if (m_mode == t_fileMode::ExistingFiles) {
      m_selectAll = new QPushButton(QStringLiteral("Select All"), this);
      addButton(m_selectAll);
      connect(m_selectAll, &QPushButton::clicked, this, &t_remfildlg::slotSelectAll);
    }
  }
}

void t_remfildlg::layOut() {
  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("Look in:"), this), 0, 0);
  grid->addWidget(m_lookIn, 0, 1);
  grid->addWidget(m_up, 0, 2);
  grid->addWidget(m_list, 1, 0, 1, 4);
  auto* nameLabel = new QLabel(QStringLiteral("File name:"), this);
  nameLabel->setBuddy(m_name);
  grid->addWidget(nameLabel, 2, 0);
  grid->addWidget(m_name, 2, 1, 1, 2);
  auto* typesLabel = new QLabel(QStringLiteral("Files of type:"), this);
  typesLabel->setBuddy(m_types);
  grid->addWidget(typesLabel, 3, 0);
  grid->addWidget(m_types, 3, 1, 1, 2);
  // The button box spans the name and type rows in the fourth column, below the listing that spans
  // all four columns.
  grid->addWidget(m_buttons, 2, 3, 2, 1);
  grid->setColumnStretch(1, 1);
  const QFontMetrics fm(font());
  // The start size follows the font: 48 widths of 'W' by 24 line heights.
  resize(48 * fm.horizontalAdvance(QLatin1Char('W')), 24 * fm.lineSpacing());
}

void t_remfildlg::connectWidgets() {
  // accepted goes to the overridden accept(), which may keep the dialog open to enter a directory
  // or report a missing file.
  connect(m_buttons, &QDialogButtonBox::accepted, this, &t_remfildlg::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &t_remfildlg::reject);
  connect(m_up, &QToolButton::clicked, this, &t_remfildlg::slotUp);
  connect(m_list, &QListWidget::itemSelectionChanged, this, &t_remfildlg::selectionToName);
  connect(m_list, &QListWidget::itemDoubleClicked, this, &t_remfildlg::itemDoubleClicked);
  // activated fires only on a user's choice, even one of the same index, hence the check in
  // historyChosen.
  connect(m_types, qOverload<int>(&QComboBox::activated), this, &t_remfildlg::filterChosen);
  connect(m_lookIn, qOverload<int>(&QComboBox::activated), this, &t_remfildlg::historyChosen);
}

// The directory and the selection the request starts in.
void t_remfildlg::showStart(const t_fileRequest& request) {
  // A directory that cannot be listed is still where the dialog is, with
  // nothing in it, so that the user can go up from there.
  if (!setDirectory(request.directory)) {
    // m_listed is set so that the next directory entered records this path in the history.
    // m_entries is still empty, so the listing shows nothing.
    m_dir = trimmedPath(request.directory);
    m_listed = true;
    fillList();
    fillHistory();
  }
  const QString selection = request.selection.trimmed();
  if (!selection.isEmpty()) {
    // A start path without a trailing separator names its directory last.
    if (kindOf(selection, resolve(selection)) == t_kind::Dir && setDirectory(resolve(selection))) {
      m_name->clear();
    } else {
      m_name->setText(selection);
      const QList<QListWidgetItem*> found = m_list->findItems(selection, Qt::MatchExactly);
      if (!found.isEmpty()) {
        // Blocked so that this programmatic selection does not run selectionToName.
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentItem(found.first());
      }
    }
  }
  m_name->setFocus();
}

t_remfildlg::~t_remfildlg() = default;

bool t_remfildlg::choose(const t_fileRequest& request, QStringList& chosen) {
  // Cleared first, so a cancelled call leaves chosen empty.
  chosen.clear();
  // The dialog lives only for this call and is destroyed on return, accepted or not.
  auto dialog = std::make_unique<t_remfildlg>(request);
  dialog->setModal(true);
  if (dialog->exec() != QDialog::Accepted) return false;
  chosen = dialog->chosenFiles();
  return true;
}

void t_remfildlg::addButton(QPushButton* button) {
  // Beside "Open" and "Cancel"; a button of that role does not close the
  // dialog.
  button->setAutoDefault(false);
  m_buttons->addButton(button, QDialogButtonBox::ActionRole);
}

bool t_remfildlg::setDirectory(const QString& path) {
  const QString dir = trimmedPath(path);
  bool ok = false;
  // The whole listing once: the name filter and the existence of typed
  // names are then answered without asking the server again.
  QList<r_dirEntry> entries = r_dir(dir).entryInfoList(
      QString(), QDir::Dirs | QDir::Files, QDir::Name | QDir::IgnoreCase | QDir::DirsFirst, &ok);
  // A failed listing returns before any member changes.
  if (!ok) return false;
  // The directory being left moves to the front of the history, once. m_listed keeps a fresh
  // dialog's empty m_dir out of it, and listing the same directory again adds nothing.
  if (m_listed && m_dir != dir) {
    m_history.removeAll(m_dir);
    m_history.prepend(m_dir);
  }
  m_dir = dir;
  m_listed = true;
  m_entries = std::move(entries);
  fillList();
  fillHistory();
  return true;
}

void t_remfildlg::fillList() {
  {
    // Blocked so that clearing and refilling do not run selectionToName. Items come from
    // m_entries, without asking the server.
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    for (const r_dirEntry& e : std::as_const(m_entries)) {
      // Directories whatever the filter, as the local dialog shows them.
      if (!e.isDir && !matchesNameFilter(e.name, m_pattern)) continue;
      auto* item = new QListWidgetItem(e.isDir ? m_folderIcon : m_fileIcon, e.name, m_list);
      item->setData(IsDirRole, e.isDir);
    }
  }
  // Up is disabled at the root, whose parentPath is the path itself.
  m_up->setEnabled(r_dir::parentPath(m_dir) != m_dir);
}

void t_remfildlg::fillHistory() {
  const QSignalBlocker blocker(m_lookIn);
  m_lookIn->clear();
  // Current directory first, then earlier ones, then the extra directory. removeDuplicates keeps
  // the first occurrence, so an extra directory equal to m_dir shows only at index 0.
  QStringList dirs = QStringList(m_dir) + m_history;
  if (!m_extraDirectory.isEmpty()) dirs.append(m_extraDirectory);
  dirs.removeDuplicates();
  for (const QString& d : std::as_const(dirs)) {
    m_lookIn->addItem(m_folderIcon, d);
    m_lookIn->setItemData(m_lookIn->count() - 1, d, PathRole);
  }
  // Index 0 is always the current directory, which historyChosen relies on.
  m_lookIn->setCurrentIndex(0);
}

bool t_remfildlg::enter(const QString& path) {
  if (setDirectory(path)) {
    m_name->clear();
    return true;
  }
  showMessage(QStringLiteral("Cannot list the directory ") + path);
  // After a failure the look-in box is refilled so that it shows the current directory again
  // rather than the entry the user picked.
  fillHistory();
  return false;
}

void t_remfildlg::slotUp() {
  const QString parent = r_dir::parentPath(m_dir);
  if (parent != m_dir) enter(parent);
}

void t_remfildlg::historyChosen(int index) {
  const QString path = m_lookIn->itemData(index, PathRole).toString();
  // Choosing index 0, the current directory, again does nothing; any other entry is entered.
  if (index > 0 || path != m_dir) enter(path);
}

void t_remfildlg::filterChosen(int index) {
  // Only file items depend on the pattern; directories stay listed.
  m_pattern = patternsOf(m_types->itemText(index));
  fillList();
}

void t_remfildlg::itemDoubleClicked(QListWidgetItem* item) {
  if (!item) return;
  if (isDirItem(item)) {
    enter(r_dir(m_dir).filePath(item->text()));
  } else {
    // The selection change has already put the file's name in the name line, so accept() takes it
    // from there.
    accept();
  }
}

bool t_remfildlg::eventFilter(QObject* watched, QEvent* event) {
  // Return in the listing enters a directory there; otherwise it is the
  // dialog's, as from the name line. Taken here, so that the dialog's
  // default button does not act on it a second time.
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      QListWidgetItem* current = m_list->currentItem();
      // The item must be selected as well as current: otherwise Return accepts the typed name.
      if (current && current->isSelected() && isDirItem(current)) {
        enter(r_dir(m_dir).filePath(current->text()));
      } else {
        accept();
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Two files a.dat and b.dat become "a.dat" "b.dat" in the name line, the form typedNames splits
// again.
void t_remfildlg::selectionToName() {
  QStringList names;
  for (int r = 0; r < m_list->count(); ++r) {
    const QListWidgetItem* item = m_list->item(r);
    if (item->isSelected() && !isDirItem(item)) names.append(item->text());
  }
  // A selection of directories leaves the typed name alone.
  if (names.isEmpty()) return;
  if (names.size() == 1) {
    m_name->setText(names.first());
    return;
  }
  for (QString& n : names) n = QLatin1Char('"') + n + QLatin1Char('"');
  m_name->setText(names.join(QLatin1Char(' ')));
}

void t_remfildlg::slotSelectAll() {
  // Files only: a selected directory would make "Open" enter it.
  QItemSelection all;
  for (int r = 0; r < m_list->count(); ++r) {
    if (isDirItem(m_list->item(r))) continue;
    const QModelIndex index = m_list->model()->index(r, 0);
    all.select(index, index);
  }
  // ClearAndSelect also drops any selected directory; selectionToName then writes the quoted
  // names.
  m_list->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
}

void t_remfildlg::slotBrowse() {
  if (!m_keyword) return;
  // The first typed name, resolved against the current directory; with no name browseFile gets an
  // empty path.
  const QString name = typedNames().value(0);
  browseFile(this, m_keyword, name.isEmpty() ? QString() : resolve(name));
}

QStringList t_remfildlg::typedNames() const {
  const QString text = m_name->text().trimmed();
  if (text.isEmpty()) return QStringList();
  // Quotes split only in ExistingFiles mode; elsewhere the whole trimmed text is one name, quotes
  // included.
  if (m_mode != t_fileMode::ExistingFiles || !text.contains(QLatin1Char('"'))) return {text};
  // "a" "b": the quoted parts; what lies between them is no name.
  QStringList names;
  // For "a" x "b" the parts are "", "a", " x ", "b", ""; the odd indices give a and b, and x is
  // dropped.
  const QStringList parts = text.split(QLatin1Char('"'));
  for (qsizetype i = 1; i < parts.size(); i += 2) {
    const QString n = parts.at(i).trimmed();
    if (!n.isEmpty()) names.append(n);
  }
  return names;
}

QString t_remfildlg::resolve(const QString& name) const {
  // ".." maps to the parent directory; any other name is passed to r_dir::filePath with the
  // current directory.
  if (name == QLatin1String("..")) return r_dir::parentPath(m_dir);
  return r_dir(m_dir).filePath(name);
}

t_remfildlg::t_kind t_remfildlg::kindOf(const QString& name, const QString& path) const {
  // Plain names, without a separator and other than "..", are answered from the cached listing.
  const bool plain = name != QLatin1String("..") && lastSeparator(name) < 0;
  if (plain) {
    for (const r_dirEntry& e : m_entries) {
      if (e.name == name) return e.isDir ? t_kind::Dir : t_kind::File;
    }
  }
  // Anything else, and a name that has come since the listing: the
  // directory that holds it is asked.
  const QString p = trimmedPath(path);
  const QString parent = r_dir::parentPath(p);
  if (p.isEmpty() || parent == p) return t_kind::Dir;  // the start directory or the root
  // For "/data/run1" the base is "run1", looked up among the entries of "/data".
  const QString base = p.mid(lastSeparator(p) + 1);
  // This query adds QDir::Hidden, which the cached listing was not asked for, so such names are
  // looked up here.
  bool ok = false;
  const QList<r_dirEntry> entries =
      r_dir(parent).entryInfoList(QString(), QDir::Dirs | QDir::Files | QDir::Hidden,
                                  QDir::NoSort, &ok);
  for (const r_dirEntry& e : entries) {
    if (e.name == base) return e.isDir ? t_kind::Dir : t_kind::File;
  }
  return t_kind::Missing;
}

void t_remfildlg::notFound(const QString& path) {
  showMessage(path + QStringLiteral("\nFile not found.\nPlease verify the correct file name was given."));
}

void t_remfildlg::accept() {
  const QStringList names = typedNames();
  // With no typed name, a single selected directory is entered; otherwise nothing happens and the
  // dialog stays open.
  if (names.isEmpty()) {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.size() == 1 && isDirItem(selected.first()))
      enter(r_dir(m_dir).filePath(selected.first()->text()));
    return;
  }
  if (names.size() == 1) {
    const QString& name = names.first();
    // A wildcard name replaces the pattern in force instead of being chosen; the type combo keeps
    // its text.
    if (isWildcardText(name)) {
      m_pattern = name;
      fillList();
      m_name->clear();
      return;
    }
    const QString path = resolve(name);
    const t_kind kind = kindOf(name, path);
    if (kind == t_kind::Dir) {
      enter(path);
      return;
    }
    // AnyFile accepts a name that does not exist yet; the other modes show the message and stay
    // open.
    if (kind == t_kind::Missing && m_mode != t_fileMode::AnyFile) {
      notFound(path);
      return;
    }
    m_chosen = QStringList(path);
    QDialog::accept();
    return;
  }
  // Each of several names must be an existing file. A missing name or a directory stops the whole
  // choice with its message, and nothing is returned.
  QStringList paths;
  for (const QString& name : names) {
    const QString path = resolve(name);
    if (kindOf(name, path) != t_kind::File) {
      notFound(path);
      return;
    }
    paths.append(path);
  }
  m_chosen = paths;
  QDialog::accept();
}

// choose matches the t_remoteFileDialog signature, so the static function is installed directly.
void installRemoteFileDialog() { setRemoteFileDialog(&t_remfildlg::choose); }
