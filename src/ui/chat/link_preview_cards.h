#pragma once
// The link previews a conversation shows, as the state's lookups settle: a
// message asks for the previews of its addresses while it is laid out, and
// `arrived` tells the view which address to lay out again. The state keeps
// the previews themselves (one lookup per account and address); this only
// remembers which lookups have ended, so that a layout reads them at once.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class LinkPreviewCards : public QObject {
  Q_OBJECT
 public:
  using Fetch = std::function<QCoro::Task<std::optional<Json>>(QString url)>;
  static constexpr int kMaxEntries = 1000;

  // `userId`: the account the previews are for; a new account makes a new
  // set of cards.
  LinkPreviewCards(QString userId, Fetch fetch, QObject* parent = nullptr);

  const QString& userId() const { return userId_; }
  // Whether the lookup of `url` ended, and its preview when it gave one.
  bool settled(const QString& url) const;
  const Json* preview(const QString& url) const;
  // Starts the lookup of `url` unless one ran or runs.
  void request(const QString& url);
  int requested() const { return int(entries_.size()); }

 signals:
  void arrived(const QString& url);

 private:
  struct Entry {
    bool done = false;
    std::optional<Json> preview;
  };
  QString userId_;
  Fetch fetch_;
  QHash<QString, Entry> entries_;
};

}  // namespace kivora
