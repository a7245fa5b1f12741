#ifndef MENU_TOOLS_TVXSERVER_OPTIONS_H
#define MENU_TOOLS_TVXSERVER_OPTIONS_H

// What the command line chose: the root, the port and the ways the server
// misbehaves for tests. Plain data; parsing lives in main.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct t_serverOptions {
  QString root;                      // absolute; relative names and commands start here
  quint16 port = 0;                  // 0: any free port
  bool greet = true;                 // false: never send the greeting
  QByteArray greeting = QByteArrayLiteral("CONNECTION ACCEPTED");
  int greetingDelayMs = 0;           // pause before the greeting
  int replyDelayMs = 0;              // pause before each reply
  int chunkBytes = 0;                // > 0: frames go out in pieces of at most this size
  int chunkPauseMs = 50;             // pause between two pieces
  QByteArray closeBeforeReply;       // request word (or "ANY"): close instead of answering
  QByteArray closeInsideReply;       // request word (or "ANY"): close after half the reply
  qint64 floodBytes = 0;             // > 0: every file get answers this many "x"
  bool emptyGet = false;             // every file get answers nothing, as if unreadable
  qint64 maxFrameBytes = 256ll * 1024 * 1024;  // largest request text accepted
  bool verbose = false;              // log every request on standard error
  bool watchStdin = true;            // end when standard input reaches its end
};

#endif
