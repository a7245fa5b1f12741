#include "core/fileaccess/lockfile.h"

#include <QSet>

#include <cerrno>

#include "core/fileaccess/localfile.h"
#include "core/fileaccess/r_file.h"
#include "core/initmenu.h"
#include "core/message.h"
#include "core/utils.h"

namespace {

QString lockName(const QString& name) { return name + QStringLiteral("_lk"); }

// Lock files are our own names beside the file, so a link another user put
// in their place leads nowhere (see r_file::setOwnName).
class t_lock : public r_file {
 public:
  explicit t_lock(const QString& name) : r_file(name) { setOwnName(true); }
};

// First integer of the lock file: the owner; 0 when it cannot be read
// (*missing tells a lock that is not there from one that cannot be read).
int lockOwner(t_lock& lock, bool* missing = nullptr) {
  int owner = 0;
  if (lock.open(QIODevice::ReadOnly)) lock >> owner;
  if (missing) *missing = lock.failure().error == ENOENT;
  lock.close();
  return owner;
}

QByteArray ownId() { return QByteArray::number(g_initmenu.processId) + '\n'; }

// Removes a lock of ours; a removal that fails is tried once more, as the
// lock would hold every later run off.
bool removeOwnLock(t_lock& lock) { return lock.remove() || lock.remove(); }

// What one try at a lock on the local disk came to. The lock is made only
// where nothing is, so whoever makes it holds it; one that cannot be made
// whole is removed again.
enum class t_try { Taken, Held, Failed };

t_try tryLocal(const QString& lockPath, t_localResult* why) {
  *why = localfile::createOwn(lockPath, ownId());
  if (why->ok) return t_try::Taken;
  return why->error == EEXIST ? t_try::Held : t_try::Failed;
}

// As on the remote server, which can neither make a file only where
// nothing is nor append: written, then read back.
t_try tryRemote(const QString& lockPath, bool report) {
  t_lock lock(lockPath);
  if (lock.exists()) return t_try::Held;
  t_lock writer(lockPath);
  writer.open(QIODevice::WriteOnly | QIODevice::Append);
  writer << QString::fromLatin1(ownId());
  writer.setReportFailures(report);
  if (!writer.close()) {
    // An empty lock file would hold every later run off for its whole
    // wait, though nobody owns it.
    if (lock.exists() && lock.size() == 0) lock.remove();
    return t_try::Failed;
  }
  t_lock reader(lockPath);
  return lockOwner(reader) == g_initmenu.processId ? t_try::Taken : t_try::Held;
}

}  // namespace

bool lockFile(const QString& name, int tries, double seconds) {
  t_lock lock(lockName(name));
  bool writeReported = false;
  for (int i = 0; i < tries; ++i) {
    t_localResult why;
    const t_try result = g_initmenu.remoteMode ? tryRemote(lock.name(), !writeReported)
                                               : tryLocal(lock.name(), &why);
    if (result == t_try::Taken) {
      g_lockFiles.append(lock.absFilePath());
      return true;
    }
    if (result == t_try::Failed) {
      // One message for a directory we cannot write into, not one per try.
      if (!writeReported && !g_initmenu.remoteMode) {
        QString text = QStringLiteral("Cannot write into file ") + lock.name();
        if (!why.text.isEmpty()) text += QStringLiteral(": ") + why.text;
        showMessage(text);
      }
      writeReported = true;
      // Waiting does not make a directory appear or become writable, nor
      // a link of another user or a file that is no regular one go away.
      if (!g_initmenu.remoteMode && (why.error == ELOOP || why.error == EISDIR || why.error == 0 ||
                                     !localfile::canCreateIn(lock.name())))
        break;
    }
    sleepSeconds(seconds);
  }
  showMessage(QStringLiteral("lockFile: file\n") + name + QStringLiteral("\ncannot be locked"));
  return false;
}

bool unlockFile(const QString& name) {
  t_lock lock(lockName(name));
  if (g_initmenu.remoteMode) {
    if (lock.exists()) {
      t_lock reader(lock.name());
      if (lockOwner(reader) != g_initmenu.processId || !lock.remove()) {
        showMessage(QStringLiteral("lockFile: cannot unlock file\n") + name);
        return false;
      }
    }
    g_lockFiles.removeOne(lock.absFilePath());
    return true;
  }
  const bool taken = g_lockFiles.contains(lock.absFilePath());
  t_lock reader(lock.name());
  bool missing = false;
  const int owner = lockOwner(reader, &missing);
  if (!missing) {
    // A lock taken here whose id cannot be read back is ours all the
    // same: left, it would hold every later run off.
    const bool ours = owner == g_initmenu.processId || (taken && owner == 0);
    if (!ours || !removeOwnLock(lock)) {
      showMessage(QStringLiteral("lockFile: cannot unlock file\n") + name);
      return false;
    }
  }
  g_lockFiles.removeOne(lock.absFilePath());
  return true;
}

bool holdsLock(const QString& name) {
  return g_lockFiles.contains(t_lock(lockName(name)).absFilePath());
}
