#include "core/fileaccess/localfile.h"

#include <QDeadlineTimer>

#include "core/fileaccess/localname.h"
#include "core/fileaccess/ownfile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
  // The caller keeps the descriptor open.
  void release() { m_fd = -1; }
  int get() const { return m_fd; }
  void adopt(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  bool close() {
    const int fd = m_fd;
    m_fd = -1;
    return fd >= 0 && ::close(fd) == 0;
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

// Pushes the data to the disk; file systems that cannot sync count as done,
// and *onDisk (when asked) says whether it really is there.
bool syncData(int fd, bool* onDisk = nullptr) {
  const bool synced = ::fdatasync(fd) == 0;
  if (onDisk) *onDisk = synced;
  return synced || errno == EINVAL || errno == EROFS;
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

QByteArray fileNameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// A hash that stays the same from run to run (qHash does not).
quint64 stableHash(const QByteArray& bytes) {
  quint64 h = 14695981039346656037ULL;
  for (const char c : bytes) {
    h ^= quint8(c);
    h *= 1099511628211ULL;
  }
  return h;
}

QByteArray hexOf(quint64 value, int digits) {
  return QByteArray::number(value, 16).rightJustified(digits, '0').right(digits);
}

// Our own files beside a target, a temporary one while it is written and a
// backup copy while it is overwritten in place:
//   .STEM.menu-tmp-HOST-PID-RANDOM and .STEM.menu-bak-HOST-PID-RANDOM
// HOST is a short hash of the host name, so that a writer on another host
// sharing the directory is never taken for a dead process of this one.
const char kTemporaryTag[] = ".menu-tmp-";
const char kBackupTag[] = ".menu-bak-";

const QByteArray& hostTag() {
  static const QByteArray tag = [] {
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return hexOf(stableHash(QByteArray(host)), 8);
  }();
  return tag;
}

// How long the part of our names that stands for the target may be in the
// directory, with our additions within its name limit.
qsizetype roomForStem(const QByteArray& dir) {
  long nameMax = ::pathconf(dir.constData(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  // The dot, the tag, the host, a pid of up to ten digits, the random part.
  const qsizetype added = 1 + qsizetype(sizeof kTemporaryTag - 1) + 8 + 1 + 10 + 1 + 6;
  return qsizetype(nameMax) - added;
}

// The part of our names that stands for the target: its name, or when that
// is too long for the name limit with our additions, a cut-down name and a
// hash of the whole one.
QByteArray stemFor(const QByteArray& name, const QByteArray& dir) {
  const qsizetype room = roomForStem(dir);
  if (name.size() <= room) return name;
  const qsizetype hashed = 1 + 16;
  qsizetype keep = qMax<qsizetype>(0, room - hashed);
  // Not in the middle of a UTF-8 character.
  while (keep > 0 && (quint8(name.at(keep)) & 0xC0) == 0x80) --keep;
  return name.left(keep) + '~' + hexOf(stableHash(name), 16);
}

QByteArray ownName(const QByteArray& stem, const char* tag, const QByteArray& random) {
  return '.' + stem + tag + hostTag() + '-' + QByteArray::number(qint64(::getpid())) + '-' + random;
}

bool processIsGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }

// Removes the temporary files of the target left by writers of this host
// that were killed before they could: ours only (owner, host, a process that
// no longer runs), so a concurrent writer's file stays. The superuser's
// backups belong to the file's owner from the start, so their temporary
// files may be `owner`'s too.
void removeStaleTemporaries(const QByteArray& dir, const QByteArray& stem, uid_t owner = ::geteuid()) {
  DIR* d = ::opendir(dir.constData());
  if (!d) return;
  const QByteArray prefix = '.' + stem + kTemporaryTag + hostTag() + '-';
  while (const dirent* entry = ::readdir(d)) {
    const QByteArray name(entry->d_name);
    if (!name.startsWith(prefix)) continue;
    const QByteArray rest = name.mid(prefix.size());  // PID-RANDOM
    const qsizetype dash = rest.indexOf('-');
    bool isNumber = false;
    const qint64 pid = rest.left(dash).toLongLong(&isNumber);
    if (dash <= 0 || !isNumber || pid <= 0 || rest.size() - dash - 1 != 6) continue;
    if (pid == qint64(::getpid()) || !processIsGone(pid)) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || (st.st_uid != ::geteuid() && (::geteuid() != 0 || st.st_uid != owner)))
      continue;
    if (::unlinkat(::dirfd(d), name.constData(), 0) != 0) {
      // Someone else's to clear up then.
    }
  }
  ::closedir(d);
}

// Makes the directory entries of a file durable, before the file is relied on.
void syncDirectory(const QByteArray& dir) {
  const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0) {
    // A directory that cannot be synced holds the entry all the same.
  }
  ::close(fd);
}

// The names of a file's extended attributes (ACLs among them); a file
// system without them has none.
bool attributeNames(const QByteArray& path, int fd, QList<QByteArray>* names) {
  names->clear();
  QByteArray list;
  for (;;) {
    const ssize_t size = fd >= 0 ? ::flistxattr(fd, nullptr, 0) : ::listxattr(path.constData(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    list.resize(size);
    const ssize_t n = fd >= 0 ? ::flistxattr(fd, list.data(), size_t(size))
                              : ::listxattr(path.constData(), list.data(), size_t(size));
    if (n >= 0) {
      list.resize(n);
      break;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: asked again
  }
  for (const QByteArray& name : list.split('\0'))
    if (!name.isEmpty()) names->append(name);
  return true;
}

bool attributeValue(const QByteArray& path, const QByteArray& name, QByteArray* value) {
  for (;;) {
    const ssize_t size = ::getxattr(path.constData(), name.constData(), nullptr, 0);
    if (size < 0) return false;
    value->resize(size);
    const ssize_t n = ::getxattr(path.constData(), name.constData(), value->data(), size_t(size));
    if (n >= 0) {
      value->resize(n);
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives the new file the extended attributes of the old one, and only
// those: an ACL inherited from the directory goes when the old file had
// none. False (errno set) when one cannot be read, set or removed.
bool copyAttributes(const QByteArray& from, int to) {
  QList<QByteArray> names;
  if (!attributeNames(from, -1, &names)) return false;
  QByteArray value;
  for (const QByteArray& name : names) {
    if (!attributeValue(from, name, &value)) return false;
    if (::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0) return false;
  }
  QList<QByteArray> inherited;
  if (!attributeNames(QByteArray(), to, &inherited)) return false;
  const QSet<QByteArray> wanted(names.cbegin(), names.cend());
  for (const QByteArray& name : inherited)
    if (!wanted.contains(name) && ::fremovexattr(to, name.constData()) != 0) return false;
  return true;
}

// A new file of ours in the directory under the stem, created exclusively;
// *name gets its name (the random part makes it unique).
int createTemporary(const QByteArray& dir, const QByteArray& stem, mode_t mode, QByteArray* name,
                    QByteArray* random) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    *random = randomSuffix();
    *name = dir + '/' + ownName(stem, kTemporaryTag, *random);
    const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// A new file beside the target, renamed over it once it is whole. With the
// old file's status the copy takes its mode, group and extended attributes;
// *inPlace asks the caller to write in place when one of them cannot be
// kept, or when the target cannot be renamed over (a mount point).
t_localResult writeAtomically(const QByteArray& target, const QByteArray& content,
                              const struct stat* old, bool* inPlace,
                              std::optional<mode_t> newMode = std::nullopt,
                              const QByteArray& attributesFrom = QByteArray()) {
  *inPlace = false;
  const QByteArray dir = directoryOf(target);
  const QByteArray stem = stemFor(fileNameOf(target), dir);
  removeStaleTemporaries(dir, stem);
  QByteArray temp, random;
  // A new name gets the mode any new file gets (the umask applies), or the
  // one asked for, given before the file has its name.
  const int fd = createTemporary(dir, stem, old || newMode ? 0600 : 0666, &temp, &random);
  if (fd < 0) return failure(errno);
  t_fd file(fd);
  auto fail = [&](int error) {
    file.close();
    ::unlink(temp.constData());
    return failure(error);
  };
  if (!old && newMode && ::fchmod(fd, *newMode & 07777) != 0) return fail(errno);
  if (old) {
    struct stat mine;
    if (::fstat(fd, &mine) != 0) return fail(errno);
    if (mine.st_gid != old->st_gid && ::fchown(fd, uid_t(-1), old->st_gid) != 0) {
      *inPlace = true;
      return fail(errno);
    }
    if (!copyAttributes(attributesFrom.isEmpty() ? target : attributesFrom, fd)) {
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
    if (error == EBUSY && old) *inPlace = true;
    return failure(error);
  }
  return {};
}

// Where the backup copy of a file overwritten in place goes when its own
// directory may not be written: a directory of the user's, the first of
// these that is there or can be made. When there is none, *why names the
// last one and what is wrong with it.
QByteArray foreignBackupDirectory(t_localResult* why) {
  QList<QByteArray> candidates;
  const QByteArray state = qgetenv("XDG_STATE_HOME");
  const QByteArray home = qgetenv("HOME");
  if (state.startsWith('/'))
    candidates.append(state + "/menu/backup");
  else if (home.startsWith('/'))
    candidates.append(home + "/.local/state/menu/backup");
  QByteArray tmp = qgetenv("TMPDIR");
  if (!tmp.startsWith('/')) tmp = QByteArrayLiteral("/tmp");
  candidates.append(tmp + "/menu-backup-" + QByteArray::number(qint64(::geteuid())));
  *why = failure(ENOENT);
  for (const QByteArray& dir : candidates) {
    const QString named = QStringLiteral(" (backup directory ") + QString::fromLatin1(dir);
    auto refused = [&](int error, const QString& what) {
      *why = {false, error, qt_error_string(error) + named + what + QLatin1Char(')')};
    };
    // Made level by level, the levels we make for ourselves alone.
    for (qsizetype slash = dir.indexOf('/', 1); ; slash = dir.indexOf('/', slash + 1)) {
      const QByteArray level = slash < 0 ? dir : dir.left(slash);
      if (::mkdir(level.constData(), 0700) != 0 && errno != EEXIST) break;
      if (slash < 0) break;
    }
    struct stat st;
    // A name another user put there (a link into elsewhere) is not used.
    if (::lstat(dir.constData(), &st) != 0) {
      refused(errno, QString());
      continue;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
      refused(EACCES, QStringLiteral(" is not a directory of this user"));
      continue;
    }
    if (::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
      refused(errno, QString());
      continue;
    }
    return dir;
  }
  return QByteArray();
}

// The whole path in one file name: "%" as "%25", "/" as "%2F".
QByteArray flattenedPath(const QByteArray& path) {
  QByteArray flat = path;
  flat.replace("%", "%25");
  flat.replace("/", "%2F");
  return flat;
}

// The stem of a backup in the user's backup directory: the flattened path,
// or when that is too long for a name, "~" and a hash of it followed by its
// end, the file's own name and as many directories before it as fit, so
// that the backups of files deep down are still told apart by their names.
QByteArray flattenedStem(const QByteArray& path, const QByteArray& dir) {
  const QByteArray flat = flattenedPath(path);
  const qsizetype room = roomForStem(dir);
  if (flat.size() <= room) return flat;
  const QByteArray head = '~' + hexOf(stableHash(flat), 16);
  qsizetype from = flat.size() - qMax<qsizetype>(0, room - head.size());
  const qsizetype separator = flat.indexOf("%2F", from);
  if (separator >= 0) {
    from = separator;  // a whole directory name first
  } else {
    // Not inside an escape (every "%" starts one) or a UTF-8 character.
    if (flat.at(from - 1) == '%')
      from += 2;
    else if (from >= 2 && flat.at(from - 2) == '%')
      from += 1;
    while (from < flat.size() && (quint8(flat.at(from)) & 0xC0) == 0x80) ++from;
  }
  return head + flat.mid(from);
}

const char kAccessAcl[] = "system.posix_acl_access";

// The file's access ACL, empty when it has none beyond its mode bits (or
// its file system has no ACLs); false (errno set) when it cannot be read.
bool accessAclOf(int fd, QByteArray* acl) {
  acl->clear();
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, kAccessAcl, nullptr, 0);
    if (size < 0) return errno == ENODATA || errno == ENOTSUP;
    acl->resize(size);
    const ssize_t n = ::fgetxattr(fd, kAccessAcl, acl->data(), size_t(size));
    if (n >= 0) {
      acl->resize(n);
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives a copy (status `mine`) the access its file (`from`, status `st`)
// has, or less: the file's ACL where the copy has its owner and group,
// else what the mode bits say (the group's only for the file's group), or
// the owner's alone when the file has an ACL that cannot be given. An ACL
// the directory hands to new files is taken off: it would widen the mode.
bool giveAccess(int fd, int from, const struct stat& st, const struct stat& mine) {
  QByteArray acl;
  const bool known = accessAclOf(from, &acl);
  if (known && !acl.isEmpty() && mine.st_uid == st.st_uid && mine.st_gid == st.st_gid &&
      ::fsetxattr(fd, kAccessAcl, acl.constData(), size_t(acl.size()), 0) == 0)
    return true;
  const bool plain = ::fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
  mode_t mode = st.st_mode & 0600;
  if (known && acl.isEmpty() && plain) {
    // Readable by whom the old file is readable. Where the copy cannot
    // have the file's group, that group's members are others to it, and
    // its own group's members are others or that group to the file: both
    // get only what the file gives its group and the others alike.
    if (mine.st_gid == st.st_gid) {
      mode |= st.st_mode & 0066;
    } else {
      const mode_t both = st.st_mode & (st.st_mode >> 3) & 0006;
      mode |= both | both << 3;
    }
  }
  return ::fchmod(fd, mode) == 0;
}

// A copy of the old content kept while the file is overwritten in place,
// so that a crash meanwhile leaves it recoverable; it appears under its
// backup name only once it is whole, readable by no one who may not read
// the file, and stays unless removed.
class t_backup {
 public:
  // Not ok when no copy could be made: the write must not start. `from` is
  // the file open, `st` its status.
  t_localResult make(const QByteArray& target, int from, const QByteArray& old, const struct stat& st,
                     bool besideTarget) {
    QByteArray dir, stem;
    if (besideTarget) {
      dir = directoryOf(target);
      stem = stemFor(fileNameOf(target), dir);
    } else {
      t_localResult why;
      dir = foreignBackupDirectory(&why);
      if (dir.isEmpty()) return why;
      stem = flattenedStem(target, dir);
    }
    // The superuser gives the copy the file's owner, who may then restore it.
    const bool superuser = ::geteuid() == 0;
    removeStaleTemporaries(dir, stem, superuser ? st.st_uid : ::geteuid());
    QByteArray temp, random;
    const int fd = createTemporary(dir, stem, 0600, &temp, &random);
    if (fd < 0) return failure(errno);
    t_fd file(fd);
    auto fail = [&] {
      const int error = errno;
      file.close();
      ::unlink(temp.constData());
      return failure(error);
    };
    struct stat mine;
    if (::fstat(fd, &mine) != 0) return fail();
    if (superuser && mine.st_uid != st.st_uid && ::fchown(fd, st.st_uid, st.st_gid) == 0) {
      mine.st_uid = st.st_uid;
      mine.st_gid = st.st_gid;
    }
    if (mine.st_gid != st.st_gid && ::fchown(fd, uid_t(-1), st.st_gid) == 0) mine.st_gid = st.st_gid;
    if (!giveAccess(fd, from, st, mine)) return fail();
    qint64 written = 0;
    if (!writeAll(fd, old, 0, &written) || !syncData(fd)) return fail();
    if (!file.close()) {
      const int error = errno;
      ::unlink(temp.constData());
      return failure(error);
    }
    const QByteArray backup = dir + '/' + ownName(stem, kBackupTag, random);
    if (::rename(temp.constData(), backup.constData()) != 0) {
      const int error = errno;
      ::unlink(temp.constData());
      return failure(error);
    }
    syncDirectory(dir);
    m_name = backup;
    return {};
  }
  // The write got through (or the old content is back): the copy goes.
  void remove() {
    if (!m_name.isEmpty() && ::unlink(m_name.constData()) != 0) {
      // A copy left over holds the old content; nothing is lost by it.
    }
    m_name.clear();
  }

 private:
  QByteArray m_name;
};

// Waits until no other write in place of the file is under way, and keeps
// later ones waiting until this one ends: a lock of the open file, gone
// with its last descriptor. A file system without such locks is written
// without; a lock that stays taken (a writer that hangs, or one on another
// host) is waited for a while only.
t_localResult lockAgainstOtherWriters(int fd) {
  const unsigned long pollMs = 20;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // from the start, to any length
  const QDeadlineTimer deadline(localfile::inPlaceWaitMs);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) return {};
    if (deadline.hasExpired()) return {false, 0, QStringLiteral("another process is writing it")};
    QThread::msleep(pollMs);
  }
}

// Overwrites the file itself, one writer at a time. A readable old content
// is first copied to a backup file (beside the target when its directory
// may be written), kept until the new content is whole. Space for a longer
// content is taken first, so a full disk fails before a byte changes; a
// write that fails later puts the old bytes back. A file created here (a
// dangling link's) gets `newMode` where one is given.
t_localResult writeInPlace(const QByteArray& target, const QByteArray& content, bool create,
                           std::optional<mode_t> newMode = std::nullopt,
                           const struct stat* expected = nullptr) {
  // Only a dangling link is followed here; any other target comes resolved.
  const int common = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (create ? O_CREAT : O_NOFOLLOW);
  const mode_t createMode = newMode ? *newMode & 0777 : 0666;
  bool readable = true;
  int fd = ::open(target.constData(), O_RDWR | common, createMode);
  if (fd < 0 && errno == EACCES) {
    readable = false;
    fd = ::open(target.constData(), O_WRONLY | common, createMode);
  }
  if (fd < 0) return failure(errno);
  t_fd file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) return failure(errno);
  const t_localResult kind = kindOf(st);
  if (!kind.ok) return kind;
  // The file judged before, not one put in its place meanwhile.
  if (expected && (st.st_dev != expected->st_dev || st.st_ino != expected->st_ino))
    return failure(EAGAIN);
  const t_localResult locked = lockAgainstOtherWriters(fd);
  if (!locked.ok) return locked;
  // As the writer before us left it.
  if (::fstat(fd, &st) != 0) return failure(errno);

  QByteArray old;
  if (readable && !readAllFrom(fd, &old, st.st_size)) readable = false;
  const off_t oldSize = st.st_size;
  t_backup backup;
  if (readable && !create) {
    const bool besideTarget =
        ::faccessat(AT_FDCWD, directoryOf(target).constData(), W_OK | X_OK, AT_EACCESS) == 0;
    const t_localResult made = backup.make(target, fd, old, st, besideTarget);
    if (!made.ok) return made;
  }
  // The old content written back through `to`: true when it surely is back,
  // as only then may the copy go.
  auto putBack = [&](int to) {
    qint64 n = 0;
    return readable && writeAll(to, old, 0, &n) && ::ftruncate(to, oldSize) == 0 && syncData(to);
  };

  if (content.size() > oldSize) {
    if (::fallocate(fd, 0, 0, off_t(content.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
      const int error = errno;
      if (::ftruncate(fd, oldSize) == 0) backup.remove();
      // Else the size is all fallocate could have changed; the copy stays.
      return failure(error);
    }
  }
  qint64 written = 0;
  bool onDisk = false;
  if (!writeAll(fd, content, 0, &written) || ::ftruncate(fd, off_t(content.size())) != 0 ||
      !syncData(fd, &onDisk)) {
    const int error = errno;
    if (putBack(fd)) backup.remove();
    return failure(error);
  }
  if (onDisk) {
    // The new content is whole on the disk: what close() might still say
    // of the write comes after it and changes nothing.
    file.close();
    backup.remove();
    return {};
  }
  // Unsynced, close() has the last word on the write; a second descriptor
  // keeps the file (and its lock) to put the old content back if it fails.
  const int spare = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  t_fd second(spare);
  if (!file.close()) {
    const int error = errno;
    if (spare >= 0 && putBack(spare) && second.close()) backup.remove();
    return failure(error);
  }
  backup.remove();
  return {};
}

}  // namespace

namespace localfile {

// t_ownFile

t_ownFile::~t_ownFile() { closeAll(); }

void t_ownFile::closeAll() {
  if (m_fd >= 0) ::close(m_fd);
  if (m_dir >= 0 && m_ownsDir) ::close(m_dir);
  m_fd = m_dir = -1;
  m_ownsDir = false;
  m_created = false;
  m_followed = false;
}

QByteArray t_ownFile::path() const {
  if (m_dirPath == "/") return m_dirPath + m_leaf;
  return m_dirPath + '/' + m_leaf;
}

QByteArray t_ownFile::procPath() const {
  return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
}

int t_ownFile::release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

bool t_ownFile::unlink() const {
  return m_dir >= 0 && !m_leaf.isEmpty() && ::unlinkat(m_dir, m_leaf.constData(), 0) == 0;
}

bool t_ownFile::unlinkIfSame() const {
  struct stat now;
  return m_dir >= 0 && !m_leaf.isEmpty() &&
         ::fstatat(m_dir, m_leaf.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == m_status.st_dev && now.st_ino == m_status.st_ino &&
         ::unlinkat(m_dir, m_leaf.constData(), 0) == 0;
}

t_localResult t_ownFile::open(const localname::t_sysName& path, int flags, mode_t mode) {
  closeAll();
  if (path.refused()) return {false, EINVAL, localname::nulRefusal()};
  m_dirPath = directoryOf(path.bytes());
  m_leaf = fileNameOf(path.bytes());
  const int dir = ::open(m_dirPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return failure(errno);
  takeDir(dir);
  if (m_leaf.isEmpty()) return failure(EISDIR);
  return openLeaf(flags, mode);
}

t_localResult t_ownFile::openAt(int dirFd, const QByteArray& dirPath, const QByteArray& leaf,
                                int flags, mode_t mode) {
  closeAll();
  if (leaf.contains('\0')) return {false, EINVAL, localname::nulRefusal()};
  m_dirPath = dirPath;
  m_leaf = leaf;
  if (dirFd < 0) return failure(EBADF);
  m_dir = dirFd;  // borrowed: closeAll leaves it open
  if (m_leaf.isEmpty()) return failure(EISDIR);
  // A leaf only: a '/' would reach beyond the directory given.
  if (m_leaf.contains('/')) return failure(EINVAL);
  return openLeaf(flags, mode);
}

void t_ownFile::takeDir(int dir) {
  if (m_dir >= 0 && m_ownsDir) ::close(m_dir);
  m_dir = dir;
  m_ownsDir = dir >= 0;
}

t_localResult t_ownFile::openLeaf(int flags, mode_t mode) {
  const bool noLinks = flags & O_NOFOLLOW;
  const bool statusOnly = (flags & O_ACCMODE) == O_RDONLY && (flags & O_PATH);
  const int common = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // As many links as the system follows in one name; a name that changes
  // under our hands is looked at again, as often.
  for (int hops = 0; hops < 40; ++hops) {
    // What is there now, a link itself included: opening it as a path
    // does nothing to a device or a FIFO.
    const int probe = ::openat(m_dir, m_leaf.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (probe < 0) {
      if (errno != ENOENT || !(flags & O_CREAT)) return failure(errno);
      const int made = ::openat(m_dir, m_leaf.constData(), flags | O_EXCL | common, mode);
      if (made < 0) {
        // Someone else's file took the name meanwhile: judged as any other.
        if (errno == EEXIST && !(flags & O_EXCL)) continue;
        return failure(errno);
      }
      m_fd = made;
      m_created = true;
      if (::fstat(m_fd, &m_status) != 0) return failure(errno);
      return {};
    }
    t_fd held(probe);
    struct stat st;
    if (::fstat(probe, &st) != 0) return failure(errno);
    if (noLinks && (flags & O_CREAT) && (flags & O_EXCL)) return failure(EEXIST);
    if (noLinks && S_ISLNK(st.st_mode) && !statusOnly)
      return {false, ELOOP, QStringLiteral("a symbolic link, not followed")};
    if (S_ISLNK(st.st_mode) && !noLinks) {
      // The link opened is the one judged and the one read.
      struct stat dir;
      if (::fstat(m_dir, &dir) != 0) return failure(errno);
      if (st.st_uid != ::geteuid() && st.st_uid != dir.st_uid)
        return {false, ELOOP, QStringLiteral("a symbolic link of another user, not followed")};
      QByteArray text(PATH_MAX, '\0');
      const ssize_t n = ::readlinkat(probe, "", text.data(), size_t(text.size()));
      if (n < 0) return failure(errno);
      if (n >= text.size()) return failure(ENAMETOOLONG);
      text.truncate(n);
      if (text.isEmpty()) return failure(ENOENT);
      const QByteArray leaf = fileNameOf(text);
      if (text.contains('/')) {
        const QByteArray dirText = directoryOf(text);
        const int next = ::openat(m_dir, dirText.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) {
          // Nowhere to make the file either: not beside the link.
          const int error = errno;
          takeDir(-1);
          return failure(error);
        }
        takeDir(next);
        m_dirPath = text.startsWith('/')
                        ? dirText
                        : (m_dirPath == "/" ? m_dirPath : m_dirPath + '/') + dirText;
      }
      m_leaf = leaf;
      m_followed = true;
      if (m_leaf.isEmpty()) return failure(EISDIR);
      continue;
    }
    if (statusOnly) {
      m_fd = probe;
      held.release();
      m_status = st;
      return {};
    }
    const t_localResult kind = kindOf(st);
    if (!kind.ok) return kind;
    if ((flags & O_CREAT) && (flags & O_EXCL)) return failure(EEXIST);
    const int fd = ::openat(m_dir, m_leaf.constData(), (flags & ~(O_CREAT | O_EXCL)) | common);
    if (fd < 0) {
      // Gone or made a link meanwhile: looked at again.
      if (errno == ENOENT || errno == ELOOP) continue;
      return failure(errno);
    }
    m_fd = fd;
    if (::fstat(m_fd, &m_status) != 0) return failure(errno);
    if (m_status.st_dev == st.st_dev && m_status.st_ino == st.st_ino) return {};
    ::close(m_fd);
    m_fd = -1;
  }
  return failure(ELOOP);
}

namespace {

t_localResult refusedName(const QString& path) {
  if (!localname::holdsNul(path)) return {};
  return {false, EINVAL, localname::nulRefusal()};
}

}  // namespace

t_localResult read(const QString& path, QByteArray* content, t_links links, mode_t* mode) {
  const t_localResult refused = refusedName(path);
  if (!refused.ok) return refused;
  const localname::t_sysName name = localname::t_sysName::of(path);
  struct stat st;
  int fd = -1;
  t_ownFile own;
  t_fd closer(-1);
  if (links == t_links::OwnOnly) {
    const t_localResult opened = own.open(name, O_RDONLY);
    if (!opened.ok) return opened;
    fd = own.fd();
    st = own.status();
  } else {
    // Looked at before it is opened: opening a device may already do something.
    if (::stat(name.c_str(), &st) != 0) return failure(errno);
    t_localResult kind = kindOf(st);
    if (!kind.ok) return kind;
    // Non-blocking, in case a FIFO took the name meanwhile.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failure(errno);
    closer.adopt(fd);
    if (::fstat(fd, &st) != 0) return failure(errno);
    kind = kindOf(st);
    if (!kind.ok) return kind;
  }
  if (!readAllFrom(fd, content, st.st_size)) {
    const int error = errno;
    content->clear();
    return failure(error);
  }
  if (mode) *mode = st.st_mode & 07777;
  return {};
}

t_localResult replace(const QString& path, const QByteArray& content, t_links links,
                      std::optional<mode_t> newFileMode) {
  const t_localResult refused = refusedName(path);
  if (!refused.ok) return refused;
  const localname::t_sysName sysName = localname::t_sysName::of(path);
  const QByteArray name = sysName.bytes();
  if (links == t_links::OwnOnly) {
    // What is at the name is judged once, on what was opened; the new
    // content is renamed over the name itself (a link there is replaced,
    // never written through) or written into the very file judged.
    t_ownFile file;
    const t_localResult opened = file.open(sysName, O_PATH);
    bool inPlace = false;
    if (!opened.ok) {
      if (opened.error != ENOENT || file.directory() < 0) return opened;
      return writeAtomically(file.path(), content, nullptr, &inPlace, newFileMode);
    }
    const struct stat st = file.status();
    const t_localResult kind = kindOf(st);
    if (!kind.ok) return kind;
    const QByteArray real = file.path();
    const QByteArray self = file.procPath();
    if (::faccessat(AT_FDCWD, self.constData(), W_OK, AT_EACCESS) != 0) return failure(errno);
    const bool renameIsSafe =
        st.st_nlink == 1 && st.st_uid == ::geteuid() &&
        ::faccessat(AT_FDCWD, directoryOf(real).constData(), W_OK | X_OK, AT_EACCESS) == 0;
    if (renameIsSafe) {
      const t_localResult r = writeAtomically(real, content, &st, &inPlace, std::nullopt, self);
      if (!inPlace) return r;
    }
    return writeInPlace(real, content, false, std::nullopt, &st);
  }
  struct stat st;
  if (::stat(name.constData(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT) return failure(error);
    struct stat link;
    // A dangling link: the file it names is created, the link stays.
    if (::lstat(name.constData(), &link) == 0)
      return writeInPlace(name, content, true, newFileMode);
    bool inPlace = false;
    return writeAtomically(name, content, nullptr, &inPlace, newFileMode);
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
// missing; the descriptor in *fd, its status in *st. A name of ours is
// opened as t_ownFile does.
t_localResult openForAppend(const localname::t_sysName& name, int* fd, struct stat* st,
                            t_links links) {
  *fd = -1;
  if (links == t_links::OwnOnly) {
    t_ownFile own;
    const t_localResult opened = own.open(name, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (!opened.ok) return opened;
    *st = own.status();
    *fd = own.release();
    return {};
  }
  if (::stat(name.c_str(), st) == 0) {
    const t_localResult kind = kindOf(*st);
    if (!kind.ok) return kind;
  } else if (errno != ENOENT) {
    return failure(errno);
  }
  const int opened =
      ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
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

t_localResult append(const QString& path, const QByteArray& content, t_links links) {
  const t_localResult refused = refusedName(path);
  if (!refused.ok) return refused;
  struct stat st;
  int fd = -1;
  const t_localResult opened = openForAppend(localname::t_sysName::of(path), &fd, &st, links);
  if (!opened.ok) return opened;
  t_fd file(fd);
  const t_localResult r = appendTo(fd, content, st.st_size);
  if (!r.ok) return r;
  if (!file.close()) return failure(errno);
  return {};
}

t_localResult createOwn(const QString& path, const QByteArray& content, mode_t mode) {
  const t_localResult refused = refusedName(path);
  if (!refused.ok) return refused;
  t_ownFile own;
  const t_localResult opened =
      own.open(localname::t_sysName::of(path), O_WRONLY | O_CREAT | O_EXCL, mode);
  if (!opened.ok) return opened;
  t_fd file(own.release());
  qint64 written = 0;
  if (writeAll(file.get(), content, 0, &written) && file.close()) return {};
  const int error = errno;
  file.close();
  // Ours, made a moment ago: nobody else may rely on it yet.
  own.unlink();
  return failure(error);
}

t_appendFile::t_appendFile(const QString& path, t_links links)
    : m_name(localname::t_sysName::of(path)), m_links(links) {}

t_appendFile::~t_appendFile() {
  if (m_fd >= 0) ::close(m_fd);
}

t_localResult t_appendFile::append(const QByteArray& content) {
  if (m_name.refused()) return {false, EINVAL, localname::nulRefusal()};
  struct stat st;
  if (m_fd >= 0) {
    // The name decides, as for every other append: a file removed, renamed
    // away or replaced is not written behind the user's back.
    bool same = false;
    bool haveStatus = false;  // st is the open file's own
    if (m_links == t_links::OwnOnly) {
      // A regular file at the name itself is what the walk below would
      // reach too, in one call: the run log asks before every entry.
      same = ::fstatat(AT_FDCWD, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISREG(st.st_mode) && st.st_dev == m_device && st.st_ino == m_inode;
      haveStatus = same;
      if (!same) {
        t_ownFile own;
        same = own.open(m_name, O_PATH).ok && S_ISREG(own.status().st_mode) &&
               own.status().st_dev == m_device && own.status().st_ino == m_inode;
      }
    } else {
      same = ::stat(m_name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == m_device &&
             st.st_ino == m_inode;
    }
    if (same && !haveStatus && ::fstat(m_fd, &st) != 0) same = false;
    if (!same) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  if (m_fd < 0) {
    const t_localResult opened = openForAppend(m_name, &m_fd, &st, m_links);
    if (!opened.ok) return opened;
    m_device = st.st_dev;
    m_inode = st.st_ino;
  }
  return appendTo(m_fd, content, st.st_size);
}

t_localResult resolveOwnName(QByteArray* name) {
  // No link at the name itself: nothing to resolve, whatever the walk
  // below would find, in one call (a lock is made at every start).
  struct stat st;
  if (::fstatat(AT_FDCWD, name->constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? !S_ISLNK(st.st_mode)
                                                                            : errno != ELOOP)
    return {};
  t_ownFile own;
  const t_localResult opened = own.open(localname::t_sysName::fromSystem(*name), O_PATH);
  // Missing or out of reach: the call that uses the name says so.
  if (!opened.ok && opened.error == ELOOP) return opened;
  if (own.followedLink()) *name = own.path();
  return {};
}

bool exists(const QString& path, t_links links) {
  if (localname::holdsNul(path)) return false;
  const localname::t_sysName name = localname::t_sysName::of(path);
  if (links == t_links::OwnOnly) {
    t_ownFile own;
    return own.open(name, O_PATH).ok;
  }
  struct stat st;
  return ::stat(name.c_str(), &st) == 0;
}

bool canCreateIn(const QString& path) {
  if (localname::holdsNul(path)) return false;
  const QByteArray dir = directoryOf(localname::t_sysName::of(path).bytes());
  struct stat st;
  return ::stat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::faccessat(AT_FDCWD, dir.constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace localfile
