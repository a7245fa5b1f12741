#include "runwin/vxmdial.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QList>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>

#include "core/initmenu.h"
#include "core/startup.h"
#include "engine/runform.h"
#include "engine/vxm.h"

namespace {

// The windows of this process's runs: they outlive their run and go when
// the run form returns.
QList<QPointer<t_vxmdial>>& windows() {
  static QList<QPointer<t_vxmdial>> list;
  return list;
}

t_runView* makeWindow(QObject* parent, const QString& title, t_vxm* run) {
  auto* w = new t_vxmdial(qobject_cast<QWidget*>(parent), title, run);
  windows().append(w);
  return w;
}

}  // namespace

t_vxmdial::t_vxmdial(QWidget* parent, const QString& title, t_vxm* run) : QDialog(parent), m_run(run) {
  setModal(false);
  setWindowTitle(title);
  textView = new QPlainTextEdit(this);
  // Status lines hold "<" and "&": never rich text.
  textView->setReadOnly(true);
  textView->setLineWrapMode(QPlainTextEdit::NoWrap);
  g_initmenu.initFonts();
  textView->setFont(g_initmenu.fontSmall());
  textView->show();
  const QFontMetrics fm(textView->font());
  const QPoint at = parent ? parent->pos() + QPoint(50, 50) : QPoint(50, 50);
  setGeometry(at.x(), at.y(), 85 * fm.horizontalAdvance(QLatin1Char('W')), 25 * fm.lineSpacing());
  closeButton = new QPushButton(QStringLiteral("Close"), this);
  connect(closeButton, &QPushButton::clicked, this, &t_vxmdial::slotClose);
  closeButton->setEnabled(false);
  closeButton->setAutoDefault(false);
  closeButton->show();
  killButton = new QPushButton(QStringLiteral("Kill"), this);
  connect(killButton, &QPushButton::clicked, this, &t_vxmdial::slotKill);
  killButton->setAutoDefault(false);
  killButton->show();
  show();
}

t_vxmdial::~t_vxmdial() = default;

QString t_vxmdial::lastLines(const QString& text, int lineLimit) {
  if (lineLimit <= 0) return text;
  int seen = 0;
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    if (text.at(i) == QLatin1Char('\n') && ++seen == lineLimit + 1) return text.mid(i + 1);
  }
  return text;
}

void t_vxmdial::showText(const QString& text, int lineLimit) {
  m_text = lastLines(text, lineLimit);
  // A new text would show from its top: the user who scrolled (to read the
  // sessions further down, or the last error) keeps the place, and one at
  // the end stays at the end.
  QScrollBar* vertical = textView->verticalScrollBar();
  QScrollBar* horizontal = textView->horizontalScrollBar();
  const bool atEnd = isAtEnd();
  const int line = vertical->value();
  const int column = horizontal->value();
  textView->setPlainText(m_text);
  vertical->setValue(atEnd ? vertical->maximum() : line);
  horizontal->setValue(column);
}

bool t_vxmdial::isAtEnd() const {
  // A text that fits has no end to follow: it stays shown from its top.
  const QScrollBar* vertical = textView->verticalScrollBar();
  return vertical->maximum() > 0 && vertical->value() >= vertical->maximum();
}

void t_vxmdial::setText(const QString& text, int lineLimit) {
  m_replaced = m_appended;
  m_appended.clear();
  showText(text, lineLimit);
}

void t_vxmdial::append(const QString& text, int lineLimit) {
  m_appended += text;
  // Only a limit that cuts lines off the top needs the whole text again;
  // otherwise the block goes behind what is shown, which stays as it is
  // (a run's many error blocks must not cost the square of their text).
  if (lineLimit > 0 && lastLines(m_text + text, lineLimit).size() != m_text.size() + text.size()) {
    showText(m_text + text, lineLimit);
    return;
  }
  m_text += text;
  const bool atEnd = isAtEnd();
  QTextCursor end(textView->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text);
  if (atEnd) textView->verticalScrollBar()->setValue(textView->verticalScrollBar()->maximum());
}

void t_vxmdial::runEnded() {
  // The last status must not hide why the run ended: the error blocks it
  // replaced stay below it.
  if (m_run && !m_replaced.isEmpty()) showText(m_text + m_replaced, 0);
  m_replaced.clear();
  m_run = nullptr;
  closeButton->setEnabled(true);
  killButton->setEnabled(false);
}

bool t_vxmdial::askKill() const {
  return QMessageBox::warning(nullptr, QStringLiteral("Warning"),
                              QStringLiteral("Do you really want to kill the VXM server?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

void t_vxmdial::killRun() {
  // Read again after the question: the run may have ended while it waited.
  if (t_vxm* run = m_run.data()) {
    m_run = nullptr;
    // Ended as a stop signal ends it, without waiting for its clients: the
    // log says why the sessions failed, and the last status and the
    // statistics are written before the run goes.
    run->stop(QStringLiteral("Kill"));
    delete run;
  }
  runEnded();
  // Only a running loop can be asked to end; a request without one would
  // end the next modal question instead.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void t_vxmdial::slotKill() {
  if (m_run && !askKill()) return;
  killRun();
  m_closing = true;
  close();
}

void t_vxmdial::slotClose() {
  if (parentWidget()) {
    closeRun(true);
    return;
  }
  QCoreApplication::exit(0);
}

bool t_vxmdial::closeRun(bool alsoDelete) {
  if (m_run && !askKill()) return false;
  killRun();
  m_closing = true;
  if (alsoDelete) setAttribute(Qt::WA_DeleteOnClose);
  close();
  return true;
}

void t_vxmdial::closeEvent(QCloseEvent* event) {
  if (m_closing || !m_run) {
    event->accept();
    return;
  }
  // The question is asked once the close has returned: a modal box inside
  // the closing itself would not be shown. No keeps the window; Yes kills
  // the run and closes it.
  event->ignore();
  QTimer::singleShot(0, this, [this] { closeRun(false); });
}

// Escape closes the window the same way as its frame.
void t_vxmdial::reject() { close(); }

void t_vxmdial::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const int w = width(), h = height();
  textView->setGeometry(0, 0, w, h - 20);
  closeButton->setGeometry(0, h - 20, 50, 20);
  killButton->setGeometry(70, h - 20, 50, 20);
}

int windowRunForm(const QString& runInput) {
  const int code = processingRunForm(runInput);
  // The run is gone: nothing holds its windows any more.
  for (const QPointer<t_vxmdial>& w : std::as_const(windows())) delete w.data();
  windows().clear();
  return code;
}

void installRunWindow() {
  t_vxmlog::setViewFactory(&makeWindow);
  setRunForm(&windowRunForm);
}
