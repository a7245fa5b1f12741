#ifndef MENU_ENGINE_VXMLOG_H
#define MENU_ENGINE_VXMLOG_H

// The one log of a processing run: entries into the output file, error
// blocks into the error file, both flushed per entry, and the texts a status
// view shows. It formats lines; it decides nothing about the run.

#include <QMap>
#include <QObject>
#include <QSet>
#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "core/fileaccess/localfile.h"

class r_file;
class t_script;
class t_server;
class t_session;
class t_vxm;

// What the log needs of a run's status window; the window is built
// elsewhere (the engine holds no widgets) and installed as a factory.
class t_runView {
 public:
  virtual ~t_runView() = default;
  virtual void setText(const QString& text, int lineLimit) = 0;
  virtual void append(const QString& text, int lineLimit) = 0;
  virtual void runEnded() = 0;
};
using t_runViewFactory = t_runView* (*)(QObject* parent, const QString& title, t_vxm* run);

class t_vxmlog : public QObject {
 public:
  // Write kinds, with the numbers the run's callers have always passed;
  // unscoped so that t_vxmlog::kEntry names one, as it always has.
  enum t_kind : int { kEntry = 0, kError = 1, kProtocol = 2, kStatus = 3 };

  // errorName empty: errors go to the output file.
  t_vxmlog(QObject* parent, const QString& title, const QString& outputName,
           const QString& errorName, t_vxm* run);
  ~t_vxmlog() override;

  void write(const QString& text, t_kind kind, int lineLimit = 0);
  // Lines of a script, from its variables (PID, SUB_PID, SCRIPT, OPT_DIR,
  // SESSION, DEBUG).
  void scriptMessage(const QMap<QString, QString>& variables, const QString& text, t_kind kind);
  // Lines of a session server: its session, the process control file's
  // name without extension and its DEBUG flag.
  void serverMessage(const t_session* session, const QString& pcfName, bool debug,
                     const QString& text, t_kind kind);
  // The same for the engine's own objects.
  void scriptMessage(const t_script* script, const QString& text, t_kind kind);
  void serverMessage(const t_server* server, const QString& text, t_kind kind);

  // The time stamp of a line: "05-Mar-2013 14:07:09", English month names.
  static QString timeStamp();
  // The run's one clock (log lines, status, total time); the system's
  // local time unless a test fixes it. An empty clock restores that.
  static void setClock(std::function<QDateTime()> clock);
  static QDateTime now();
  static bool clockFixed();

  // The status window of runs with windows; none by default.
  static void setViewFactory(t_runViewFactory factory);

  t_runView* view() const { return m_view.get(); }
  r_file* outputFile() const { return m_outputFile.get(); }
  r_file* errorFile() const { return m_errorFile ? m_errorFile.get() : m_outputFile.get(); }

 private:
  std::unique_ptr<r_file> openFile(const QString& name);
  void writeTo(r_file* file, const QString& text);

  std::unique_ptr<t_runView> m_view;
  std::unique_ptr<r_file> m_outputFile;
  std::unique_ptr<r_file> m_errorFile;  // null when errors go to the output file
  // After its first entry, a local file is appended to through a kept
  // descriptor; entries that did not get through wait in front of the next.
  struct t_held {
    std::unique_ptr<localfile::t_appendFile> file;
    QByteArray waiting;
  };
  std::map<const r_file*, t_held> m_held;
  bool m_filesDropped = false;          // an open failed: later files are not opened
  QSet<const r_file*> m_failedFiles;    // their failure has been reported
};

#endif
