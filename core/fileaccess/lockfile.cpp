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

// First integer of the lock file: the owner; 0 when it cannot be read.
int lockOwner(t_lock& lock) {
  int owner = 0;
  if (lock.open(QIODevice::ReadOnly)) lock >> owner;
  lock.close();
  return owner;
}

}  // namespace

bool lockFile(const QString& name, int tries, double seconds) {
  t_lock lock(lockName(name));
  bool writeReported = false;
  for (int i = 0; i < tries; ++i) {
    if (!lock.exists()) {
      t_lock writer(lock.name());
      writer.open(QIODevice::WriteOnly | QIODevice::Append);
      writer << QString::asprintf("%d\n", g_initmenu.processId);
      // One message for a directory we cannot write into, not one per try.
      writer.setReportFailures(!writeReported);
      if (!writer.close()) {
        writeReported = true;
        // An empty lock file would hold every later run off for its whole
        // wait, though nobody owns it.
        if (lock.exists() && lock.size() == 0) lock.remove();
        // Waiting does not make a directory appear or become writable, nor
        // a link of another user go away.
        if (!g_initmenu.remoteMode &&
            (writer.failure().error == ELOOP || !localfile::canCreateIn(lock.name())))
          break;
        sleepSeconds(seconds);
        continue;
      }
      t_lock reader(lock.name());
      if (lockOwner(reader) == g_initmenu.processId) {
        g_lockFiles.append(lock.absFilePath());
        return true;
      }
    }
    sleepSeconds(seconds);
  }
  showMessage(QStringLiteral("lockFile: file\n") + name + QStringLiteral("\ncannot be locked"));
  return false;
}

bool unlockFile(const QString& name) {
  t_lock lock(lockName(name));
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

bool holdsLock(const QString& name) {
  return g_lockFiles.contains(t_lock(lockName(name)).absFilePath());
}
