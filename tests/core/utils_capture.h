#ifndef MENU_TESTS_CORE_UTILS_CAPTURE_H
#define MENU_TESTS_CORE_UTILS_CAPTURE_H

// Collects the warning lines of Qt's message output while it lives, from
// any thread, and passes every message on. It does not filter Qt's own.

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class t_warningCapture {
 public:
  t_warningCapture() {
    s_self = this;
    m_previous = qInstallMessageHandler(&t_warningCapture::handler);
  }
  ~t_warningCapture() {
    qInstallMessageHandler(m_previous);
    s_self = nullptr;
  }
  t_warningCapture(const t_warningCapture&) = delete;
  t_warningCapture& operator=(const t_warningCapture&) = delete;

  QStringList lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
  }
  int count(const QString& text) const { return int(lines().count(text)); }

 private:
  static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (t_warningCapture* self = s_self) {
      if (type == QtWarningMsg) {
        QMutexLocker lock(&self->m_mutex);
        self->m_lines.append(msg);
      }
      if (self->m_previous) self->m_previous(type, context, msg);
    }
  }

  inline static t_warningCapture* s_self = nullptr;
  QtMessageHandler m_previous = nullptr;
  mutable QMutex m_mutex;
  QStringList m_lines;
};

#endif
