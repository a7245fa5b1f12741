#ifndef MENU_CORE_FILEACCESS_REMOTELAYER_H
#define MENU_CORE_FILEACCESS_REMOTELAYER_H

// What the core asks of the remote file layer (menu_remote: the client of
// the remote file server, core/fileaccess/tvx.h) in a program that links
// it: one request at a time on the process's shared connection, the
// server's environment, the end of the session. It is not the client
// itself: the core stands on Qt Core alone, so that the programs that never
// talk to a server load no network library. Without a layer installed no
// request is sent and every reply is one that did not come.

#include <QList>
#include <QMetaType>
#include <QString>

// One entry of a remote listing, as its line gave it.
// Plain data: it knows nothing of the entry beyond that line.
struct t_urlInfo {
  QString name;
  int permissions = 0;  // the number of the listing line, kept as it came
  bool isDir = false;
  bool isFile = true;
};
Q_DECLARE_METATYPE(t_urlInfo)

// The outcome of one request on the shared connection, read as requesters do.
// A value of its own for every call: nothing of an earlier call answers it.
struct t_remoteReply {
  bool done = false;         // a reply arrived
  QByteArray text;           // the reply
  QList<t_urlInfo> entries;  // the entries of a listing
  qint64 result = 0;         // replyResult of the reply; 0 unless done
};

// One request as r_file and r_dir make them. Paths travel as they are
// given; a listing of a path that begins with "RUN " or "COPY " is that
// command.
struct t_remoteCall {
  enum Kind { List, Remove, Get, Put };
  Kind kind = List;
  QString path;
  QString query;    // a listing's: "exist", "size" or none
  QByteArray data;  // what a put writes
};

struct t_remoteLayer {
  // Runs the call on the shared connection to its end (Main thread only).
  t_remoteReply (*request)(const t_remoteCall& call) = nullptr;
  // Asks the server for the values of the names (separated by blanks) and
  // waits for them; they arrive through t_initmenu::slotData.
  void (*requestEnvironment)(const QString& names) = nullptr;
  // Ends the session with the server ("QUIT"), if there is one.
  void (*endSession)() = nullptr;
};

void installRemoteLayer(const t_remoteLayer& layer);
// Null while no remote layer is installed.
const t_remoteLayer* remoteLayer();

// The requests of the file access, through the installed layer.
namespace remoteaccess {
t_remoteReply list(const QString& path, const QString& query = QString());
t_remoteReply remove(const QString& path);
t_remoteReply get(const QString& path);
t_remoteReply put(const QString& path, const QByteArray& data);
}  // namespace remoteaccess

#endif
