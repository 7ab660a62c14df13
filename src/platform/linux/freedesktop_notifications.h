#pragma once
// Toasts through the desktop's notification server on the session bus
// (org.freedesktop.Notifications). Its signals are taken only from the
// process that owns the server's name: any other process on the bus can send
// a signal that looks like a button press, and must not press ours.
#include <QDBusConnection>
#include <QStringList>

#include "platform/toast_service.h"

class QDBusServiceWatcher;

namespace kivora {

class FreedesktopNotifications final : public ToastService {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";
  // A server that has not answered "GetCapabilities" by then is not there.
  static constexpr int kStartLimitMs = 2000;

  // `bus`: the session bus unless a test gives its own.
  explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~FreedesktopNotifications() override;

  QCoro::Task<void> start() override;
  QStringList capabilities() const override { return capabilities_; }
  QCoro::Task<quint32> show(ToastRequest toast) override;
  void close(quint32 id) override;
  void shutdown() override;

  // Escapes the three characters that make text markup on a server that
  // reads the body as markup.
  static QString escapeMarkup(const QString& text);

 private slots:
  void onActionInvoked(uint id, const QString& key);
  void onReplied(uint id, const QString& text);
  void onClosed(uint id, uint reason);

 private:
  void listen();
  void stopListening();

  QDBusConnection bus_;
  QStringList capabilities_;
  QDBusServiceWatcher* watcher_ = nullptr;
  bool listening_ = false;
};

}  // namespace kivora
