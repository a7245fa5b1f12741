/*
 * Accepts TCP clients on the loopback address and gives each socket, with the shared options, to a
 * new connection object owned by this server. The destructor stops accepting and deletes those
 * connections while the options member still exists.
 */
#include "tools/tvxserver/fileserver.h"

#include <QHostAddress>
#include <QTcpSocket>

#include "tools/tvxserver/connection.h"

t_fileServer::t_fileServer(const t_serverOptions& options, QObject* parent)
    : QObject(parent), m_options(options) {
  connect(&m_tcp, &QTcpServer::newConnection, this, &t_fileServer::slotNewConnection);
}

// The connections are children: they go (and stop their commands) before
// the options they refer to.
t_fileServer::~t_fileServer() {
  m_tcp.close();
  const QList<t_connection*> connections = findChildren<t_connection*>(Qt::FindDirectChildrenOnly);
  qDeleteAll(connections);
}

bool t_fileServer::listen(QString* error) {
  if (m_tcp.listen(QHostAddress::LocalHost, m_options.port)) return true;
  *error = m_tcp.errorString();
  return false;
}

void t_fileServer::slotNewConnection() {
  // Drains every pending socket, since one signal may stand for several.
  while (QTcpSocket* socket = m_tcp.nextPendingConnection())
    new t_connection(socket, m_options, this);
}
