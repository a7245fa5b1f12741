#ifndef MENU_TOOLS_TVXSERVER_FILESERVER_H
#define MENU_TOOLS_TVXSERVER_FILESERVER_H

// Listens on the loopback address and gives every client its own
// connection object. The requests themselves are the connections' business.

#include <QObject>
#include <QString>
#include <QTcpServer>

#include "tools/tvxserver/options.h"

class t_fileServer : public QObject {
  Q_OBJECT
 public:
  explicit t_fileServer(const t_serverOptions& options, QObject* parent = nullptr);
  ~t_fileServer() override;

  bool listen(QString* error);
  quint16 port() const { return m_tcp.serverPort(); }

 private:
  void slotNewConnection();

  t_serverOptions m_options;
  QTcpServer m_tcp;
};

#endif
