#ifndef MENU_TESTS_PANELS_PANELUTIL_H
#define MENU_TESTS_PANELS_PANELUTIL_H

// Helpers of the panel tests: a menu configuration in a scratch directory,
// the example installation copied as examples/start lays it out, fixture
// input files, grid positions, a driver that answers the modal boxes and
// dialogs a test provokes, and the test case's fixture that holds them.
// They check nothing by themselves.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>

#include "core/fileaccess/lockfile.h"
#include "core/gui/widgethooks.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "panels/canvas.h"
#include "panels/field.h"
#include "tests/core/testutil.h"

namespace panelutil {

// W of the panel grid: the advance of "W" rounded up to whole pixels.
inline int charWidth(const QFont& font) {
  return int(std::ceil(QFontMetricsF(font).horizontalAdvance(QLatin1Char('W'))));
}

// The application's style by its name; the application owns it.
inline void useStyle(const QString& name) {
  if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0) return;
  QStyle* style = QStyleFactory::create(name);
  QVERIFY2(style, qPrintable(name));
  QApplication::setStyle(style);
}

inline QString dataDir() { return QStringLiteral(MENU_SOURCE_DIR "/tests/panels/data"); }

inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
  f.write(bytes);
}

inline QByteArray fontKeys(const char* which, const char* family, int size) {
  const QByteArray w(which);
  QByteArray text = "\nFONTTYPE_" + w + " 1  \"" + family + "\"\n\nFONTSIZE_" + w + " 1  \"" +
                    QByteArray::number(size) + "\"\n";
  for (const char* flag : {"FONTBOLD_", "FONTITALIC_", "FONTSTRIKEOUT_", "FONTUNDERLINE_"})
    text += "\n" + QByteArray(flag) + w + " 1  \"0\"\n";
  return text;
}

// A menu file whose campaign is the scratch directory: DIR_DAT is its DAT
// directory, PTH_ANYWHERE the scratch directory itself.
inline QByteArray menuText(const QString& scratch) {
  const QByteArray s = scratch.toLatin1();
  return "ACTIVE_CAMPAIGN 1  \"" + s + "\"\n\n"
         "MODJULDATE 1  \"60310.0\"\n\nSESSION_CHAR 1  \"0\"\n\nJOB_ID 1  \"AA\"\n\n"
         "VAR_MINUS 1  \"-1\"\n\nVAR_PLUS 1  \"1\"\n\n"
         "DIR_DAT 1  \"DAT\"\n\nPTH_ANYWHERE 1  \"" + s + "\"\n\nPTH_ANY 1  \"\"\n\n"
         "EXT_DAT 1  \"DAT\"\n\nEXT_CRD 1  \"CRD\"\n\nEXT_NONE 1  \"\"\n\n"
         "EXT_CZH 1  \"CZH\"\n\nEXT_PZH 1  \"PZH\"\n\nEXT_CSH 1  \"CSH\"\n\nEXT_PSH 1  \"PSH\"\n\n"
         "EXT_STD 1  \"STD\"\n\nEXT_RPR 1  \"RPR\"\n\nEXT_NEQ 1  \"NEQ\"\n\nEXT_RES 1  \"RES\"\n\n"
         "LIST_SOURCE 3\n  \"ALPHA\"\n  \"BRAVO\"\n  \"CHARLIE\"\n\n"
         "LIST_PAIRS 2\n  \"AB\" \"Alpha Base\"\n  \"CD\" \"Charlie Delta\"\n\n"
         "USERVAR -1 2\n  AGENCY  TESTAGENCY\n  ## widget = uniline\n" +
         fontKeys("BASE", "Helvetica", 12) + fontKeys("LARGE", "Courier", 14) +
         fontKeys("SMALL", "Courier", 12);
}

inline void initMenu(const QString& scratch) {
  writeFile(scratch + "/MENU.INP", menuText(scratch));
  QDir().mkpath(scratch + "/DAT");
  g_initmenu.batchMode = t_initmenu::kBatch;  // loading reports nothing; windows come later
  QCOMPARE(g_initmenu.init(scratch + "/MENU.INP"), 0);
  g_initmenu.batchMode = t_initmenu::kWindows;
}

// A fixture file read as an input file; panels read now have button groups.
inline std::unique_ptr<t_inpfile> load(const QString& path) {
  return std::make_unique<t_inpfile>(path);
}

// A canvas on the file's first panel (or the panel with that index).
inline std::unique_ptr<t_canvas> show(t_inpfile& file, int panel = 1) {
  file.setCurrentPanel(file.panels().value(panel - 1));
  auto canvas = std::make_unique<t_canvas>();
  canvas->displayPanel(&file);
  return canvas;
}

struct t_cell {
  int row = -1;
  int column = -1;
  int rowSpan = 0;
  int columnSpan = 0;
};

inline t_cell cellOf(const t_canvas& canvas, QWidget* w) {
  t_cell c;
  const int i = canvas.grid()->indexOf(w);
  if (i >= 0) canvas.grid()->getItemPosition(i, &c.row, &c.column, &c.rowSpan, &c.columnSpan);
  return c;
}

// The labels of one grid row, left to right, as "column:text".
inline QStringList labelsOfRow(const t_canvas& canvas, int row) {
  QList<QPair<int, QString>> found;
  for (QLabel* l : canvas.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    const t_cell c = cellOf(canvas, l);
    if (c.row == row) found.append({c.column, l->text()});
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList out;
  for (const auto& f : found) out.append(QString::number(f.first) + ':' + f.second);
  return out;
}

inline t_field* fieldOf(const t_canvas& canvas, const QString& keyword) {
  for (t_field* f : canvas.fields()) {
    if (f->keyword()->name == keyword) return f;
  }
  return nullptr;
}

inline QString sourceExamples() { return QStringLiteral(MENU_SOURCE_DIR "/examples"); }
inline QString toolsDir() { return QStringLiteral(MENU_BINARY_DIR "/tools"); }

using testutil::copyTree;

inline QByteArray readBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The example installation in a scratch directory as examples/start lays it
// out, with a log of the stand-in programs' calls; it checks nothing.
class t_example {
 public:
  t_example() {
    root = m_dir.path();
    example = root + QStringLiteral("/example");
    pan = example + QStringLiteral("/GPSUSER/PAN");
    campaign = root + QStringLiteral("/CAMPAIGN/DEMO");
    log = root + QStringLiteral("/programs.log");
    m_ok = m_dir.isValid() &&
           copyTree(sourceExamples() + QStringLiteral("/CAMPAIGN"), root + QStringLiteral("/CAMPAIGN"));
    for (const char* part : {"GPSUSER", "GEN", "HLP"}) {
      const QString p = QString::fromLatin1(part);
      m_ok = m_ok && copyTree(sourceExamples() + QLatin1Char('/') + p, example + QLatin1Char('/') + p);
    }
    for (const char* d : {"SCR", "PAN", "OUT"}) QDir().mkpath(root + QLatin1Char('/') + QLatin1String(d));
    qputenv("MENU_INSTALL", sourceExamples().toLocal8Bit());
    qputenv("MENU_EXAMPLE", example.toLocal8Bit());
    qputenv("MENU_SCRATCH", root.toLocal8Bit());
    qputenv("MENU_TOOLS", toolsDir().toLocal8Bit());
    qputenv("PROGRAM_STANDIN_LOG", log.toLocal8Bit());
    qputenv("USER", "tester");
  }
  ~t_example() {
    g_initmenu.clearMenuFiles();
    // Whatever a test left locked goes with its directory.
    g_lockFiles.clear();
  }
  t_example(const t_example&) = delete;
  t_example& operator=(const t_example&) = delete;

  QString menuFile() const { return pan + QStringLiteral("/MENU.INP"); }
  QString inPan(const QString& name) const { return pan + QLatin1Char('/') + name; }
  QString inOut(const QString& name) const { return campaign + QStringLiteral("/OUT/") + name; }

  // Sets the one value of a keyword in list form in a file of the copy.
  bool setValue(const QString& file, const QString& key, const QString& value) const {
    const QString path = file.contains(QLatin1Char('/')) ? file : inPan(file);
    QString text = QString::fromLatin1(readBytes(path));
    const QRegularExpression line(QStringLiteral("(?m)^") + QRegularExpression::escape(key) +
                                  QStringLiteral(" 1  \"[^\"\\n]*\"$"));
    if (!text.contains(line)) return false;
    text.replace(line, key + QStringLiteral(" 1  \"") + value + QLatin1Char('"'));
    return writeBytes(path, text.toLatin1());
  }

  // Loads the configuration as the one-argument start does; the settings
  // read only at the first load of a process are taken anew.
  bool load() {
    if (!m_ok) return false;
    g_initmenu.batchMode = t_initmenu::kBatch;
    g_initmenu.quiet = t_initmenu::kAudible;
    const bool loaded = g_initmenu.init(menuFile()) == 0;
    g_initmenu.activeCampaign = g_initmenu.keyValue(QStringLiteral("ACTIVE_CAMPAIGN"));
    g_initmenu.modJulDate = g_initmenu.keyValue(QStringLiteral("MODJULDATE")).toDouble();
    g_initmenu.sessionChar = g_initmenu.keyValue(QStringLiteral("SESSION_CHAR")).right(1);
    g_initmenu.jobId = g_initmenu.keyValue(QStringLiteral("JOB_ID")).right(2);
    g_initmenu.readSessionTable();
    g_initmenu.batchMode = t_initmenu::kWindows;
    return loaded;
  }

  // The calls of the stand-in programs so far, one line each.
  QStringList programCalls() const {
    return QString::fromLatin1(readBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QString root;
  QString example;
  QString pan;
  QString campaign;
  QString log;

 private:
  QTemporaryDir m_dir;
  bool m_ok = false;
};

struct t_box {
  QString title;
  QString text;
};

// Answers modal windows while it lives. Every message box is recorded; the
// next queued action (if any) handles the window, else a message box gets
// its escape button and any other dialog is rejected, so no test hangs.
// Actions run from the event queue, so an action may open the next window.
class t_modalDriver : public QObject {
 public:
  using t_action = std::function<void(QWidget*)>;

  t_modalDriver() {
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &t_modalDriver::poll);
    m_timer.start();
  }

  void then(t_action action) { m_actions.append(std::move(action)); }
  // Presses the button with that text in the next message box.
  void press(const QString& buttonText) {
    then([buttonText](QWidget* w) {
      for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
        if (b->text() == buttonText) {
          b->click();
          return;
        }
      }
      if (auto* box = qobject_cast<QMessageBox*>(w)) box->done(-1);
    });
  }

  QList<t_box> boxes;
  int pending() const { return int(m_actions.size()); }
  QStringList texts() const {
    QStringList t;
    for (const t_box& b : boxes) t.append(b.text);
    return t;
  }

 private:
  void poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || m_seen.contains(w)) return;
    m_seen.append(w);
    if (auto* box = qobject_cast<QMessageBox*>(w)) boxes.append({box->windowTitle(), box->text()});
    t_action action = m_actions.isEmpty() ? t_action() : m_actions.takeFirst();
    QPointer<QWidget> target(w);
    QTimer::singleShot(0, this, [target, action] {
      if (!target) return;
      if (action) {
        action(target);
      } else if (auto* box = qobject_cast<QMessageBox*>(target.data())) {
        if (QAbstractButton* b = box->escapeButton()) {
          b->click();
        } else {
          box->done(-1);
        }
      } else if (auto* dialog = qobject_cast<QDialog*>(target.data())) {
        dialog->reject();
      }
    });
  }

  QTimer m_timer;
  QList<QPointer<QWidget>> m_seen;
  QList<t_action> m_actions;
};

// The fixture of a panel test case: the widget layer, a menu configuration
// loaded for the whole case (in a scratch directory, or that of a copy of
// the example installation), and the driver, file and canvas a test shows.
// What a test shows it drops itself; what a case adds to the configuration
// goes in prepare().
class t_panelTest : public QObject {
  Q_OBJECT
 public:
  // The widget layer, plugged in as the window program's main does.
  static void initMain() { installWidgets(); }

 protected:
  enum class t_menu { scratch, example };
  explicit t_panelTest(t_menu menu = t_menu::scratch) : m_menu(menu) {}
  // Runs once the configuration is loaded.
  virtual void prepare() {}

  // The scratch directory of a scratch configuration.
  QTemporaryDir m_dir;
  QString m_scratch;
  std::unique_ptr<t_example> m_example;
  std::unique_ptr<t_modalDriver> m_driver;
  std::unique_ptr<t_inpfile> m_file;
  std::unique_ptr<t_canvas> m_canvas;

 protected Q_SLOTS:
  void initTestCase() {
    if (m_menu == t_menu::example) {
      m_example = std::make_unique<t_example>();
      QVERIFY(m_example->load());
    } else {
      QVERIFY(m_dir.isValid());
      m_scratch = m_dir.path();
      initMenu(m_scratch);
    }
    prepare();
  }
  void cleanupTestCase() {
    g_initmenu.clearMenuFiles();
    g_initmenu.releaseFonts();
    m_example.reset();
  }

 private:
  t_menu m_menu;
};

}  // namespace panelutil

#endif
