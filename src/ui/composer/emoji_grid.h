#pragma once
// The emoji grid the composer offers and the reaction picker shows: the 20
// fixed emoji in their order, then, inside a server, the server's own emoji
// as ":name:" buttons that pick "<:name:id>". The server's list loads once
// when the grid is made (a spinner, an empty state, an error with "retry").
// Every entry is a button of its own, reachable with the keyboard and named
// for assistive technology.
#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class AsyncContentBase;
class HttpApi;

struct EmojiGridMetrics {
  int gap = 8;
  // The fixed emoji's type, in points.
  double glyphPoints = 23;
  int fixedCell = 40;
  int nameHeight = 28;
  int namePadding = 8;
  double radius = 6;
};
inline constexpr EmojiGridMetrics kEmojiGridMetrics{};

struct EmojiChoice {
  QString emoji;
  // Its short name, for its accessible name (":name:").
  QString name;
};
// The fixed emoji, in their order.
const QList<EmojiChoice>& emojiGridFixed();

// One server emoji as the grid offers it: its label and what it picks.
struct ServerEmojiChoice {
  QString label;
  QString value;
};
// The entries of GET /guilds/:id/emojis that have a name and an id, in the
// reply's order; anything else (not a list, an entry without either) is
// left out.
QList<ServerEmojiChoice> serverEmojiChoices(const Json& reply);

// Where the server's emoji come from: none outside a server (an empty id).
struct EmojiGridSource {
  QPointer<HttpApi> api;
  QString guildId;
};

// One entry: the text it shows, painted on hover and focus like a flat
// text button.
class EmojiButton final : public QAbstractButton {
  Q_OBJECT
 public:
  EmojiButton(QString text, QString name, bool large, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  bool large_;
  bool hovered_ = false;
  // The wrap asks for the size several times per layout pass: a name's
  // width is measured once per font.
  mutable QSize hint_;
};

class EmojiGrid final : public QWidget {
  Q_OBJECT
 public:
  using Loader = std::function<QCoro::Task<Json>()>;

  EmojiGrid(int width, EmojiGridSource source, std::function<void(QString)> onPick, QWidget* parent = nullptr);
  // With a loader of its own for the server's emoji (benchmarks); none:
  // outside a server.
  EmojiGrid(int width, Loader serverEmoji, std::function<void(QString)> onPick, QWidget* parent = nullptr);

  // Every button, the fixed ones first.
  QList<EmojiButton*> buttons() const;
  // The server's part; null outside a server.
  AsyncContentBase* serverPart() const { return server_; }

 private:
  void addFixed();

  int width_;
  std::function<void(QString)> onPick_;
  QWidget* fixed_ = nullptr;
  AsyncContentBase* server_ = nullptr;
};

}  // namespace kivora
