#include "panels/textwin.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/menuauxactions.h"
#include "core/message.h"
#include "core/ownedlist.h"
#include "core/utils.h"
#include "panels/filedialog.h"

namespace {

// Text that is not HTML, shown as it is: its "<" and "&" are no markup.
QString preformatted(const QByteArray& bytes) {
  return QStringLiteral("<pre>\n") + QString::fromLatin1(bytes).toHtmlEscaped() +
         QStringLiteral("</pre>\n");
}

std::unique_ptr<t_keyword> namedKeyword(const QString& name, const QString& value) {
  auto k = std::make_unique<t_keyword>(name);
  k->setValue(value);
  return k;
}

// Runs one conversion of the menu auxiliary program on the keyword list;
// its code, 0 on success (a failure has been reported).
int convert(const QString& action, const QList<t_keyword*>& keywords) {
  t_keyword dummy(QStringLiteral("DUMMY"));
  return dummy.menuaux(action, keywords);
}

using t_lineEnd = t_textwin::t_lineEnd;

QByteArray lineEndBytes(t_lineEnd end) {
  switch (end) {
    case t_lineEnd::CrLf:
      return QByteArrayLiteral("\r\n");
    case t_lineEnd::Cr:
      return QByteArrayLiteral("\r");
    default:
      return QByteArrayLiteral("\n");
  }
}

// The line ends of the bytes in order, split as the editor splits them
// into blocks (CR LF, a lone CR, LF).
QList<t_lineEnd> lineEndsOf(const QByteArray& bytes) {
  QList<t_lineEnd> ends;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes.at(i) == '\n') {
      ends.append(t_lineEnd::Lf);
    } else if (bytes.at(i) == '\r') {
      const bool pair = i + 1 < bytes.size() && bytes.at(i + 1) == '\n';
      ends.append(pair ? t_lineEnd::CrLf : t_lineEnd::Cr);
      if (pair) ++i;
    }
  }
  return ends;
}

}  // namespace

// The help browser.

t_myhtml::t_myhtml(t_textwin* window) : QTextBrowser(window), m_window(window) {
  connect(this, &QTextBrowser::sourceChanged, this, &t_myhtml::slotSourceChanged);
}

bool t_myhtml::isHtml(const QString& path) {
  QString ext;
  stripExtension(path, &ext);
  if (ext == QLatin1String("HTM") || ext == QLatin1String("htm") || ext == QLatin1String("HTML") ||
      ext == QLatin1String("html"))
    return true;
  // A page without extension is no HTML page because a help extension
  // happens to be missing.
  return !ext.isEmpty() && ext == g_initmenu.keyValue(QStringLiteral("EXT_HLP"));
}

void t_myhtml::doSetSource(const QUrl& url, QTextDocument::ResourceType type) {
  const QString path = expandSystemVariables(url.toLocalFile());
  if (g_initmenu.remoteMode) {
    r_file file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    setHtml(isHtml(path) ? QString::fromLatin1(file.data()) : preformatted(file.data()));
    return;
  }
  QUrl local = QUrl::fromLocalFile(path);
  local.setFragment(url.fragment());
  QTextBrowser::doSetSource(local, type);
}

QVariant t_myhtml::loadResource(int type, const QUrl& name) {
  // Pages are Latin-1 like every file here; the browser alone would read
  // them as UTF-8. What a page names (a picture) is read by the system's
  // bytes of that name: Qt's own loading takes the name for UTF-8.
  // A remote page's pictures stay those of the local disk.
  const bool page = type == QTextDocument::HtmlResource;
  const QUrl url = name.isRelative() && source().isLocalFile() ? source().resolved(name) : name;
  if (url.isLocalFile() && (page || !g_initmenu.remoteMode)) {
    r_file file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) return QVariant();
    if (page) return QString::fromLatin1(file.data());
    return file.data();
  }
  return QTextBrowser::loadResource(type, name);
}

void t_myhtml::slotSourceChanged(const QUrl& url) {
  const QString path = expandSystemVariables(url.toLocalFile());
  m_window->setWindowTitle(path);
  if (isHtml(path)) return;
  r_file file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  // Read as text: line ends as one line feed.
  QByteArray bytes = file.data();
  bytes.replace("\r\n", "\n");
  setHtml(preformatted(bytes));
}

// The window.

t_textwin::t_textwin(QWidget* parent, bool modal, const QString& fileName, int type,
                     const QString& anchor, const QString& binaryKind)
    : QDialog(parent) {
  setModal(modal);
  setAttribute(Qt::WA_DeleteOnClose);
  if (!fileName.isEmpty()) m_shown = displayFile(fileName, type, anchor, binaryKind);
}

t_textwin::~t_textwin() = default;

t_textwin* t_textwin::open(QWidget* parent, bool modal, const QString& fileName, int type,
                           const QString& anchor, const QString& binaryKind) {
  // Ours until it is shown; from then on it deletes itself on close.
  auto window = std::make_unique<t_textwin>(parent, modal, fileName, type, anchor, binaryKind);
  if (!window->shown()) return nullptr;
  if (modal) {
    // exec deletes a window that deletes itself on close.
    window.release()->exec();
    return nullptr;
  }
  window->show();
  return window.release();
}

bool t_textwin::displayFile(const QString& fileName, int type, const QString& anchor,
                            const QString& binaryKind) {
  m_fileName = fileName;
  m_binaryKind = binaryKind;
  if (type == Help) {
    m_fileName = g_initmenu.keyPath(QStringLiteral("PTH_HLP")) + baseFileName(fileName, true) +
                 QLatin1Char('.') + g_initmenu.keyValue(QStringLiteral("EXT_HLP"));
  }
  setWindowTitle(m_fileName);
  m_workingName = expandSystemVariables(m_fileName);

  if (!fileExists(m_workingName)) {
    showMessage(QStringLiteral("File does not exist: ") + m_fileName);
    return false;
  }

  QWidget* text = nullptr;
  if (type == Edit || type == View) {
    if (!m_binaryKind.isEmpty() && !makeAsciiCopy()) return false;
    m_editor = new QTextEdit(this);
    m_editor->setLineWrapMode(QTextEdit::NoWrap);
    m_editor->setAcceptRichText(false);
    g_initmenu.initFonts();
    m_editor->setFont(g_initmenu.fontSmall());
    const QFontMetrics fm(m_editor->font());
    resize(84 * fm.horizontalAdvance(QLatin1Char('W')), 30 * fm.height());

    r_file file(m_workingName);
    if (!file.open(QIODevice::ReadOnly)) {
      showMessage(QStringLiteral("Cannot open file ") + m_workingName);
      removeAsciiCopy();
      return false;
    }
    showText(file.data());
    if (type == View) {
      m_editor->setReadOnly(true);
    } else {
      m_save = new QPushButton(QStringLiteral("Save"), this);
      connect(m_save, &QPushButton::clicked, this, &t_textwin::slotSave);
    }
    text = m_editor;
  } else if (type == Help) {
    m_browser = new t_myhtml(this);
    m_browser->setSource(QUrl::fromLocalFile(m_workingName));
    scrollToAnchor(anchor.trimmed());
    m_forward = new QPushButton(QStringLiteral("-->"), this);
    m_backward = new QPushButton(QStringLiteral("<--"), this);
    connect(m_forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QPushButton::setEnabled);
    connect(m_backward, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_backward, &QPushButton::setEnabled);
    m_forward->setEnabled(false);
    m_backward->setEnabled(false);
    const QFontMetrics fm(m_browser->font());
    resize(50 * fm.horizontalAdvance(QLatin1Char('W')), 25 * fm.height());
    text = m_browser;
  }

  m_searchText = new QLineEdit(this);
  connect(m_searchText, &QLineEdit::textChanged, this, &t_textwin::slotEnableSearchButton);
  m_next = new QPushButton(QStringLiteral("next"), this);
  m_prev = new QPushButton(QStringLiteral("prev"), this);
  connect(m_next, &QPushButton::clicked, this, &t_textwin::slotSearchForwards);
  connect(m_prev, &QPushButton::clicked, this, &t_textwin::slotSearchBackwards);
  m_next->setEnabled(false);
  m_prev->setEnabled(false);
  m_close = new QPushButton(QStringLiteral("Close"), this);
  connect(m_close, &QPushButton::clicked, this, &t_textwin::slotClose);
  // Return in the search text searches on; no other button is pressed by it.
  for (QPushButton* b : {m_prev, m_close, m_save, m_forward, m_backward}) {
    if (b) b->setAutoDefault(false);
  }
  m_next->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  if (text) layout->addWidget(text);
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  row->addWidget(new QLabel(QStringLiteral("Find"), this));
  row->addWidget(m_searchText);
  row->addWidget(m_next);
  row->addWidget(m_prev);
  row->addStretch();
  if (m_browser) {
    row->addWidget(m_forward);
    row->addWidget(m_backward);
    row->addStretch();
  }
  row->addWidget(m_close);
  if (m_save) row->addWidget(m_save);
  return true;
}

bool t_textwin::makeAsciiCopy() {
  const QString binary = m_workingName;
  m_workingName = expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_SCR")) +
                                        baseFileName(binary, false) + QStringLiteral("_ascii"));
  t_ownedList<t_keyword> keywords;
  keywords.append(namedKeyword(menuaux::kBinaryFile, binary));
  if (m_binaryKind == menuaux::kObsFile) {
    QString ext;
    stripExtension(m_fileName, &ext);
    static const char* const pairs[][2] = {
        {"EXT_CZH", "EXT_CZO"}, {"EXT_PZH", "EXT_PZO"}, {"EXT_CSH", "EXT_CSO"}, {"EXT_PSH", "EXT_PSO"}};
    QString companion;
    // An empty extension would match a missing key.
    for (const auto& pair : pairs) {
      if (ext.isEmpty() || ext != g_initmenu.keyValue(QString::fromLatin1(pair[0]))) continue;
      companion = stripExtension(m_fileName) + QLatin1Char('.') +
                  g_initmenu.keyValue(QString::fromLatin1(pair[1]));
      break;
    }
    if (companion.isEmpty()) {
      showMessage(QStringLiteral("displayFile: wrong extension ") + ext);
      m_workingName.clear();
      return false;
    }
    keywords.append(namedKeyword(menuaux::kBinaryFile2, expandSystemVariables(companion)));
    m_workingName = stripExtension(m_workingName) + QStringLiteral(".ascii");
  }
  keywords.append(namedKeyword(menuaux::kAsciiFile, m_workingName));
  // Whether the copy was made shows when it is opened: an old copy of that
  // name (another file's, of the same name) must not pass for this one.
  if (fileExists(m_workingName)) removeFile(m_workingName);
  (void)convert(menuaux::kB2aPrefix + m_binaryKind, keywords);
  return true;
}

void t_textwin::scrollToAnchor(const QString& anchor) {
  if (m_browser && !anchor.isEmpty()) m_browser->scrollToAnchor(anchor);
}

void t_textwin::removeAsciiCopy() {
  if (m_binaryKind.isEmpty() || m_workingName.isEmpty()) return;
  const QString copy = expandSystemVariables(m_workingName);
  if (fileExists(copy)) removeFile(copy);
}

void t_textwin::closeAndClean() {
  removeAsciiCopy();
  m_closing = true;
  close();
}

void t_textwin::showText(const QByteArray& bytes) {
  m_editor->setPlainText(QString::fromLatin1(bytes));
  const QList<t_lineEnd> ends = lineEndsOf(bytes);
  m_lineEnd = ends.value(0, t_lineEnd::Lf);
  QTextBlock block = m_editor->document()->firstBlock();
  for (t_lineEnd end : ends) {
    if (!block.isValid()) break;
    block.setUserState(int(end));
    block = block.next();
  }
  m_editor->document()->setModified(false);
}

bool t_textwin::editedBytes(QByteArray* bytes) {
  bytes->clear();
  const QByteArray newLine = lineEndBytes(m_lineEnd);
  for (QTextBlock block = m_editor->document()->firstBlock(); block.isValid();
       block = block.next()) {
    // The block's own text: the editor's plain text would turn a
    // no-break space into a blank and every line end into LF.
    const QString text = block.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text.at(i);
      if (c == QChar::LineSeparator) {
        bytes->append(newLine);
      } else if (c.unicode() <= 0xff) {
        bytes->append(char(c.unicode()));
      } else {
        refuseCharacter(block, i);
        return false;
      }
    }
    if (!block.next().isValid()) break;
    const t_lineEnd end = t_lineEnd(block.userState());
    bytes->append(end == t_lineEnd::None ? newLine : lineEndBytes(end));
  }
  return true;
}

void t_textwin::refuseCharacter(const QTextBlock& block, qsizetype at) {
  const QString text = block.text();
  // A character beyond the basic plane is two halves: both are shown.
  const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
  const QString character = text.mid(at, length);
  QTextCursor cursor(block);
  cursor.setPosition(block.position() + int(at));
  cursor.setPosition(block.position() + int(at + length), QTextCursor::KeepAnchor);
  m_editor->setTextCursor(cursor);
  const QString code =
      QStringLiteral("%1").arg(character.toUcs4().value(0), 4, 16, QLatin1Char('0')).toUpper();
  showMessage(QStringLiteral("Cannot write into file ") + m_workingName +
              QStringLiteral(":\nline ") + QString::number(block.blockNumber() + 1) +
              QStringLiteral(" holds \"") + character + QStringLiteral("\" (U+") + code +
              QStringLiteral("), which a Latin-1 file cannot hold"));
}

bool t_textwin::writeFile() {
  // Refused before anything is written: the file keeps what it had.
  QByteArray bytes;
  if (!editedBytes(&bytes)) return false;
  r_file out(m_workingName);
  out.open(QIODevice::WriteOnly);
  out.setReportFailures(false);  // said below, in this window's words
  out.writeBlock(bytes);
  if (!out.close()) {
    showMessage(QStringLiteral("Cannot write into file ") + m_workingName);
    return false;
  }
  if (!m_binaryKind.isEmpty()) {
    t_ownedList<t_keyword> keywords;
    keywords.append(namedKeyword(menuaux::kBinaryFile, expandSystemVariables(m_fileName)));
    keywords.append(namedKeyword(menuaux::kAsciiFile, m_workingName));
    // Not converted back: the edits live only in this window and its copy,
    // which closing would remove. The window stays, the text unsaved.
    if (convert(menuaux::kA2bPrefix + m_binaryKind, keywords) != 0) return false;
  }
  m_editor->document()->setModified(false);
  return true;
}

void t_textwin::slotSave() {
  if (m_editor && m_editor->document()->isModified() && !writeFile()) return;
  closeAndClean();
}

bool t_textwin::mayClose() {
  if (!m_editor || !m_editor->document()->isModified()) return true;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                  QStringLiteral("File not saved. Save it now?"),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return writeFile();
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

void t_textwin::slotClose() {
  if (mayClose()) closeAndClean();
}

void t_textwin::reject() { slotClose(); }

void t_textwin::closeEvent(QCloseEvent* event) {
  if (!m_closing) {
    // Closed by the frame: ask as "Close" does; a close from here cannot
    // start another one, so the copy is removed and the event taken.
    if (!mayClose()) {
      event->ignore();
      return;
    }
    removeAsciiCopy();
    m_closing = true;
  }
  // Not the dialog's own handler: it would reject, and so ask again.
  event->accept();
}

void t_textwin::slotEnableSearchButton(const QString& text) {
  m_next->setEnabled(!text.isEmpty());
  m_prev->setEnabled(!text.isEmpty());
}

void t_textwin::search(bool backwards) {
  const QString text = m_searchText->text();
  const QTextDocument::FindFlags flags =
      backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  if (m_editor) {
    m_editor->find(text, flags);
  } else if (m_browser) {
    m_browser->find(text, flags);
  }
}

void t_textwin::slotSearchForwards() { search(false); }

void t_textwin::slotSearchBackwards() { search(true); }

void installTextWindow() {
  setFileViewer([](QWidget* parent, const QString& file, const QString& binaryKind) {
    t_textwin::open(parent, true, file, t_textwin::View, QString(), binaryKind);
  });
}
