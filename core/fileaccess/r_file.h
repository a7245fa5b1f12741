#ifndef MENU_CORE_FILEACCESS_R_FILE_H
#define MENU_CORE_FILEACCESS_R_FILE_H

// One file read whole into memory and written back whole from a buffer,
// on the local disk or, in remote mode, on the remote file server. Not a
// stream: nothing reaches the file before flush() or close().

#include <QByteArray>
#include <QFileDevice>
#include <QIODevice>
#include <QObject>
#include <QString>

#include "core/fileaccess/localfile.h"

class r_file : public QObject {
  Q_OBJECT
 public:
  explicit r_file(const QString& name, QObject* parent = nullptr);
  ~r_file() override;

  QString name() const { return m_name; }
  // Remotely the name itself: only the server knows where a relative name
  // lies (from its root).
  QString absFilePath() const;

  // With the read bit the whole file is loaded (false when it cannot be
  // read or is no regular file, except that a missing file opened
  // read-write starts empty); a FIFO or a device is never opened.
  // Without it no file is touched: write failures show up at flush time.
  // Remotely the file's existence is asked first: a missing file is never
  // read as an empty one.
  bool open(QIODevice::OpenMode mode);
  // The results of readAll and copy, ints as their callers take them.
  static constexpr int kDone = 0;
  static constexpr int kFailed = 1;

  // Appends the whole file to the buffer; kFailed when it cannot be read.
  int readAll();

  QString readLine();
  // The next line without the blanks at its ends (as readLine().trimmed()),
  // decoded into `line`, whose storage is reused when no one shares it: the
  // readers of input files look at every line and keep few of them.
  void readTrimmedLine(QString& line);
  bool atEnd() const { return m_pos >= m_buffer.size(); }
  // Read position in the buffer, for readers that look ahead.
  qsizetype pos() const { return m_pos; }
  void seek(qsizetype pos) { m_pos = pos; }
  r_file& operator>>(int& value);
  // The same for numbers beyond the int range.
  r_file& operator>>(qint64& value);

  r_file& operator<<(const QString& text);
  r_file& operator<<(const char* text);
  r_file& operator<<(int value);
  r_file& operator<<(char c);
  void writeBlock(const char* data, qint64 length);
  void writeBlock(const QByteArray& bytes) { m_buffer.append(bytes); }

  QByteArray data() const { return m_buffer; }

  // Remotely, while open: the buffer's length.
  qint64 size() const;
  bool exists() const;
  bool remove();
  // kDone or kFailed. Remotely the server copies (the name is the source
  // as it is, the target as the caller gave it).
  int copy(const QString& target);
  // Runs the name as a command line on the server; locally nothing runs.
  bool run();

  // Writes the buffer out: the first flush of a write mode replaces the file
  // (atomically where that is safe), later ones (or the append mode) append
  // when asked to; only a regular file or a new name is written. A failed
  // flush leaves the object as it was. The server can only replace whole
  // files: an append there reads the file and writes it back whole, which
  // other writers may interleave.
  bool flush(bool append);
  bool close();
  // A name the program made up (a counter, a lock) is followed through a
  // symbolic link only of the user's own or of its directory's owner.
  void setOwnName(bool own) { m_links = own ? localfile::t_links::OwnOnly : localfile::t_links::Followed; }
  localfile::t_links links() const { return m_links; }
  // Callers that report a failed write in their own words switch this off.
  void setReportFailures(bool report) { m_reportFailures = report; }
  // The permissions a local file that the write creates gets, in place of
  // the umask's, before it has its name; an existing file keeps its own.
  void setNewFilePermissions(QFileDevice::Permissions permissions);
  // The same in the system's mode bits.
  void setNewFileMode(mode_t mode) { m_newFileMode = mode & 07777; }
  // The mode of the local file the last read took its content from, as
  // its descriptor had it; none remotely or before a read.
  std::optional<mode_t> readMode() const { return m_readMode; }
  // Why the last local read or write failed (empty remotely, where the
  // server does not say).
  const t_localResult& failure() const { return m_failure; }
  // What a failed flush says (or would say with reports off): the name,
  // and why where that is known.
  QString writeFailureText() const;

 private:
  // Write the buffer out; false when it did not reach the file.
  bool flushLocal(bool appendNow);
  bool flushRemote(bool appendNow);

  QString m_name;
  QByteArray m_buffer;
  qsizetype m_pos = 0;
  QIODevice::OpenMode m_mode = QIODevice::NotOpen;
  bool m_firstWrite = true;
  bool m_reportFailures = true;
  std::optional<mode_t> m_newFileMode;
  std::optional<mode_t> m_readMode;
  localfile::t_links m_links = localfile::t_links::Followed;
  t_localResult m_failure;
};

bool fileExists(const QString& name);
bool removeFile(const QString& name);
bool runFile(const QString& commandLine);
QChar pathSeparator();

#endif
