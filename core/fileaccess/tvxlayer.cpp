// The remote file layer of the core (core/fileaccess/remotelayer.h): the
// requests of r_file and r_dir, the server's environment and the end of the
// session, on the one connection to the remote file server that the whole
// process shares (t_initmenu::urlOperator), installed by
// installRemoteAccess() (core/fileaccess/tvxlayer.h).

#include "core/fileaccess/tvxlayer.h"

#include <QCoreApplication>
#include <QThread>

#include "core/fileaccess/remotelayer.h"
#include "core/fileaccess/tvx.h"
#include "core/initmenu.h"

tvx* t_initmenu::remoteConnection() {
  // The socket lives on the main thread and needs its event loop.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return nullptr;
  if (!urlOperator) urlOperator = new tvx(remoteHost, remotePort, app);
  return urlOperator;
}

namespace {

t_remoteReply request(const t_remoteCall& call) {
  return remoteRequest([&call](tvx& s) {
    switch (call.kind) {
      case t_remoteCall::Remove:
        return s.remove(call.path);
      case t_remoteCall::Get:
        return s.get(call.path);
      case t_remoteCall::Put:
        return s.put(call.path, call.data);
      case t_remoteCall::List:
        break;
    }
    return s.listChildren(call.path, call.query);
  });
}

void requestEnvironment(const QString& names) {
  tvx* server = g_initmenu.remoteConnection();
  if (!server) return;
  QObject::connect(server, &tvx::data, &g_initmenu, &t_initmenu::slotData, Qt::UniqueConnection);
  const std::unique_ptr<t_tvxOperation> operation =
      server->get(QStringLiteral("?ENVIRONMENT ") + names);
  g_initmenu.environmentOperation = operation.get();
  waitForOperation(operation.get());
  g_initmenu.environmentOperation = nullptr;
}

void endSession() { delete g_initmenu.urlOperator.data(); }

}  // namespace

void installRemoteAccess() {
  t_remoteLayer layer;
  layer.request = &request;
  layer.requestEnvironment = &requestEnvironment;
  layer.endSession = &endSession;
  installRemoteLayer(layer);
}
