#ifndef MENU_TESTS_MAINWIN_MAINWINUTIL_H
#define MENU_TESTS_MAINWIN_MAINWINUTIL_H

// Helpers of the main-window tests: the example installation copied into a
// scratch directory as examples/start lays it out, its configuration
// loaded, and small accessors for what a window shows. They check nothing.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/fileaccess/lockfile.h"
#include "core/initmenu.h"
#include "tests/panels/panelutil.h"

namespace mainwinutil {

using panelutil::t_modalDriver;

inline QString sourceExamples() { return QStringLiteral(MENU_SOURCE_DIR "/examples"); }
inline QString toolsDir() { return QStringLiteral(MENU_BINARY_DIR "/tools"); }

inline bool copyTree(const QString& from, const QString& to) {
  if (!QDir().mkpath(to)) return false;
  const QDir src(from);
  for (const QFileInfo& e :
       src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
    const QString target = to + QLatin1Char('/') + e.fileName();
    if (e.isDir() ? !copyTree(e.filePath(), target) : !QFile::copy(e.filePath(), target))
      return false;
  }
  return true;
}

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
    g_initmenu.batchMode = 1;
    g_initmenu.quiet = 0;
    const bool loaded = g_initmenu.init(menuFile()) == 0;
    g_initmenu.activeCampaign = g_initmenu.keyValue(QStringLiteral("ACTIVE_CAMPAIGN"));
    g_initmenu.modJulDate = g_initmenu.keyValue(QStringLiteral("MODJULDATE")).toDouble();
    g_initmenu.sessionChar = g_initmenu.keyValue(QStringLiteral("SESSION_CHAR")).right(1);
    g_initmenu.jobId = g_initmenu.keyValue(QStringLiteral("JOB_ID")).right(2);
    g_initmenu.readSessionTable();
    g_initmenu.batchMode = 0;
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

// Presses a standard button of the next message box.
inline void answer(t_modalDriver& driver, QMessageBox::StandardButton button) {
  driver.then([button](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (QAbstractButton* b = box->button(button)) {
        b->click();
        return;
      }
      box->done(-1);
    } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    }
  });
}

template <class T>
T* widgetOf(const t_canvas* canvas, const QString& keyword) {
  t_field* f = canvas ? panelutil::fieldOf(*canvas, keyword) : nullptr;
  return f ? qobject_cast<T*>(f->widget()) : nullptr;
}

}  // namespace mainwinutil

#endif
