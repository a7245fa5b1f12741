#include "core/fileaccess/r_file.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileaccess/localfile.h"
#include "core/fileaccess/localname.h"
#include "core/fileaccess/ownfile.h"
#include "core/fileaccess/remotelayer.h"
#include "core/initmenu.h"
#include "core/message.h"
#include "core/utils.h"

namespace {

bool remote() { return g_initmenu.remoteMode; }

// As QFileInfo::absoluteFilePath, with the working directory's name taken
// as every other name from the system.
QString absoluteLocalPath(const QString& name) {
  if (name.isEmpty()) return name;
  QString path = name;
  if (!name.startsWith(QLatin1Char('/'))) {
    QByteArray cwd(PATH_MAX, '\0');
    if (::getcwd(cwd.data(), size_t(cwd.size())))
      path = localname::fromBytes(cwd.constData()) + QLatin1Char('/') + name;
  }
  path = QDir::cleanPath(path);
  if (name.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

// "?exist" of a remote name: 1 there, 0 missing, -1 no answer.
int remoteExists(const QString& name) {
  const t_remoteReply r = remoteaccess::list(name, QStringLiteral("exist"));
  if (!r.done) return -1;
  return r.result != 0 ? 1 : 0;
}

// The content of a remote file known to exist. The server answers a file
// it cannot read, or a directory, with nothing, as it does an empty file:
// nothing counts as the content only when the size says "0".
bool remoteGet(const QString& name, QByteArray* content) {
  const t_remoteReply r = remoteaccess::get(name);
  if (!r.done) return false;
  if (r.text.isEmpty()) {
    const t_remoteReply size = remoteaccess::list(name, QStringLiteral("size"));
    if (!size.done || size.text.trimmed() != "0") return false;
  }
  *content = r.text;
  return true;
}

// The whole remote file; false when it is missing or did not come.
bool remoteRead(const QString& name, QByteArray* content) {
  if (remoteExists(name) != 1) return false;
  return remoteGet(name, content);
}

}  // namespace

r_file::r_file(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

r_file::~r_file() = default;

QString r_file::absFilePath() const {
  if (remote()) return m_name;
  return absoluteLocalPath(m_name);
}

bool r_file::open(QIODevice::OpenMode mode) {
  m_mode = mode;
  m_pos = 0;
  if (mode & QIODevice::ReadOnly) {
    // The buffer becomes the file: opening a second time must not read
    // the content in twice.
    m_buffer.clear();
    if (remote()) {
      const int there = remoteExists(m_name);
      if (there < 0) return false;
      if (there == 0) return bool(mode & QIODevice::WriteOnly);
      return remoteGet(m_name, &m_buffer);
    }
    mode_t readMode = 0;
    m_failure = localfile::read(m_name, &m_buffer, m_links, &readMode);
    if (m_failure.ok) m_readMode = readMode;
    if (!m_failure.ok) {
      // A read-write open of a file that does not exist yet starts empty,
      // as a counter file does the first time.
      if (!(mode & QIODevice::WriteOnly) || m_failure.error != ENOENT) return false;
      m_failure = t_localResult();
    }
  }
  return true;
}

int r_file::readAll() {
  if (remote()) {
    QByteArray content;
    if (!remoteRead(m_name, &content)) return kFailed;
    m_buffer.append(content);
    return kDone;
  }
  QByteArray content;
  m_failure = localfile::read(m_name, &content, m_links);
  if (!m_failure.ok) return kFailed;
  m_buffer.append(content);
  return kDone;
}

QString r_file::readLine() {
  if (atEnd()) return QString();
  qsizetype end = m_buffer.indexOf('\n', m_pos);
  qsizetype next;
  if (end < 0) {
    end = m_buffer.size();
    next = end;
  } else {
    next = end + 1;
  }
  qsizetype stop = end;
  if (stop > m_pos && m_buffer.at(stop - 1) == '\r') --stop;
  const QString line = QString::fromLatin1(m_buffer.constData() + m_pos, stop - m_pos);
  m_pos = next;
  return line;
}

void r_file::readTrimmedLine(QString& line) {
  if (atEnd()) {
    line = QString();
    return;
  }
  qsizetype end = m_buffer.indexOf('\n', m_pos);
  const qsizetype next = end < 0 ? m_buffer.size() : end + 1;
  if (end < 0) end = m_buffer.size();
  const char* bytes = m_buffer.constData();
  // The '\r' of a line end is a blank as well.
  qsizetype from = m_pos;
  while (from < end && QChar::isSpace(uchar(bytes[from]))) ++from;
  while (end > from && QChar::isSpace(uchar(bytes[end - 1]))) --end;
  m_pos = next;
  const qsizetype n = end - from;
  line.resize(n);
  char16_t* out = reinterpret_cast<char16_t*>(line.data());
  for (qsizetype i = 0; i < n; ++i) out[i] = uchar(bytes[from + i]);
}

r_file& r_file::operator>>(qint64& value) {
  value = 0;
  const qsizetype n = m_buffer.size();
  while (m_pos < n && QChar::isSpace(uchar(m_buffer.at(m_pos)))) ++m_pos;
  bool negative = false;
  if (m_pos < n && (m_buffer.at(m_pos) == '-' || m_buffer.at(m_pos) == '+'))
    negative = m_buffer.at(m_pos++) == '-';
  const qint64 limit = std::numeric_limits<qint64>::max();
  for (; m_pos < n && m_buffer.at(m_pos) >= '0' && m_buffer.at(m_pos) <= '9'; ++m_pos) {
    const int digit = m_buffer.at(m_pos) - '0';
    // Saturates: a number too long for any integer is as large as can be.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  if (negative) value = -value;
  return *this;
}

r_file& r_file::operator>>(int& value) {
  value = 0;
  const qsizetype n = m_buffer.size();
  while (m_pos < n && QChar::isSpace(uchar(m_buffer.at(m_pos)))) ++m_pos;
  qsizetype start = m_pos;
  if (m_pos < n && (m_buffer.at(m_pos) == '-' || m_buffer.at(m_pos) == '+')) ++m_pos;
  while (m_pos < n && m_buffer.at(m_pos) >= '0' && m_buffer.at(m_pos) <= '9') ++m_pos;
  bool ok = false;
  const int v = QByteArray(m_buffer.constData() + start, m_pos - start).toInt(&ok);
  if (ok) value = v;
  return *this;
}

r_file& r_file::operator<<(const QString& text) {
  // Encoded straight into the buffer, as toLatin1 would: a character
  // beyond Latin-1 becomes '?'.
  const qsizetype at = m_buffer.size();
  const qsizetype n = text.size();
  m_buffer.resize(at + n);
  char* out = m_buffer.data() + at;
  const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
  for (qsizetype i = 0; i < n; ++i) out[i] = in[i] > 0xff ? '?' : char(in[i]);
  return *this;
}

r_file& r_file::operator<<(const char* text) {
  m_buffer.append(text);
  return *this;
}

r_file& r_file::operator<<(int value) {
  m_buffer.append(QByteArray::number(value));
  return *this;
}

r_file& r_file::operator<<(char c) {
  m_buffer.append(c);
  return *this;
}

void r_file::writeBlock(const char* data, qint64 length) { m_buffer.append(data, length); }

qint64 r_file::size() const {
  if (remote()) {
    if (m_mode != QIODevice::NotOpen) return m_buffer.size();
    return remoteaccess::list(m_name, QStringLiteral("size")).result;
  }
  struct stat st;
  return ::stat(localname::t_sysName::of(m_name).c_str(), &st) == 0 ? qint64(st.st_size) : 0;
}

bool r_file::exists() const {
  if (remote()) return remoteExists(m_name) == 1;
  return localfile::exists(m_name, m_links);
}

bool r_file::remove() {
  if (remote()) return remoteaccess::remove(m_name).result != 0;
  const localname::t_sysName name = localname::t_sysName::of(m_name);
  if (name.refused()) return false;
  if (m_links == localfile::t_links::OwnOnly) {
    // An own name goes as it was written: through the link that led to it.
    localfile::t_ownFile own;
    const t_localResult opened = own.open(name, O_PATH);
    return opened.ok && own.unlink();
  }
  return ::unlink(name.c_str()) == 0;
}

int r_file::copy(const QString& target) {
  if (remote()) {
    // The server copies; copyFile would only send us back here.
    const QString request = QStringLiteral("COPY ") + m_name + QLatin1Char(' ') + target;
    return remoteaccess::list(request).result != 0 ? kDone : kFailed;
  }
  return copyFile(m_name, target);
}

bool r_file::run() {
  if (!remote()) return false;
  const QString request = QStringLiteral("RUN ") + m_name;
  return remoteaccess::list(request).result != 0;
}

bool r_file::flush(bool append) {
  if (!(m_mode & QIODevice::WriteOnly)) return true;
  bool appendNow = (m_mode & QIODevice::Append);
  if (!m_firstWrite && append) appendNow = true;
  m_failure = t_localResult();
  // A failed write changes nothing here either: the next flush is again
  // the first one, and the buffer is kept.
  if (!(remote() ? flushRemote(appendNow) : flushLocal(appendNow))) {
    if (m_reportFailures) showMessage(writeFailureText());
    return false;
  }
  m_firstWrite = false;
  m_buffer.clear();
  m_pos = 0;
  return true;
}

QString r_file::writeFailureText() const {
  QString text = QStringLiteral("Cannot write into file ") + m_name;
  if (!m_failure.text.isEmpty()) text += QStringLiteral(": ") + m_failure.text;
  return text;
}

bool r_file::flushLocal(bool appendNow) {
  // Whole files are replaced atomically where that is safe: a crash or a
  // full disk leaves the old or the new.
  m_failure = appendNow ? localfile::append(m_name, m_buffer, m_links)
                        : localfile::replace(m_name, m_buffer, m_links, m_newFileMode);
  return m_failure.ok;
}

void r_file::setNewFilePermissions(QFileDevice::Permissions permissions) {
  // Qt's owner bits (above its "user" ones), group and other bits as the mode's.
  const unsigned p = unsigned(permissions.toInt());
  m_newFileMode = mode_t((((p >> 12) & 07) << 6) | (((p >> 4) & 07) << 3) | (p & 07));
}

bool r_file::flushRemote(bool appendNow) {
  QByteArray content = m_buffer;
  if (appendNow) {
    const int there = remoteExists(m_name);
    if (there < 0) return false;
    if (there == 1) {
      QByteArray old;
      if (!remoteRead(m_name, &old)) return false;
      content.prepend(old);
    }
  }
  // Only "Y" says the file was written; "N" is a refusal.
  const t_remoteReply r = remoteaccess::put(m_name, content);
  return r.done && r.text.trimmed() == "Y";
}

bool r_file::close() {
  const bool ok = flush(true);
  m_mode = QIODevice::NotOpen;
  return ok;
}

bool fileExists(const QString& name) {
  if (remote()) return r_file(name).exists();
  return localfile::exists(name);
}

bool removeFile(const QString& name) {
  return r_file(name).remove();
}

bool runFile(const QString& commandLine) {
  if (remote()) return r_file(commandLine).run();
  return false;
}

QChar pathSeparator() {
  if (g_initmenu.remoteMode) return QLatin1Char('/');
  return QDir::separator();
}
