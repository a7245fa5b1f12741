/*
 * Provides a selection field: a line edit bound to one keyword, with a button beside it that opens
 * either a file dialog or a list of the keyword's candidate values and writes the choice back to
 * the keyword and the field. Typing is debounced by a timer, so changed() fires once after a
 * pause. Files go through the local t_myfildlg or, in remote mode, the installed remote dialog;
 * other values go through t_seldial, which edits a string list that the caller owns. Both paths
 * save the keyword's values before update() and restore them, so a cancelled choice leaves the
 * values as they were.
 */
#include "panels/selwin.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <memory>

#include "core/fileaccess/localname.h"
#include "core/initmenu.h"
#include "core/keyword.h"
#include "core/utils.h"
#include "panels/canvas.h"
#include "panels/filedialog.h"

t_selwin::t_selwin(t_canvas* canvas, QGridLayout* layout, t_keyword* keyword, int row, int column,
                   int width)
    : QLineEdit(canvas ? static_cast<QWidget*>(canvas) : layout->parentWidget()),
      m_keyword(keyword) {
  setObjectName(keyword->name);
  // The button is a child of the parent widget, not of this field.
  m_button = new QPushButton(parentWidget());
  m_button->setObjectName(keyword->name);
  if (canvas) {
    canvas->placeWidget(this, row, column, 1, width, keyword->name);
    canvas->placeWidget(m_button, row, column + width, 1, 3, keyword->name);
    // The field reaches over all of its cells, however wide the grid made
    // them, so that its button follows it directly.
    setMaximumWidth(QWIDGETSIZE_MAX);
    canvas->grid()->setAlignment(this, Qt::AlignTop);
  } else {
    const int w = t_canvas::charWidth(font());
    // Without a canvas the widths are fixed in characters: 11 for the field and 5 for the button,
    // each plus 2 pixels.
    setMaximumWidth(11 * w + 2);
    m_button->setMaximumWidth(5 * w + 2);
    layout->addWidget(this, row, column);
    layout->addWidget(m_button, row, column + 1);
  }
  const QString ext = keyword->extValue();
  // An extension ".dat" labels the button "dat"; one without a leading dot is shown as it is.
  m_button->setText(ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext);

  m_timer = new QTimer(this);
  connect(m_button, &QPushButton::clicked, this, &t_selwin::slotEvalList);
  connect(this, &QLineEdit::textChanged, this, &t_selwin::slotTextChanged);
  connect(m_timer, &QTimer::timeout, this, &t_selwin::slotTimerTimeout);
}

// The button is not this field's child, so the field deletes it along with itself.
t_selwin::~t_selwin() { delete m_button.data(); }

void t_selwin::setEnabled(bool on) {
  QLineEdit::setEnabled(on);
  if (m_button) m_button->setEnabled(on);
}

void t_selwin::slotTextChanged() {
  if (m_timer->isActive()) m_timer->stop();
  // Each keystroke restarts the timer, so changed() is emitted only TypingPause after the last
  // one.
  m_timer->start(TypingPause);
}

void t_selwin::slotTimerTimeout() {
  m_timer->stop();
  Q_EMIT changed();
}

void t_selwin::slotEvalList() {
  const t_keydesc& d = *m_keyword->descriptor;
  // A descriptor with a pointer, or one without a path, picks among values; otherwise files are
  // chosen. A maxfiles of 1 or -1 means one file, and any other value means several.
  if (!d.pointer().isEmpty() || d.path().isEmpty()) {
    slotEvalListSeldial();
    return;
  }
  selectFiles(qAbs(d.maxfiles()) != 1);
}

void t_selwin::selectFiles(bool multi) {
  t_keyword* k = m_keyword;
  const QString directory = expandSystemVariables(k->pathValue());

  // The update only computes what is selected now; the keyword keeps its
  // values and takes the field's text as input.
  const QStringList kept = k->values;
  k->setInput(text());
  k->update(true, true);
  const QStringList current = k->values;
  k->setValues(kept);

  const QString ext = k->extValue();
  QString filter;
  if (text().isEmpty()) {
    // An empty field gives every file with the extension, for example "*.dat". Otherwise one
    // space-separated filter names the files, and "*" plus the extension follows as the second
    // choice. If text "run1 run2" resolves to run1 and run2 with ".dat", the filter is "run1.dat
    // run2.dat ;;*.dat".
    filter = QLatin1Char('*') + ext;
  } else {
    if (text() == QLatin1String("SELECTED")) {
      // SELECTED stands for the values that update() computed above.
      for (const QString& v : current) filter += v + QLatin1Char(' ');
    } else {
      QStringList names;
      g_initmenu.resolveToList(text(), names, k->descriptor->resolvesVariables());
      for (const QString& n : names) filter += n + ext + QLatin1Char(' ');
    }
    filter += QStringLiteral(";;*") + ext;
  }

  QStringList chosen;
  if (g_initmenu.remoteMode) {
    t_fileRequest r;
    r.parent = this;
    r.objectName = k->name;
    r.title = k->name;
    r.directory = directory;
    r.filter = filter;
    r.mode = multi ? t_fileMode::ExistingFiles : t_fileMode::ExistingFile;
    r.keyword = k;
    // A cancel returns with the keyword's values as restored above.
    if (!chooseRemoteFiles(r, chosen)) return;
  } else {
    auto dialog = std::make_unique<t_myfildlg>(this, k, true, multi);
    // Qt's dialog holds names as Qt decodes them; we as the system's bytes.
    dialog->setDirectory(localname::toQt(directory));
    dialog->setNameFilter(filter);
    if (dialog->exec() != QDialog::Accepted) return;
    for (const QString& f : dialog->selectedFiles()) chosen.append(localname::fromQt(f));
    // Single mode keeps only the first file.
    if (!multi) chosen = chosen.mid(0, 1);
  }

  if (k->descriptor->path() != QLatin1String("PTH_ANY")) {
    // Except for PTH_ANY, only the base name is stored.
    for (QString& c : chosen) c = baseFileName(c, !ext.isEmpty());
  }
  k->setValues(chosen);
  // The field shows the keyword's first input, and changed() fires at once, without the typing
  // pause.
  k->setSelectionInput();
  setText(k->firstInput());
  Q_EMIT changed();
}

void t_selwin::slotEvalListSeldial() {
  t_keyword* k = m_keyword;
  const QStringList keptValues = k->values;
  const QStringList keptInput = k->input;

  // Every candidate is listed, unless the field is a plain value list.
  if (k->descriptor->maxfiles() != 0) k->setInput(QStringLiteral("*"));
  // A failing update restores values and input and opens nothing.
  if (k->update(true, true) != 0) {
    k->setValues(keptValues);
    k->input = keptInput;
    return;
  }
  QStringList items;
  QStringList fields;
  for (const QString& v : std::as_const(k->values)) {
    // A value may hold several quoted fields; only the first is listed.
    splitQuoted(v, fields);
    items.append(fields.isEmpty() ? v : fields.first());
  }
  k->setValues(keptValues);
  // The dialog starts from the current values, which it preselects, and overwrites this list only
  // on OK.
  QStringList result = keptValues;

  const bool multi = qAbs(k->descriptor->maxfiles()) != 1;
  auto dialog = std::make_unique<t_seldial>(this, k->name, items, &result, multi);
  if (dialog->exec() == QDialog::Accepted) {
    k->setValues(result);
    k->setSelectionInput();
    setText(k->firstInput());
    Q_EMIT changed();
  } else {
    // The input was set to "*" above and is restored here; the values were already restored.
    k->input = keptInput;
  }
}

t_seldial::t_seldial(QWidget* parent, const QString& title, const QStringList& items,
                     QStringList* result, bool multi)
    : QDialog(parent), m_result(result) {
  setObjectName(title);
  setModal(true);
  setWindowTitle(title);

  m_list = new QListWidget(this);
  m_list->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection
                                 : QAbstractItemView::SingleSelection);
  m_list->addItems(items);
  for (int i = 0; i < m_list->count(); ++i) {
    QListWidgetItem* entry = m_list->item(i);
    for (const QString& text : std::as_const(*m_result)) {
      // An item matches a current value either as it is or in double quotes. In single mode each
      // match clears the previous one, so the last match wins.
      if (entry->text() == text || entry->text() == QLatin1Char('"') + text + QLatin1Char('"')) {
        if (!multi) m_list->clearSelection();
        entry->setSelected(true);
        m_list->setCurrentItem(entry, QItemSelectionModel::NoUpdate);
      }
    }
  }

  m_all = new QPushButton(QStringLiteral("ALL"), this);
  m_ok = new QPushButton(QStringLiteral("OK"), this);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_all->setEnabled(multi);
  connect(m_all, &QPushButton::clicked, this, &t_seldial::selAll);
  connect(m_ok, &QPushButton::clicked, this, &t_seldial::accept);
  connect(m_cancel, &QPushButton::clicked, this, &t_seldial::reject);

  g_initmenu.initFonts();
  setFont(g_initmenu.fontSmall());
  const int w = t_canvas::charWidth(font());
  // The size is in character widths of the small font; the extra 30 pixels are for the button row.
  resize(60 * w, 40 * w + 30);
}

t_seldial::~t_seldial() = default;

void t_seldial::resizeEvent(QResizeEvent* event) {
  const int w = event->size().width();
  const int h = event->size().height();
  // The list fills all but the bottom 30 pixels, and the three buttons share that row in thirds;
  // any remainder of w/3 is left blank on the right.
  m_list->setGeometry(0, 0, w, h - 30);
  const int third = w / 3;
  m_all->setGeometry(0, h - 30, third, 30);
  m_ok->setGeometry(third, h - 30, third, 30);
  m_cancel->setGeometry(2 * third, h - 30, third, 30);
  QDialog::resizeEvent(event);
}

void t_seldial::selAll() { m_list->selectAll(); }

void t_seldial::accept() {
  // The result is rebuilt from the selected items in list order, as the list shows them.
  m_result->clear();
  for (int i = 0; i < m_list->count(); ++i) {
    if (m_list->item(i)->isSelected()) m_result->append(m_list->item(i)->text());
  }
  QDialog::accept();
}
