#include "core/fileaccess/r_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/initmenu.h"
#include "core/message.h"
#include "core/utils.h"

r_file::r_file(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

r_file::~r_file() = default;

QString r_file::absFilePath() const { return QFileInfo(m_name).absoluteFilePath(); }

bool r_file::open(QIODevice::OpenMode mode) {
  m_mode = mode;
  m_pos = 0;
  if (mode & QIODevice::ReadOnly) {
    // The buffer becomes the file: opening a second time must not read
    // the content in twice.
    m_buffer.clear();
    QFile file(m_name);
    if (!file.open(QIODevice::ReadOnly)) {
      // A read-write open of a file that does not exist yet starts empty,
      // as a counter file does the first time.
      if (!(mode & QIODevice::WriteOnly) || QFileInfo::exists(m_name)) return false;
    } else {
      m_buffer = file.readAll();
    }
  }
  return true;
}

int r_file::readAll() {
  QFile file(m_name);
  if (!file.open(QIODevice::ReadOnly)) return 1;
  m_buffer.append(file.readAll());
  return 0;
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
  m_buffer.append(text.toLatin1());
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

qint64 r_file::size() const { return QFileInfo(m_name).size(); }

bool r_file::exists() const { return QFile::exists(m_name); }

bool r_file::remove() { return QFile::remove(m_name); }

int r_file::copy(const QString& target) { return copyFile(m_name, target); }

bool r_file::run() { return false; }

bool r_file::flush(bool append) {
  if (!(m_mode & QIODevice::WriteOnly)) return true;
  bool appendNow = (m_mode & QIODevice::Append);
  if (!m_firstWrite && append) appendNow = true;
  m_firstWrite = false;

  bool ok;
  if (appendNow) {
    QFile file(m_name);
    ok = file.open(QIODevice::WriteOnly | QIODevice::Append) &&
         file.write(m_buffer) == m_buffer.size() && file.flush();
  } else {
    // Whole files are replaced atomically: a crash leaves the old or the new.
    QSaveFile file(m_name);
    ok = file.open(QIODevice::WriteOnly) && file.write(m_buffer) == m_buffer.size() &&
         file.commit();
  }
  if (!ok) {
    if (m_reportFailures) showMessage(QStringLiteral("Cannot write into file ") + m_name);
    return false;
  }
  m_buffer.clear();
  m_pos = 0;
  return true;
}

bool r_file::close() {
  const bool ok = flush(true);
  m_mode = QIODevice::NotOpen;
  return ok;
}

bool fileExists(const QString& name) { return QFile::exists(name); }

bool removeFile(const QString& name) { return QFile::remove(name); }

bool runFile(const QString& commandLine) {
  Q_UNUSED(commandLine);
  return false;
}

QChar pathSeparator() {
  if (g_initmenu.remoteMode) return QLatin1Char('/');
  return QDir::separator();
}
