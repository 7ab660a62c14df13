#pragma once
// The outside accounts a user links to the profile: each provider's state,
// linking in the browser, opening the linked account, showing it on the
// profile and unlinking. The user's record is read again after every change
// and whenever the application comes back to the foreground, so a link
// finished in the browser shows up here.
#include <QPointer>
#include <QWidget>
#include <optional>

#include "ui/settings/settings_panel.h"

namespace kivora {

class AsyncContentBase;

// A provider's small square mark: a lettered tile of its brand colour for
// the nine known brands, the link icon for the others; named by the
// provider's display name.
class ConnectionMark : public QWidget {
  Q_OBJECT
 public:
  ConnectionMark(QString provider, int size, QWidget* parent = nullptr);
  bool branded() const;
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString provider_;
  int size_;
};

class ConnectionSettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit ConnectionSettings(SettingsPanelDeps deps, QWidget* parent = nullptr);
  AsyncContentBase* content() const { return async_; }
  int reloads() const { return reload_; }
  const std::optional<QString>& pending() const { return pending_; }
  bool refreshing() const { return refreshing_; }

  // The actions as their buttons run them.
  QCoro::Task<void> refresh();
  QCoro::Task<void> connectProvider(QString key);
  QCoro::Task<void> setVisible(QString key, bool visible);
  QCoro::Task<void> disconnectProvider(QString key);

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  QWidget* providers(QWidget* context, const Json& list);
  void run(std::function<QCoro::Task<void>()> action);
  int reload_ = 0;
  QString loadedFor_;
  bool refreshing_ = false;
  std::optional<QString> pending_;
  AsyncContentBase* async_ = nullptr;
};

}  // namespace kivora
