#pragma once
// The small pictures of a conversation's text (custom emoji, packaged
// assets), loaded once per address through the signed-in user's picture
// cache and decoded at the size a body shows them. A body asks for what it
// shows; `arrived` tells the view which address to lay out again.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

namespace kivora {

class AppContext;

class EmojiPictures : public QObject {
  Q_OBJECT
 public:
  EmojiPictures(AppContext* app, int sizePx, QObject* parent = nullptr);

  // The picture of `address`, or a null image while it loads or when it
  // failed; the first request starts the load.
  QImage picture(const QString& address);
  bool failed(const QString& address) const { return failed_.contains(address); }

 signals:
  void arrived(const QString& address);

 private:
  void loadAsset(const QString& address);

  AppContext* app_;
  int sizePx_;
  QHash<QString, QImage> pictures_;
  QSet<QString> loading_;
  QSet<QString> failed_;
};

}  // namespace kivora
