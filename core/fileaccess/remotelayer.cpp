// The one place the core keeps the remote file layer that a program
// installed (core/fileaccess/remotelayer.h); the layer itself is
// core/fileaccess/tvxlayer.cpp.

#include "core/fileaccess/remotelayer.h"

namespace {

// Constant-initialized: empty until the program's main installs a layer.
t_remoteLayer g_layer;
bool g_installed = false;

t_remoteReply request(t_remoteCall::Kind kind, const QString& path,
                      const QString& query = QString(), const QByteArray& data = QByteArray()) {
  if (!g_installed || !g_layer.request) return t_remoteReply();
  t_remoteCall call;
  call.kind = kind;
  call.path = path;
  call.query = query;
  call.data = data;
  return g_layer.request(call);
}

}  // namespace

void installRemoteLayer(const t_remoteLayer& layer) {
  g_layer = layer;
  g_installed = true;
}

const t_remoteLayer* remoteLayer() { return g_installed ? &g_layer : nullptr; }

namespace remoteaccess {

t_remoteReply list(const QString& path, const QString& query) {
  return request(t_remoteCall::List, path, query);
}

t_remoteReply remove(const QString& path) { return request(t_remoteCall::Remove, path); }

t_remoteReply get(const QString& path) { return request(t_remoteCall::Get, path); }

t_remoteReply put(const QString& path, const QByteArray& data) {
  return request(t_remoteCall::Put, path, QString(), data);
}

}  // namespace remoteaccess
