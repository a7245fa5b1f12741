#include "core/cpufile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/fileaccess/localfile.h"
#include "core/fileaccess/localname.h"
#include "core/fileaccess/ownfile.h"
#include "core/fileaccess/r_dir.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/inpfile.h"
#include "core/keyword.h"
#include "core/message.h"
#include "core/session.h"
#include "core/utils.h"

namespace {

// Base-10 integer of a column; empty or malformed text counts as 0.
int columnNumber(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok, 10);
  return ok ? v : 0;
}

// The table reader of an input file leaves one empty row in an empty table.
bool isBlankRow(const QStringList& fields) {
  for (const QString& f : fields) {
    if (!f.isEmpty()) return false;
  }
  return true;
}

// Held while a process counts the locks of a CPU and takes one, so that
// two processes cannot both see the last free place. A hidden file: the
// listings of lock files pass it over.
const char* const kPickLock = ".pick.lck";

// A pick holds the guard for milliseconds: one older than this was left
// behind (a process ended in its pick, a copied directory, another host's
// file, an empty one) and is broken.
const int kPickStaleMs = 2000;

// Beside the empty lock files: which host a process id of their names is
// of, once per process ("<prefix><pid>" holding the host name). Hidden, so
// no listing of lock files sees it.
const char* const kHostNotePrefix = ".host_";

// Asked once: every pick guard and host note names it.
QByteArray thisHost() {
  static const QByteArray host = QSysInfo::machineHostName().toLatin1();
  return host;
}

// A directory and a name below it, with one separator between them
// however many the directory ends with.
QString joinPath(const QString& dir, const QString& name) {
  if (dir.isEmpty()) return name;
  QString joined = dir;
  while (joined.size() > 1 && joined.back() == pathSeparator()) joined.chop(1);
  if (!joined.endsWith(pathSeparator())) joined += pathSeparator();
  return joined + name;
}

QString lockBaseName(const QString& cpuName, const QString& jobId) {
  return cpuName + QLatin1Char('.') + QString::number(g_initmenu.processId) + QLatin1Char('_') + jobId;
}

// Opens a file of the lock directory as t_ownFile does: relative to the
// directory's descriptor where one is held, else by its whole name.
t_localResult openOwn(localfile::t_ownFile& file, int dirFd, const QString& path, int flags,
                      mode_t mode) {
  const localname::t_sysName name = localname::t_sysName::of(path);
  if (dirFd < 0) return file.open(name, flags, mode);
  if (name.refused()) return {false, EINVAL, localname::nulRefusal()};
  // The paths are the directory's, a separator and a made-up leaf.
  const QByteArray bytes = name.bytes();
  const qsizetype slash = bytes.lastIndexOf('/');
  const QByteArray dirPath = slash < 0    ? QByteArray(".")
                             : slash == 0 ? QByteArray("/")
                                          : bytes.left(slash);
  return file.openAt(dirFd, dirPath, bytes.mid(slash + 1), flags, mode);
}

// Removes a file of the lock directory: from the directory held open
// where there is one, else by its name.
bool removeInLockDir(int dirFd, const QString& path) {
  if (dirFd < 0) return removeFile(path);
  const localname::t_sysName name = localname::t_sysName::of(path);
  if (name.refused()) return false;
  const QByteArray bytes = name.bytes();
  return ::unlinkat(dirFd, bytes.mid(bytes.lastIndexOf('/') + 1).constData(), 0) == 0;
}

// How a hidden file of the lock directory is opened.
enum class t_lockDirOpen {
  Status,     // whatever is at the name, a link itself included
  Read,       // an existing regular file, to read
  CreateNew,  // a new file, to write; fails (EEXIST) where anything has the name
};

// Opens a hidden file of the lock directory (the pick guard, a host note)
// as every made-up name is opened (t_ownFile): every run shares the
// directory, and anyone who may write to it can leave a link, a FIFO or a
// device at any of our names. No link is followed at all: a guard or note
// is the regular file at its very name, or none. Relative to the lock
// directory's descriptor where one is held (dirFd), else by the path.
// False with errno set.
bool openInLockDir(localfile::t_ownFile& file, int dirFd, const QString& path, t_lockDirOpen how,
                   mode_t mode = 0644) {
  const int access = how == t_lockDirOpen::Status ? O_PATH
                     : how == t_lockDirOpen::Read ? O_RDONLY
                                                  : O_WRONLY | O_CREAT | O_EXCL;
  const t_localResult opened = openOwn(file, dirFd, path, access | O_NOFOLLOW, mode);
  if (opened.ok) return true;
  errno = opened.error != 0 ? opened.error : EINVAL;
  return false;
}

bool hostNoteNamesThisHost(int dirFd, const QString& path) {
  localfile::t_ownFile note;
  if (!openInLockDir(note, dirFd, path, t_lockDirOpen::Read)) return false;
  // The host name and its line end; a longer first line names no host of ours.
  char buffer[512];
  qsizetype had = 0;
  for (;;) {
    const ssize_t n = ::read(note.fd(), buffer + had, sizeof buffer - size_t(had));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    had += n;
    if (had == qsizetype(sizeof buffer)) break;
  }
  QByteArray text(buffer, had);
  const qsizetype end = text.indexOf('\n');
  if (end >= 0) text.truncate(end);
  return text.trimmed() == thisHost();
}

// Creates (empty) or opens a lock file of ours in the lock directory,
// which every run shares: another user's link there leads nowhere, and
// only a regular file is one.
bool createLockFile(int dirFd, const QString& path, QString* why) {
  localfile::t_ownFile lock;
  const t_localResult opened = openOwn(lock, dirFd, path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened.ok) *why = opened.text;
  return opened.ok;
}

qint64 ageMs(const QFileInfo& info) {
  return qAbs(info.lastModified().msecsTo(QDateTime::currentDateTime()));
}

// The names of the lock directory's visible files: what a listing of its
// files gives, in no order. Locally read straight from the directory, as
// every pass lists it once or twice: a QDir listing costs as much as the
// rest of the pass. Remotely the server lists it.
QStringList lockFileNames(const r_dir* dir, int dirFd) {
  if (!dir) return QStringList();
  if (g_initmenu.remoteMode) return dir->entryList(QDir::Files);
  QStringList names;
  const QByteArray path = localname::bytes(dir->path().isEmpty() ? QStringLiteral(".") : dir->path());
  // Read with getdents64 on a descriptor of our own: opendir adds a status
  // call to every listing, one a pass. The directory held open is the one
  // listed where there is one, not whatever has its name now.
  const int fd = dirFd >= 0
                     ? ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK)
                     : ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return names;
  alignas(struct dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      // Hidden names (".", "..", the pick guard, the host notes) are no lock.
      if (e->d_name[0] == '.') continue;
      bool file = e->d_type == DT_REG;
      if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
        // A link counts as what it points to; the type may be unknown here.
        struct stat st {};
        file = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
      }
      if (file) names.append(localname::fromBytes(e->d_name));
    }
  }
  ::close(fd);
  return names;
}

}  // namespace

// The guard of one pick: a file made only where none is, held with flock
// while the pick lasts and removed after it. Not synced to disk: a guard
// lost in a crash guards nothing that matters, and one left behind is
// broken once it is stale. One held by a live process is never broken.
class t_cpuPickGuard {
 public:
  enum t_result { Taken, Held, NoGuard };  // NoGuard: the directory allows none
  // dirFd: the lock directory's, not owned (-1: by the path).
  t_cpuPickGuard(int dirFd, const QString& path) : m_dirFd(dirFd), m_path(path) {}
  ~t_cpuPickGuard() { release(); }
  t_cpuPickGuard(const t_cpuPickGuard&) = delete;
  t_cpuPickGuard& operator=(const t_cpuPickGuard&) = delete;

  // Whether a live process holds the guard at the path (a pass holds it
  // for as long as the pass lasts, which may be longer than a pick).
  static bool isHeld(int dirFd, const QString& path) {
    localfile::t_ownFile guard;
    if (!openInLockDir(guard, dirFd, path, t_lockDirOpen::Read)) return false;
    return ::flock(guard.fd(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }

  // Tries for up to waitMs, breaking a stale guard on the way.
  t_result take(int waitMs) {
    QElapsedTimer timer;
    timer.start();
    int pauseMs = 1;
    for (;;) {
      if (create()) return Taken;
      if (errno != EEXIST) return NoGuard;
      if (breakStale()) continue;
      const qint64 left = waitMs - timer.elapsed();
      if (left <= 0) return Held;
      QThread::msleep(ulong(qMin<qint64>(pauseMs, left)));
      pauseMs = qMin(pauseMs * 2, kLongestPauseMs);
    }
  }

 private:
  static constexpr int kLongestPauseMs = 50;

  static bool isStale(const struct stat& st) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ms = (qint64(now.tv_sec) - qint64(st.st_mtim.tv_sec)) * 1000 +
                      (qint64(now.tv_nsec) - qint64(st.st_mtim.tv_nsec)) / 1000000;
    return qAbs(ms) > kPickStaleMs;
  }

  bool create() {
    auto guard = std::make_unique<localfile::t_ownFile>();
    if (!openInLockDir(*guard, m_dirFd, m_path, t_lockDirOpen::CreateNew)) return false;
    ::flock(guard->fd(), LOCK_EX | LOCK_NB);
    // Who holds it, for a person looking; nothing reads it. The process id
    // is the one the lock names carry, not asked again at every pick.
    const QByteArray who = QByteArray::number(qint64(g_initmenu.processId)) + '\n' + thisHost() + '\n';
    const ssize_t written = ::write(guard->fd(), who.constData(), size_t(who.size()));
    Q_UNUSED(written);
    m_guard = std::move(guard);
    return true;
  }

  // Removes the guard when it is stale and no process holds it; true when
  // it is gone (also when another process removed it first). Whatever else
  // has its name (a FIFO, a link, a socket) is no guard, as guards are
  // regular files made where nothing was: it goes at once.
  bool breakStale() {
    localfile::t_ownFile found;
    if (!openInLockDir(found, m_dirFd, m_path, t_lockDirOpen::Status)) return errno == ENOENT;
    const mode_t kind = found.status().st_mode & S_IFMT;
    // A directory is not ours to remove; it holds the pick up as before.
    if (kind == S_IFDIR) return false;
    if (kind != S_IFREG) return found.unlinkIfSame();
    localfile::t_ownFile guard;
    if (!openInLockDir(guard, m_dirFd, m_path, t_lockDirOpen::Read)) return errno == ENOENT;
    // Held here, nobody else can break this file meanwhile; the one at
    // the name must still be the one found stale.
    return ::flock(guard.fd(), LOCK_EX | LOCK_NB) == 0 && isStale(guard.status()) &&
           guard.unlinkIfSame();
  }

  void release() {
    // Ours only: one broken as stale may have been replaced by another's.
    if (m_guard) m_guard->unlinkIfSame();
    m_guard.reset();
  }

  int m_dirFd = -1;
  QString m_path;
  std::unique_ptr<localfile::t_ownFile> m_guard;
};

// ---------------------------------------------------------------- t_cpu

t_cpu::t_cpu(const QStringList& columns, r_dir* lockDir_, QStringList& messages)
    : lockDir(lockDir_) {
  name = columns.value(0);
  command = columns.value(1);
  group = columns.value(2);
  // A limit below zero allows no job, as 0 does; it must not lower the
  // capacity of the other rows either.
  maxJobs = qMax(0, columnNumber(columns.value(3)));
  if (columns.size() >= 6 && !columns.at(5).isEmpty()) timeout = columnNumber(columns.at(5));
  if (!command.contains(QLatin1String("<COMMAND>"))) {
    valid = false;
    messages.append(QStringLiteral("<COMMAND> part not found for CPU ") + name);
  }
  if (!command.contains(QLatin1String("<ARGV>"))) {
    valid = false;
    messages.append(QStringLiteral("<ARGV> part not found for CPU ") + name);
  }
}

int t_cpu::match(const QString& request) const {
  if (request == name) return kNameMatch;
  if (request == group || request.isEmpty() || request == QLatin1String("ANY") ||
      request == QLatin1String("IDLE"))
    return kGroupMatch;
  return kNoMatch;
}

QString t_cpu::lockFileName(const QString& dirPath, const QString& cpuName, const QString& jobId) {
  return dirPath + pathSeparator() + lockBaseName(cpuName, jobId);
}

QString t_cpu::lockFileName(const QString& jobId) const {
  return lockFileName(lockDir ? lockDir->path() : QString(), name, jobId);
}

bool t_cpu::lock(const QString& jobId, QString* error) {
  QString why;
  if (!createLockFile(lockDirFd, lockFileName(jobId), &why)) {
    if (error) *error = why;
    return false;
  }
  ++running;
  return true;
}

bool t_cpu::unlock(const QString& jobId) {
  // A lock that is not there fails to go as well: no look first.
  if (!removeInLockDir(lockDirFd, lockFileName(jobId))) return false;
  if (running > 0) --running;
  return true;
}

QHash<QString, int> t_cpu::lockCounts(const QStringList& fileNames) {
  QHash<QString, int> counts;
  for (const QString& f : fileNames) {
    const qsizetype n = f.size();
    // Every point followed by digits and "_" ends a possible CPU name, so
    // a CPU whose name holds points ("HOST.DOMAIN") is found as well as
    // one that is a prefix of it ("HOST"), each with its own locks only.
    for (qsizetype i = f.indexOf(QLatin1Char('.')); i >= 0; i = f.indexOf(QLatin1Char('.'), i + 1)) {
      qsizetype j = i + 1;
      while (j < n && f.at(j) >= QLatin1Char('0') && f.at(j) <= QLatin1Char('9')) ++j;
      if (j > i + 1 && j < n && f.at(j) == QLatin1Char('_')) ++counts[f.left(i).toCaseFolded()];
    }
  }
  return counts;
}

void t_cpu::countLocks(const QHash<QString, int>& counts) { running = counts.value(name.toCaseFolded(), 0); }

void t_cpu::countLocks() {
  const QStringList entries = lockFileNames(lockDir, lockDirFd);
  countLocks(lockCounts(entries));
}

// ------------------------------------------------------------ t_cpufile

namespace {

bool judgeLockDir(const localname::t_sysName& name, QString* refusal, int* fd);

// Finds or makes the lock directory. Its name is made up and its parent
// shared: a link there is followed only as t_ownFile follows one (the
// user's own or the parent's owner's), judged on the link opened, and what
// is reached must be a directory; `refusal` then says why not. Remotely
// the server makes it. Locally *fd is then the directory judged, open
// (O_PATH), the caller's to close.
bool findOrMakeLockDir(const r_dir& dir, QString* refusal, int* fd) {
  const QString path = dir.path();
  if (g_initmenu.remoteMode)
    // Made from "." so that a relative path is not taken below itself; and
    // another process starting on the same file may create it in between.
    return dir.exists() || r_dir(QStringLiteral(".")).mkdir(path) || dir.exists();
  const localname::t_sysName name = localname::t_sysName::of(path);
  if (name.refused()) {
    *refusal = localname::nulRefusal();
    return false;
  }
  // A link at the name is not followed by mkdir: it fails with EEXIST.
  if (::mkdir(name.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return judgeLockDir(name, refusal, fd);
}

// Whether what stands at the lock directory's name may be one, as
// findOrMakeLockDir judges it; *fd is then that directory, open.
bool judgeLockDir(const localname::t_sysName& name, QString* refusal, int* fd) {
  localfile::t_ownFile found;
  const t_localResult opened = found.open(name, O_PATH);
  if (!opened.ok) {
    *refusal = opened.text;
    return false;
  }
  if (!S_ISDIR(found.status().st_mode)) {
    *refusal = qt_error_string(ENOTDIR);
    return false;
  }
  *fd = found.release();
  return true;
}

}  // namespace

t_cpufile::t_cpufile(const QString& name) : name_(name) {
  // A missing PTH_CPUNUM is normal: the scratch directory is taken then.
  const int quiet = g_initmenu.quiet;
  g_initmenu.quiet = t_initmenu::kQuiet;
  QString base = g_initmenu.keyPath(QStringLiteral("PTH_CPUNUM"));
  g_initmenu.quiet = quiet;
  if (base.isEmpty()) base = g_initmenu.keyPath(QStringLiteral("PTH_SCR"));
  // Without either the directory would be made at the file system's root,
  // shared by every CPU file of that name on the machine.
  if (base.isEmpty()) {
    showMessage(
        QStringLiteral("Error creating scratch directory for CPU file locks: "
                       "neither PTH_CPUNUM nor PTH_SCR names a directory"));
    return;
  }
  // The keys' paths end with a separator already: not doubled.
  const QString path =
      expandSystemVariables(joinPath(base, QStringLiteral("CPU_") + baseFileName(name, true)));
  lockDir = std::make_unique<r_dir>(path);
  QString refusal;
  if (findOrMakeLockDir(*lockDir, &refusal, &m_lockDirFd)) {
    read();
  } else if (!refusal.isEmpty()) {
    // Not ours to count in, nor for a reset to empty.
    showMessage(QStringLiteral("Error creating scratch directory for CPU file locks: ") + path +
                QStringLiteral(": ") + refusal);
    lockDir.reset();
  } else {
    showMessage(QStringLiteral("Error creating scratch directory for CPU file locks"));
  }
}

t_cpufile::~t_cpufile() {
  const auto closeDir = qScopeGuard([this] {
    // After the pass guard: its removal is relative to the descriptor.
    m_passGuard.reset();
    if (m_lockDirFd >= 0) ::close(m_lockDirFd);
  });
  for (t_cpuPass* pass : std::as_const(m_passScopes)) pass->m_file = nullptr;
  // The host note goes with the last lock of this process; one left
  // behind keeps it, so that the lock can be told as this host's.
  if (!m_hostNoted || !lockDir) return;
  const QString own = QString::number(g_initmenu.processId);
  const QString ownPart = QLatin1Char('.') + own + QLatin1Char('_');
  for (const QString& e : lockFileNames(lockDir.get(), m_lockDirFd)) {
    if (e.contains(ownPart)) return;
  }
  const QString note = hostNotePath(own);
  if (hostNoteNamesThisHost(m_lockDirFd, note)) removeInLockDir(m_lockDirFd, note);
}

QString t_cpufile::hostNotePath(const QString& pid) const {
  return lockDir->path() + pathSeparator() + QLatin1String(kHostNotePrefix) + pid;
}

void t_cpufile::noteHost() {
  // Once a process: a note found (this host's, or another host's process
  // of the same id, which then keeps both from being told) stays as it is.
  // Whatever stands at the name (a FIFO too) is left alone and never read
  // as this host's note.
  const QString note = hostNotePath(QString::number(g_initmenu.processId));
  localfile::t_ownFile file;
  const bool made = openInLockDir(file, m_lockDirFd, note, t_lockDirOpen::CreateNew, 0666);
  m_hostNoted = !made && errno == EEXIST;
  // Not noted while the directory takes no file: tried again at the next lock.
  if (!made) return;
  const QByteArray host = thisHost() + '\n';
  m_hostNoted = ::write(file.fd(), host.constData(), size_t(host.size())) == host.size();
}

namespace {

// The file's bytes as the input-file reader takes them locally; null when
// they cannot be read here (remotely the server has them). They only tell
// whether the file is still as parsed, at every pass: a status by name (no
// device or FIFO is opened), an open, one read when the size holds and a
// close. A wrong answer costs a parse, never a stale one; a file that grew
// since its status is read on to its end.
QByteArray localBytes(const QString& expandedName) {
  if (g_initmenu.remoteMode) return QByteArray();
  const QByteArray name = localname::bytes(expandedName);
  struct stat st {};
  if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return QByteArray();
  const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return QByteArray();
  // An empty file is known too: not null.
  QByteArray bytes("");
  qsizetype want = qsizetype(st.st_size) + 1;
  for (;;) {
    const qsizetype had = bytes.size();
    bytes.resize(had + want);
    const ssize_t n = ::read(fd, bytes.data() + had, size_t(want));
    if (n < 0) {
      if (errno == EINTR) {
        bytes.resize(had);
        continue;
      }
      ::close(fd);
      return QByteArray();
    }
    bytes.resize(had + n);
    // A regular file reads short only at its end.
    if (n < want) break;
    want = 64 * 1024;
  }
  ::close(fd);
  return bytes;
}

}  // namespace

bool t_cpufile::read() { return readRows(true); }

bool t_cpufile::readRows(bool countLocks) {
  // No lock directory, no rows: their locks would have no place.
  if (!lockDir) return false;
  // A run reads the file at every pass; the parse of an input file is most
  // of that. The bytes decide, not the time stamp: an edit within one tick
  // of the clock, or one that keeps the size, must count as well.
  const QString expanded = expandSystemVariables(name_);
  const QByteArray before = localBytes(expanded);
  if (inpFile && inpFile->name == expanded && !m_parsedBytes.isNull() && before == m_parsedBytes) {
    if (countLocks && !cpus.isEmpty()) recountLocks();
    return valid;
  }

  cpus.deleteAll();
  inpFile.reset();
  m_parsedBytes = QByteArray();
  valid = false;

  QStringList messages;
  auto file = std::make_unique<t_inpfile>(name_, -1, true);
  if (file->fileName().isEmpty()) {
    messages.append(QStringLiteral("Error creating CPU File"));
    showReadMessages(messages);
    return false;
  }
  inpFile = std::move(file);
  // Kept only when the file stood still around the parse: one written
  // meanwhile may have been parsed half old, half new.
  if (!before.isNull() && localBytes(expanded) == before) m_parsedBytes = before;

  const t_keyword* list = inpFile->findKeyword(QStringLiteral("LIST_OF_CPUS"));
  if (!list) {
    messages.append(QStringLiteral("LIST_OF_CPUS not found in ") + name_ +
                    QStringLiteral("\nThis may not be a CPU File!"));
    showReadMessages(messages);
    return false;
  }

  QList<QStringList> rows;
  QStringList fields;
  for (const QString& row : list->values) {
    splitQuoted(row, fields);
    if (!isBlankRow(fields)) rows.append(fields);
  }
  if (rows.isEmpty()) {
    messages.append(QStringLiteral("Empty list of CPUs in ") + name_);
    showReadMessages(messages);
    return false;
  }

  bool allValid = true;
  for (const QStringList& columns : std::as_const(rows)) {
    t_cpu* cpu = cpus.append(std::make_unique<t_cpu>(columns, lockDir.get(), messages));
    cpu->lockDirFd = m_lockDirFd;
    allValid = allValid && cpu->valid;
  }
  if (countLocks) recountLocks();
  valid = allValid;
  showReadMessages(messages);
  return valid;
}

void t_cpufile::recountLocks() {
  // One listing for all rows.
  const QHash<QString, int> counts = t_cpu::lockCounts(lockFileNames(lockDir.get(), m_lockDirFd));
  for (t_cpu* cpu : std::as_const(cpus)) cpu->countLocks(counts);
}

void t_cpufile::showReadMessages(const QStringList& messages) {
  if (messages == m_lastMessages) return;
  m_lastMessages = messages;
  for (const QString& m : messages) showMessage(m);
}

bool t_cpufile::findFreeCpu(const QString& jobId, const QString& request, QString& cpuName,
                            QString& command, int& timeout) {
  cpuName.clear();
  command.clear();
  timeout = 0;
  if (!lockDir) return false;
  if (m_passDepth > 0) return countForPass() && pickAndLock(jobId, request, cpuName, command, timeout);
  if (jobId.isEmpty()) {
    // Nothing is locked: no other process needs to wait for this look.
    read();
    return pickAndLock(jobId, request, cpuName, command, timeout);
  }
  // The count and the new lock must be one step for all processes, or two
  // of them may both take the last place of a CPU.
  t_cpuPickGuard pick(m_lockDirFd, pickGuardPath());
  // Another process is still picking: no CPU this time, nothing locked.
  if (!takePickGuard(pick, pickWaitMs)) return false;
  read();
  return pickAndLock(jobId, request, cpuName, command, timeout);
}

QString t_cpufile::pickGuardPath() const { return lockDir->path() + pathSeparator() + QLatin1String(kPickLock); }

bool t_cpufile::takePickGuard(t_cpuPickGuard& pick, int waitMs) {
  const QString guardPath = pickGuardPath();
  // A guard found stuck before and still the same file is not waited for
  // again at every pick.
  bool knownStuck = false;
  if (m_stuckGuard.isValid()) {
    const QFileInfo before(localname::toQt(guardPath));
    knownStuck = before.exists() && before.lastModified() == m_stuckGuard;
  }
  if (pick.take(knownStuck ? 0 : waitMs) == t_cpuPickGuard::Held) {
    const QFileInfo guard(localname::toQt(guardPath));
    if (!guard.exists() || ageMs(guard) <= kPickStaleMs ||
        t_cpuPickGuard::isHeld(m_lockDirFd, guardPath)) {
      m_stuckGuard = QDateTime();
      return false;
    }
    // Stale, yet this process may not remove it (another user's file in a
    // shared directory): it guards nothing, and waiting on it would find no
    // CPU for ever. Picked without the guard, as every other process must.
    m_stuckGuard = guard.lastModified();
  }
  // Any other failure means the directory cannot be written; the lock file
  // of the job could not be created either, so there is nothing to guard.
  return true;
}

void t_cpufile::beginPass() {
  if (m_passDepth++ > 0) return;
  m_passCounted = false;
  m_passGuardGone = false;
  m_passBlocked = false;
  m_passGuardHeld = false;
  readRows(false);
}

void t_cpufile::endPass() {
  if (m_passDepth == 0 || --m_passDepth > 0) return;
  m_passGuard.reset();
  m_passCounted = false;
  m_passGuardGone = false;
  m_passBlocked = false;
  m_passGuardHeld = false;
  m_passLockNames.clear();
}

void t_cpufile::releasePassGuard() {
  // The counts and names stay, with the pass's own locks kept in them:
  // a fan-out's next script finds its CPU full without a new listing. A
  // pass that found the guard held stays blocked.
  if (m_passDepth == 0 || !m_passGuard) return;
  m_passGuard.reset();
  m_passGuardGone = true;
}

QString t_cpufile::pickGuardHolder() const {
  // Another process's file in a directory every run may write: no link
  // is followed, and nothing but a small regular file is read.
  localfile::t_ownFile guard;
  if (!openInLockDir(guard, m_lockDirFd, pickGuardPath(), t_lockDirOpen::Read)) return QString();
  char buffer[256];
  const ssize_t n = ::read(guard.fd(), buffer, sizeof buffer);
  if (n <= 0) return QString();
  const QList<QByteArray> lines = QByteArray(buffer, int(n)).split('\n');
  bool isNumber = false;
  const qint64 pid = lines.value(0).toLongLong(&isNumber);
  QByteArray host = lines.value(1).trimmed();
  // Shown in the run log: only a host name's characters.
  for (const char c : std::as_const(host))
    if (!QChar::isLetterOrNumber(uchar(c)) && c != '.' && c != '-' && c != '_') return QString();
  if (!isNumber || host.isEmpty()) return QString();
  return QStringLiteral("process %1 on %2").arg(pid).arg(QString::fromLatin1(host));
}

t_cpuPass::t_cpuPass(t_cpufile* file) : m_file(file) {
  if (!m_file) return;
  m_file->beginPass();
  m_file->m_passScopes.append(this);
}

t_cpuPass::~t_cpuPass() {
  if (!m_file) return;
  m_file->m_passScopes.removeOne(this);
  m_file->endPass();
}

bool t_cpufile::countForPass() {
  if (m_passCounted && !m_passGuardGone) return !m_passBlocked;
  // A place is to be taken after the guard went: others may have taken it.
  m_passCounted = true;
  m_passGuardGone = false;
  m_passLockNames.clear();
  // No row, no place: neither the guard nor a listing is needed.
  m_passBlocked = cpus.isEmpty() || !lockDir;
  if (m_passBlocked) return false;
  // Held for the rest of the pass, so that every count and lock of the
  // pass is one step for all processes.
  m_passGuard = std::make_unique<t_cpuPickGuard>(m_lockDirFd, pickGuardPath());
  // Tried once: the event loop that runs the pass must not sleep on a
  // guard another process holds (one stopped while it holds it would hold
  // every run back for as long).
  if (!takePickGuard(*m_passGuard, 0)) {
    m_passGuard.reset();
    m_passBlocked = true;
    m_passGuardHeld = true;
    return false;
  }
  m_passLockNames = lockFileNames(lockDir.get(), m_lockDirFd);
  const QHash<QString, int> counts = t_cpu::lockCounts(m_passLockNames);
  for (t_cpu* cpu : std::as_const(cpus)) cpu->countLocks(counts);
  return true;
}

void t_cpufile::passLockTaken(const QString& cpuName, const QString& jobId) {
  if (m_passDepth > 0 && m_passCounted && !m_passBlocked) m_passLockNames.append(lockBaseName(cpuName, jobId));
}

void t_cpufile::passLockGone(const QString& cpuName, const QString& jobId) {
  if (m_passDepth > 0 && m_passCounted && !m_passBlocked) m_passLockNames.removeOne(lockBaseName(cpuName, jobId));
}

QString t_cpufile::takeLockFailure() {
  if (m_lockFailure.isEmpty() || m_lockFailureTaken) return QString();
  m_lockFailureTaken = true;
  return m_lockFailure;
}

bool t_cpufile::hasFreeCpu(const QString& request) {
  // Counts kept across a release can only miss places others took since:
  // full by them is full.
  if (m_passDepth > 0 && m_passGuardGone && !choose(request)) return false;
  if (m_passDepth > 0 && !countForPass()) return false;
  return choose(request) != nullptr;
}

bool t_cpufile::pickAndLock(const QString& jobId, const QString& request, QString& cpuName,
                            QString& command, int& timeout) {
  t_cpu* chosen = choose(request);
  if (!chosen) return false;
  cpuName = chosen->name;
  command = chosen->command;
  timeout = chosen->timeout;
  if (!jobId.isEmpty()) {
    if (!m_hostNoted) noteHost();
    QString error;
    bool locked = chosen->lock(jobId, &error);
    if (!locked && lockDirRemade()) {
      if (!m_hostNoted) noteHost();
      locked = chosen->lock(jobId, &error);
    }
    if (!locked) {
      // A job without its lock would not count: the limit would no longer
      // hold for this or any other process. It waits as for a full CPU.
      const QString why = QStringLiteral("Cannot create CPU lock files in ") + lockDir->path() +
                          QStringLiteral(": ") + error +
                          QStringLiteral("; no job starts until a lock can be created");
      if (why != m_lockFailure) {
        m_lockFailure = why;
        m_lockFailureTaken = false;
      }
      cpuName.clear();
      command.clear();
      timeout = 0;
      return false;
    }
    passLockTaken(chosen->name, jobId);
    m_lockFailure.clear();
  }
  return true;
}

bool t_cpufile::lockDirRemade() {
  struct stat st {};
  // Still there (perhaps under another name): it stays the one used.
  if (m_lockDirFd < 0 || (::fstat(m_lockDirFd, &st) == 0 && st.st_nlink > 0)) return false;
  QString refusal;
  int fd = -1;
  if (!judgeLockDir(localname::t_sysName::of(lockDir->path()), &refusal, &fd)) return false;
  // In place of the old one at its very number: the rows, the pass's
  // guard and any open borrow it.
  const bool moved = ::dup3(fd, m_lockDirFd, O_CLOEXEC) >= 0;
  ::close(fd);
  return moved;
}

t_cpu* t_cpufile::choose(const QString& request) const {
  t_cpu* chosen = nullptr;
  // A row without a usable template can start nothing: never chosen.
  for (t_cpu* cpu : std::as_const(cpus)) {
    if (cpu->valid && cpu->match(request) == t_cpu::kNameMatch && cpu->running < cpu->maxJobs) {
      chosen = cpu;
      break;
    }
  }
  if (!chosen) {
    const bool idle = request == QLatin1String("IDLE");
    for (t_cpu* cpu : std::as_const(cpus)) {
      const int limit = (idle && cpu->maxJobs > 0) ? 1 : cpu->maxJobs;
      if (cpu->valid && cpu->match(request) == t_cpu::kGroupMatch && cpu->running < limit) {
        chosen = cpu;
        break;
      }
    }
  }
  return chosen;
}

void t_cpufile::releaseLock(const QString& jobId, const QString& cpuName) {
  if (jobId.isEmpty() || !lockDir) return;  // no lock is ever taken without a job id
  for (t_cpu* cpu : std::as_const(cpus)) {
    if (cpu->match(cpuName) == t_cpu::kNameMatch) {
      if (cpu->unlock(jobId)) passLockGone(cpu->name, jobId);
      return;
    }
  }
  // No row of that name now (the file is being saved, or the row was
  // edited away): the job's lock would stay for ever, so it goes by name.
  const QString file = t_cpu::lockFileName(lockDir->path(), cpuName, jobId);
  if ((m_lockDirFd >= 0 || fileExists(file)) && removeInLockDir(m_lockDirFd, file))
    passLockGone(cpuName, jobId);
}

int t_cpufile::capacity(const QString& request) const {
  bool any = false;
  int sum = 0;
  // A row without a usable template is never chosen: it offers no place.
  for (const t_cpu* cpu : std::as_const(cpus)) {
    if (!cpu->valid || cpu->match(request) == t_cpu::kNoMatch) continue;
    any = true;
    sum += cpu->maxJobs;
  }
  return any ? sum : -1;
}

namespace {

// Whether a directory listing of the process control files (files and
// directories, hidden ones and "."/".." left out) would hold the name:
// looked up by name, as a run asks at every pass. Always the local disk,
// also in remote mode: the run is local.
bool pcfPresent(const QString& pcf) {
  if (pcf.isEmpty() || pcf.startsWith(QLatin1Char('.'))) return false;
  const QString dir = expandSystemVariables(g_initmenu.keyPath(QStringLiteral("PTH_PCF")));
  struct stat st {};
  const QString path = dir.isEmpty() ? pcf : dir + QLatin1Char('/') + pcf;
  if (::stat(localname::bytes(path).constData(), &st) != 0) return false;
  return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

}  // namespace

bool t_cpufile::isPcfSuspended(const QString& pcfName) const {
  if (!inpFile) return false;
  const t_keyword* rules = inpFile->findKeyword(QStringLiteral("SUSPEND_PCF"));
  if (!rules) return false;

  const QString pcf = baseFileName(expandSystemVariables(pcfName), false);
  int present = -1;  // not looked up yet
  QStringList columns;
  for (const QString& row : rules->values) {
    splitQuoted(row, columns);
    // An empty pattern would hold back every file; it is the empty row
    // of an empty table, not a rule.
    if (columns.value(0).isEmpty()) continue;
    if (!matchesNameFilter(pcf, columns.at(0))) continue;
    if (present < 0) present = pcfPresent(pcf) ? 1 : 0;
    if (present == 0) return false;
    const QString flag = columns.value(1);
    if (flag.isEmpty()) return true;
    const QFileInfo info(localname::toQt(expandSystemVariables(flag)));
    if (!info.exists()) continue;
    const QString age = columns.value(2);
    if (age.isEmpty()) return true;
    if (info.lastModified().secsTo(QDateTime::currentDateTime()) < columnNumber(age)) return true;
  }
  return false;
}

namespace {

// The process id a lock name carries: after the name of a row and its
// point, else after the first point that digits and "_" follow; 0 when
// there is none.
qint64 lockPid(const QString& lockName, const t_ownedList<t_cpu>& cpus) {
  const auto pidAt = [&lockName](qsizetype from) {
    qsizetype end = from;
    while (end < lockName.size() && lockName.at(end) >= QLatin1Char('0') &&
           lockName.at(end) <= QLatin1Char('9'))
      ++end;
    if (end == from || end >= lockName.size() || lockName.at(end) != QLatin1Char('_'))
      return qint64(0);
    return lockName.mid(from, end - from).toLongLong();
  };
  for (const t_cpu* cpu : cpus) {
    const QString head = cpu->name + QLatin1Char('.');
    if (!lockName.startsWith(head, Qt::CaseInsensitive)) continue;
    if (const qint64 pid = pidAt(head.size())) return pid;
  }
  for (qsizetype i = lockName.indexOf(QLatin1Char('.')); i >= 0;
       i = lockName.indexOf(QLatin1Char('.'), i + 1)) {
    if (const qint64 pid = pidAt(i + 1)) return pid;
  }
  return 0;
}

}  // namespace

QStringList t_cpufile::liveLocksOfThisHost() const {
  QStringList live;
  QHash<qint64, bool> liveHere;  // by process id
  for (const QString& e : lockFileNames(lockDir.get(), m_lockDirFd)) {
    const qint64 pid = lockPid(e, cpus);
    if (pid <= 0) continue;
    auto known = liveHere.find(pid);
    if (known == liveHere.end()) {
      // One of another user answers EPERM and is alive.
      const bool alive = ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
      known = liveHere.insert(
          pid, alive && hostNoteNamesThisHost(m_lockDirFd, hostNotePath(QString::number(pid))));
    }
    if (known.value()) live.append(e);
  }
  live.sort();
  return live;
}

bool t_cpufile::reset(QString& message) {
  if (!lockDir) {
    message = QStringLiteral("CPU File ") + name() +
              QStringLiteral(" has not been reset; it has no lock directory");
    return false;
  }
  // Asked before the host notes go with the locks.
  const QStringList live = liveLocksOfThisHost();
  const QStringList left = removeAllLocks();
  if (!left.isEmpty()) {
    // Not reset: the locks that stay keep their places taken.
    message = QStringLiteral("CPU File ") + name() + QStringLiteral(" has not been reset; cannot remove in ") +
              lockDir->path() + QStringLiteral(":\n") + left.join(QLatin1Char('\n'));
    return false;
  }
  message = QStringLiteral("CPU File ") + name() + QStringLiteral(" has been reset");
  // Their runs go on and now start jobs beyond the CPUs' limits: said, so
  // that a reset while a run lives is not taken for a harmless one.
  if (!live.isEmpty())
    message += QStringLiteral("; removed in ") + lockDir->path() +
               QStringLiteral(" the locks of processes still running on this host:\n") +
               live.join(QLatin1Char('\n'));
  return true;
}

QStringList t_cpufile::removeAllLocks() {
  if (!lockDir) return QStringList();
  const QString dir = lockDir->path();
  // Hidden files as well: a pick guard left behind must go with the locks;
  // and whatever else stands at a name of ours (a FIFO, a socket).
  const QStringList entries = lockDir->entryList(QDir::Files | QDir::Hidden | QDir::System);
  QStringList left;
  for (const QString& e : entries) {
    const QString file = joinPath(dir, e);
    if (!removeFile(file) && fileExists(file)) left.append(e);
  }
  const QHash<QString, int> counts = t_cpu::lockCounts(lockFileNames(lockDir.get(), m_lockDirFd));
  for (t_cpu* cpu : std::as_const(cpus)) cpu->countLocks(counts);
  return left;
}

void t_cpufile::addStatistics(const t_scriptFigures& script, const QString& label) {
  const QString job = script.pid + QLatin1Char('_') + script.subPid;
  const QString session = label.size() >= 7 ? label.mid(2) : label;
  t_cpuStatistics& st = cpuStatistics[script.cpuName];
  ++st.jobs;
  st.sumCpu += script.cpu;
  st.sumQueue += script.queue;
  if (st.maxQueueSession.isEmpty()) {
    st.maxCpu = script.cpu;
    st.minCpu = script.cpu;
    st.maxQueue = script.queue;
    st.maxQueueSession = session;
    st.maxQueueJob = job;
    return;
  }
  st.maxCpu = qMax(st.maxCpu, script.cpu);
  st.minCpu = qMin(st.minCpu, script.cpu);
  if (script.queue > st.maxQueue) {
    st.maxQueue = script.queue;
    st.maxQueueSession = session;
    st.maxQueueJob = job;
  }
}

QStringList t_cpufile::takeDeadLockNotes(const QString& request) {
  QStringList notes;
  // Asked at every pass that finds no CPU: no listing once every CPU of
  // the request has been looked at.
  QList<const t_cpu*> candidates;
  for (const t_cpu* cpu : std::as_const(cpus)) {
    if (cpu->valid && cpu->match(request) != t_cpu::kNoMatch && !m_deadLocksNoted.contains(cpu->name)) candidates.append(cpu);
  }
  if (candidates.isEmpty()) return notes;
  // Within a pass its own listing serves, with the pass's locks.
  const QStringList entries = m_passDepth > 0 && m_passCounted && !m_passBlocked
                                  ? m_passLockNames
                                  : lockFileNames(lockDir.get(), m_lockDirFd);
  const qint64 self = g_initmenu.processId;
  QHash<qint64, bool> ownHostOf;
  for (const t_cpu* cpu : std::as_const(candidates)) {
    // A CPU noted above may stand in the list twice (two rows of one name).
    if (m_deadLocksNoted.contains(cpu->name)) continue;
    int locks = 0;
    bool allDead = true;
    for (const QString& e : entries) {
      const QString head = cpu->name + QLatin1Char('.');
      if (!e.startsWith(head, Qt::CaseInsensitive)) continue;
      const qsizetype end = e.indexOf(QLatin1Char('_'), head.size());
      bool isNumber = false;
      const qint64 pid = end > head.size() ? e.mid(head.size(), end - head.size()).toLongLong(&isNumber) : 0;
      if (!isNumber) continue;  // another CPU's whose name goes on after a point
      ++locks;
      // This process lives: the CPU's locks are not all dead.
      if (pid == self) {
        allDead = false;
        break;
      }
      auto known = ownHostOf.find(pid);
      if (known == ownHostOf.end())
        known = ownHostOf.insert(
            pid, hostNoteNamesThisHost(m_lockDirFd, hostNotePath(QString::number(pid))));
      const bool ownHost = known.value();
      // Only a process that surely is gone counts; one of another user
      // answers EPERM and is alive.
      const bool gone = pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
      if (!ownHost || !gone) allDead = false;
    }
    if (locks == 0 || !allDead) continue;
    m_deadLocksNoted.append(cpu->name);
    notes.append(QStringLiteral("CPU ") + cpu->name + QStringLiteral(": its %1 lock(s) in ").arg(locks) +
                 lockDir->path() +
                 QStringLiteral(" belong to processes of this host that no longer exist; "
                                "reset the CPU file (RESETCPU) when no run uses it"));
  }
  return notes;
}

QString t_cpufile::statistics() const {
  const QString rule = QString(77, QLatin1Char('-')) + QLatin1Char('\n');
  QString text = QStringLiteral("\n\nCPU-related VXM statistics:\n===========================\n");
  text += name_ + QLatin1Char('\n');
  text += rule;
  text += QStringLiteral("                            CPU time in sec     Queuing time                 \n");
  text += QStringLiteral("CPU name  # of jobs    Total  Mean   Max   Min  Total   Max  Session  PID_SUB\n");
  text += rule;
  for (auto it = cpuStatistics.constBegin(); it != cpuStatistics.constEnd(); ++it) {
    const t_cpuStatistics& st = it.value();
    const double mean = st.jobs > 0 ? st.sumCpu / st.jobs : 0.0;
    text += it.key().leftJustified(8) +
            QString::asprintf("  %9d  %7d %5d %5d %5d  %5d %5d   ", st.jobs, wholeSeconds(st.sumCpu),
                              wholeSeconds(mean), wholeSeconds(st.maxCpu), wholeSeconds(st.minCpu),
                              wholeSeconds(st.sumQueue), wholeSeconds(st.maxQueue)) +
            st.maxQueueSession + QStringLiteral("  ") + st.maxQueueJob + QLatin1Char('\n');
  }
  text += rule;
  return text;
}
