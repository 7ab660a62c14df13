#pragma once
// The home feed of one signed-in user of the application state: its loads
// (one request per language in flight; only the newest load may change the
// session, and only for the user it was made for), the hero's item events
// (an impression once per item and session, a click every time, nothing for
// items made on this device), and the device-wide hide and data-saver
// choices.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/shared_task.h"
#include "model/home/home_feed.h"

namespace kivora {

class KivoraState;

class HomeFeedSession : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kHiddenUntilKey = "home.hero.hiddenUntil";
  static constexpr const char* kDataSaverKey = "home.dataSaver";

  HomeFeedSession(KivoraState& app, std::optional<QString> userId, QObject* parent = nullptr);

  const std::optional<QString>& userId() const { return userId_; }
  const std::optional<HomeFeed>& feed() const { return feed_; }
  // The hero items to show: the feed's, without the sponsored ones.
  std::vector<HomeItem> items() const;
  bool hidden() const;
  bool dataSaver() const;
  bool loading() const { return loading_; }
  const QSet<QString>& impressions() const { return impressions_; }
  const std::optional<QString>& language() const { return language_; }
  qint64 generation() const { return generation_; }

  // Loads the feed in the app's language; joins the load of that language
  // that runs now. Never fails.
  QCoro::Task<void> load();
  // Sends an item event ("impression" or "click") in the background.
  void event(const HomeItem& item, const QString& type);
  QCoro::Task<void> hide();
  QCoro::Task<void> show();
  QCoro::Task<void> toggleDataSaver();

 Q_SIGNALS:
  void notified();

 private:
  static QCoro::Task<void> fetch(QPointer<HomeFeedSession> self, qint64 generation, QString language);
  static QCoro::Task<void> send(QPointer<HomeFeedSession> self, Json body);

  KivoraState& app_;
  std::optional<QString> userId_;
  std::optional<HomeFeed> feed_;
  QSet<QString> impressions_;
  std::optional<QString> language_;
  std::shared_ptr<SharedTask<void>> pending_;
  qint64 generation_ = 0;
  bool loading_ = true;
};

}  // namespace kivora
