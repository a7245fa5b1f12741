#include "core/fileaccess/localfile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

t_localResult failure(int error) { return {false, error, qt_error_string(error)}; }

t_localResult notRegular() { return {false, 0, QStringLiteral("not a regular file")}; }

t_localResult kindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return failure(EISDIR);
  if (!S_ISREG(st.st_mode)) return notRegular();
  return {};
}

// Closes a descriptor however the function ends; close() reports the last
// write errors of some file systems, so the writers close it themselves.
class t_fd {
 public:
  explicit t_fd(int fd) : m_fd(fd) {}
  ~t_fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  t_fd(const t_fd&) = delete;
  t_fd& operator=(const t_fd&) = delete;
  int get() const { return m_fd; }
  // The caller keeps the descriptor open.
  void release() { m_fd = -1; }
  bool close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0;
  }

 private:
  int m_fd;
};

// Writes every byte at the offset, or appends (offset < 0); a write that
// takes nothing counts as a full disk.
bool writeAll(int fd, const QByteArray& bytes, off_t offset, qint64* written) {
  const char* p = bytes.constData();
  qint64 left = bytes.size();
  *written = 0;
  while (left > 0) {
    const ssize_t n = offset < 0 ? ::write(fd, p, size_t(left))
                                 : ::pwrite(fd, p, size_t(left), offset + off_t(*written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    left -= n;
    *written += n;
  }
  return true;
}

// Pushes the data to the disk; file systems that cannot sync count as done.
bool syncData(int fd) {
  if (::fdatasync(fd) == 0) return true;
  return errno == EINVAL || errno == EROFS;
}

bool readAllFrom(int fd, QByteArray* content, off_t sizeHint) {
  content->clear();
  if (sizeHint > 0) content->reserve(qsizetype(sizeHint));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    content->append(buf, n);
  }
}

QByteArray directoryOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  if (slash < 0) return QByteArrayLiteral(".");
  if (slash == 0) return QByteArrayLiteral("/");
  return path.left(slash);
}

QByteArray resolvedPath(const QByteArray& path) {
  char* real = ::realpath(path.constData(), nullptr);
  if (!real) return path;
  const QByteArray result(real);
  std::free(real);
  return result;
}

QByteArray randomSuffix() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray s(6, 'x');
  for (char& c : s) c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
  return s;
}

// A new file beside the target, renamed over it once it is whole. With the
// old file's status the copy takes its mode and group; *inPlace asks the
// caller to write in place when the group cannot be kept.
t_localResult writeAtomically(const QByteArray& target, const QByteArray& content,
                              const struct stat* old, bool* inPlace) {
  *inPlace = false;
  QByteArray temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target + '.' + randomSuffix();
    // A new name gets the mode any new file gets (the umask applies).
    fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                old ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) return failure(errno);
  }
  if (fd < 0) return failure(EEXIST);
  t_fd file(fd);
  auto fail = [&](int error) {
    file.close();
    ::unlink(temp.constData());
    return failure(error);
  };
  if (old) {
    struct stat mine;
    if (::fstat(fd, &mine) != 0) return fail(errno);
    if (mine.st_gid != old->st_gid && ::fchown(fd, uid_t(-1), old->st_gid) != 0) {
      *inPlace = true;
      return fail(errno);
    }
    if (::fchmod(fd, old->st_mode & 07777) != 0) return fail(errno);
  }
  qint64 written = 0;
  if (!writeAll(fd, content, 0, &written)) return fail(errno);
  if (!syncData(fd)) return fail(errno);
  if (!file.close()) {
    const int error = errno;
    ::unlink(temp.constData());
    return failure(error);
  }
  if (::rename(temp.constData(), target.constData()) != 0) {
    const int error = errno;
    ::unlink(temp.constData());
    return failure(error);
  }
  return {};
}

// Overwrites the file itself. Space for a longer content is taken first, so
// a full disk fails before a byte changes; a write that fails later puts the
// old bytes back when the file could be read.
t_localResult writeInPlace(const QByteArray& target, const QByteArray& content, bool create) {
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : 0);
  bool readable = true;
  int fd = ::open(target.constData(), O_RDWR | common, 0666);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(target.constData(), O_WRONLY | common, 0666);
  }
  if (fd < 0) return failure(errno);
  t_fd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return failure(errno);
  const t_localResult kind = kindOf(st);
  if (!kind.ok) return kind;

  QByteArray old;
  if (readable && !readAllFrom(fd, &old, st.st_size)) readable = false;
  const off_t oldSize = st.st_size;
  auto restore = [&] {
    if (!readable) return;
    qint64 n = 0;
    writeAll(fd, old, 0, &n);
    if (::ftruncate(fd, oldSize) != 0) {
      // Nothing more can be done for it.
    }
  };

  if (content.size() > oldSize) {
    if (::fallocate(fd, 0, 0, off_t(content.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
      const int error = errno;
      if (::ftruncate(fd, oldSize) != 0) {
        // The size is all fallocate could have changed.
      }
      return failure(error);
    }
  }
  qint64 written = 0;
  if (!writeAll(fd, content, 0, &written) || ::ftruncate(fd, off_t(content.size())) != 0 ||
      !syncData(fd)) {
    const int error = errno;
    restore();
    return failure(error);
  }
  if (!file.close()) return failure(errno);
  return {};
}

}  // namespace

namespace localfile {

t_localResult read(const QString& path, QByteArray* content) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  // Looked at before it is opened: opening a device may already do something.
  if (::stat(name.constData(), &st) != 0) return failure(errno);
  t_localResult kind = kindOf(st);
  if (!kind.ok) return kind;
  // Non-blocking, in case a FIFO took the name meanwhile.
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failure(errno);
  t_fd file(fd);
  if (::fstat(fd, &st) != 0) return failure(errno);
  kind = kindOf(st);
  if (!kind.ok) return kind;
  if (!readAllFrom(fd, content, st.st_size)) {
    const int error = errno;
    content->clear();
    return failure(error);
  }
  return {};
}

t_localResult replace(const QString& path, const QByteArray& content) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  if (::stat(name.constData(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT) return failure(error);
    struct stat link;
    // A dangling link: the file it names is created, the link stays.
    if (::lstat(name.constData(), &link) == 0) return writeInPlace(name, content, true);
    bool inPlace = false;
    return writeAtomically(name, content, nullptr, &inPlace);
  }
  const t_localResult kind = kindOf(st);
  if (!kind.ok) return kind;
  const QByteArray real = resolvedPath(name);
  // As a plain open would: a file we may not write is not replaced either.
  if (::faccessat(AT_FDCWD, real.constData(), W_OK, AT_EACCESS) != 0) return failure(errno);
  const bool renameIsSafe =
      st.st_nlink == 1 && st.st_uid == ::geteuid() &&
      ::faccessat(AT_FDCWD, directoryOf(real).constData(), W_OK | X_OK, AT_EACCESS) == 0;
  if (renameIsSafe) {
    bool inPlace = false;
    const t_localResult r = writeAtomically(real, content, &st, &inPlace);
    if (!inPlace) return r;
  }
  return writeInPlace(real, content, false);
}

namespace {

// Opens the name for appending once its status says it is a regular file or
// missing; the descriptor in *fd, its status in *st.
t_localResult openForAppend(const QByteArray& name, int* fd, struct stat* st) {
  *fd = -1;
  if (::stat(name.constData(), st) == 0) {
    const t_localResult kind = kindOf(*st);
    if (!kind.ok) return kind;
  } else if (errno != ENOENT) {
    return failure(errno);
  }
  const int opened = ::open(name.constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (opened < 0) return failure(errno);
  t_fd file(opened);
  if (::fstat(opened, st) != 0) return failure(errno);
  const t_localResult kind = kindOf(*st);
  if (!kind.ok) return kind;
  *fd = opened;
  file.release();
  return {};
}

// Appends at the end; a write that did not get through is cut off again
// when nobody appended meanwhile.
t_localResult appendTo(int fd, const QByteArray& content, off_t before) {
  qint64 written = 0;
  if (!writeAll(fd, content, -1, &written)) {
    const int error = errno;
    struct stat st;
    // Our part only: a line another process appended meanwhile stays.
    if (written > 0 && ::fstat(fd, &st) == 0 && st.st_size == before + written) {
      if (::ftruncate(fd, before) != 0) {
        // The file keeps the cut line; the caller is told all the same.
      }
    }
    return failure(error);
  }
  return {};
}

}  // namespace

t_localResult append(const QString& path, const QByteArray& content) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  int fd = -1;
  const t_localResult opened = openForAppend(name, &fd, &st);
  if (!opened.ok) return opened;
  t_fd file(fd);
  const t_localResult r = appendTo(fd, content, st.st_size);
  if (!r.ok) return r;
  if (!file.close()) return failure(errno);
  return {};
}

t_appendFile::t_appendFile(const QString& path) : m_name(QFile::encodeName(path)) {}

t_appendFile::~t_appendFile() {
  if (m_fd >= 0) ::close(m_fd);
}

t_localResult t_appendFile::append(const QByteArray& content) {
  struct stat st;
  if (m_fd >= 0) {
    // The name decides, as for every other append: a file removed, renamed
    // away or replaced is not written behind the user's back.
    if (::stat(m_name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != m_device ||
        st.st_ino != m_inode) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  if (m_fd < 0) {
    const t_localResult opened = openForAppend(m_name, &m_fd, &st);
    if (!opened.ok) return opened;
    m_device = st.st_dev;
    m_inode = st.st_ino;
  }
  return appendTo(m_fd, content, st.st_size);
}

bool canCreateIn(const QString& path) {
  const QByteArray dir = directoryOf(QFile::encodeName(path));
  struct stat st;
  return ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace localfile
