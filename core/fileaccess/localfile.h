#ifndef MENU_CORE_FILEACCESS_LOCALFILE_H
#define MENU_CORE_FILEACCESS_LOCALFILE_H

// Whole-file reads and writes of regular files on the local disk, for
// r_file: every system call checked, what is not a regular file refused, and
// a write that fails leaves the old file as it was. No remote files, no
// buffering, no text handling: the caller holds the bytes.

#include <QByteArray>
#include <QString>

#include "core/fileaccess/localname.h"

#include <optional>

#include <sys/types.h>

struct t_localResult {
  bool ok = true;
  int error = 0;  // errno of the failure; 0 when it is not a system error
  QString text;   // the system's error text, or our own for a refusal
};

namespace localfile {

// How a name that ends in a symbolic link is taken. A name the user gave
// goes wherever its link points (a link to a shared file is a normal
// set-up). A name the program made up beside another file (a counter, a
// lock), in a directory others may write, must not let another user's
// link redirect the write: only a link of the user's own or of the
// directory's owner is followed, as the kernel's protected-symlinks rule
// does in sticky directories; another one is refused (error ELOOP). Such a
// name is opened as t_ownFile (ownfile.h) opens it.
enum class t_links { Followed, OwnOnly };

// The whole file; refuses (without blocking) a FIFO, a device or a directory.
// *mode (where asked) gets the mode of the file read, from its descriptor.
t_localResult read(const QString& path, QByteArray* content, t_links links = t_links::Followed,
                   mode_t* mode = nullptr);

// Replaces the file's content with the bytes: a new name or a plain file of
// ours, alone in a directory we may write, is replaced atomically through a
// temporary file beside it (".NAME.menu-tmp-HOST-PID-RANDOM"; those of dead
// writers of this host are removed first), which takes the old file's mode,
// group and extended attributes (ACLs). A file with more links, of another
// owner, in a directory we may not write, a mount point, or one whose group
// or attributes the new file cannot take is written in place, one writer at
// a time, so links, owner and the file itself stay; its old content is kept
// meanwhile in a backup file ".NAME.menu-bak-HOST-PID-RANDOM" beside it (or,
// when its directory may not be written, in a directory of the user's,
// named after the whole path), readable by no one who may not read the
// file, removed once the new content is whole. Only a regular file or a new
// name is written; a new name gets `newFileMode` where one is given (else
// what the umask leaves of 0666), before it has its name.
t_localResult replace(const QString& path, const QByteArray& content,
                      t_links links = t_links::Followed,
                      std::optional<mode_t> newFileMode = std::nullopt);

// How long a write in place waits for another one of the same file to end
// before it gives up with a message; the tests shorten it.
inline int inPlaceWaitMs = 30 * 1000;

// Appends the bytes (creates the file when it is missing); a write that did
// not get through is taken back when nobody appended meanwhile.
t_localResult append(const QString& path, const QByteArray& content,
                     t_links links = t_links::Followed);

// Makes a file of that name of ours with the bytes, only where nothing is
// (EEXIST else): one that is made but cannot be written whole is removed
// again, so that nobody takes a half-made file for a whole one.
t_localResult createOwn(const QString& path, const QByteArray& content, mode_t mode = 0666);

// The file a made-up name stands for: the name, or where the links of the
// user's own or of the directory's owner lead from it; refused at another
// link. Its last part is no link, or nothing is there. Only a name to show
// or to pass on: what is opened by it is looked at again (t_ownFile).
t_localResult resolveOwnName(QByteArray* name);

// Whether the name leads to anything (through links, as stat follows them).
bool exists(const QString& path, t_links links = t_links::Followed);

// Whether a file of that name could be created: its directory exists and
// we may write into it.
bool canCreateIn(const QString& path);

// A file kept open for appending entries, for a log written many times in a
// run: one status and one write per entry instead of an open and a close.
// Not for whole-file writes; the caller keeps what did not get through.
class t_appendFile {
 public:
  // A log under a name the program made up takes t_links::OwnOnly.
  explicit t_appendFile(const QString& path, t_links links = t_links::Followed);
  ~t_appendFile();
  t_appendFile(const t_appendFile&) = delete;
  t_appendFile& operator=(const t_appendFile&) = delete;

  // As append: the name is looked at first, and a file removed or put in
  // its place meanwhile is opened again by its name.
  t_localResult append(const QByteArray& content);

 private:
  localname::t_sysName m_name;
  t_links m_links;
  int m_fd = -1;
  unsigned long long m_device = 0;
  unsigned long long m_inode = 0;
};

}  // namespace localfile

#endif
