#ifndef MENU_CORE_FILEACCESS_OWNFILE_H
#define MENU_CORE_FILEACCESS_OWNFILE_H

// A file under a name the program made up (a counter, a lock, a backup, a
// report, a run log, a scratch copy), in a directory others may write,
// opened so that what is judged is what is then read or written: relative
// to its directory, without blocking, and judged by the status of the very
// descriptor it hands out. A symbolic link at the name is followed only
// where the kernel's protected-symlinks rule would follow it (its owner is
// the user or the directory's owner), judged on the link that was opened,
// never on a second look at the name; another one is refused (ELOOP). Not
// for names the user gave: those go wherever their links point.

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

#include "core/fileaccess/localfile.h"
#include "core/fileaccess/localname.h"

namespace localfile {

class t_ownFile {
 public:
  t_ownFile() = default;
  ~t_ownFile();
  t_ownFile(const t_ownFile&) = delete;
  t_ownFile& operator=(const t_ownFile&) = delete;

  // Opens the name with open(2)'s flags. O_PATH alone asks for the status
  // of what is there (a link of ours followed), whatever kind it is; any
  // other access takes a regular file only. O_CREAT makes a missing name
  // (O_EXCL: only a missing one). O_NOFOLLOW follows no link at all, as
  // open(2) takes it: O_PATH then gives the link itself, other access is
  // refused (ELOOP), and with O_CREAT|O_EXCL anything at the name is
  // EEXIST. On a refusal or failure the directory and the name reached so
  // far stay known (a missing name can be made).
  t_localResult open(const localname::t_sysName& path, int flags, mode_t mode = 0666);
  // The same for a leaf (no '/') of a directory held open by the caller:
  // no name of the directory is looked up again. dirFd stays the caller's
  // (neither duplicated nor closed here) and must outlive this object;
  // dirPath is its name, for path() only. A link followed out of it gives
  // a directory of this object's own, closed with it.
  t_localResult openAt(int dirFd, const QByteArray& dirPath, const QByteArray& leaf, int flags,
                       mode_t mode = 0666);

  int fd() const { return m_fd; }
  // The directory of the name reached (after the links followed), open;
  // the caller's own where openAt was given it and no link led elsewhere.
  int directory() const { return m_dir; }
  const QByteArray& leaf() const { return m_leaf; }
  // Its whole name, for messages and for files made beside it.
  QByteArray path() const;
  // The status of fd(), as it was opened.
  const struct stat& status() const { return m_status; }
  // Whether open() made the file, and whether it followed a link to it.
  bool created() const { return m_created; }
  bool followedLink() const { return m_followed; }
  // A name by which the system reaches the open file itself, whatever
  // happens to its name meanwhile (for calls that take no descriptor).
  QByteArray procPath() const;
  // The descriptor is the caller's to close from now on.
  int release();
  // Removes the name reached from its directory.
  bool unlink() const;
  // The same, only while the name still stands for what was opened (its
  // status without following a link names the same file).
  bool unlinkIfSame() const;

 private:
  void closeAll();
  t_localResult openLeaf(int flags, mode_t mode);
  // A directory of our own in its place, the one held before let go.
  void takeDir(int dir);

  int m_dir = -1;
  bool m_ownsDir = false;  // m_dir is ours to close (not the caller's)
  int m_fd = -1;
  QByteArray m_dirPath;
  QByteArray m_leaf;
  struct stat m_status {};
  bool m_created = false;
  bool m_followed = false;
};

}  // namespace localfile

#endif
