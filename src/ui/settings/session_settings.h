#pragma once
// The devices where the account is signed in: this one marked, any other
// signed out with one press. The list loads again after a revoke and
// whenever the service says the account's sessions changed.
#include <QPointer>

#include "ui/settings/settings_panel.h"

namespace kivora {

class AsyncContentBase;

// "medium date · time of day" of an ISO 8601 time in local time, 24-hour
// when the system's clock is; "" for a text that is no date and time.
QString sessionTime(const Json& value, const QString& language, bool twentyFourHours);

// One entry of the list: the tile from 520 px on, stacked below.
class SessionEntry : public QWidget {
  Q_OBJECT
 public:
  SessionEntry(QWidget* icon, QWidget* texts, QWidget* action, QWidget* parent);
  bool stacked() const { return stacked_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void place(bool stacked);
  QWidget* icon_;
  QWidget* texts_;
  QWidget* action_;
  bool stacked_ = true;
};

class SessionSettings : public SettingsPanel {
  Q_OBJECT
 public:
  explicit SessionSettings(SettingsPanelDeps deps, QWidget* parent = nullptr);
  AsyncContentBase* content() const { return async_; }
  int reloads() const { return reload_; }
  QCoro::Task<void> revoke(QString id);

 protected:
  void build(QWidget* content, QVBoxLayout* column) override;

 private:
  QWidget* entries(QWidget* context, const Json& list);
  int reload_ = 0;
  qint64 revision_ = 0;
  AsyncContentBase* async_ = nullptr;
};

}  // namespace kivora
