/*
 * Builds a picker from two stacked parts: large buttons for a constant list of emoji, made at
 * once, and text buttons for a server's emoji, made when a loader's reply arrives. The reply goes
 * from the loader through AsyncContent to serverEmojiChoices, which turns it into pairs of label
 * and value. Clicks in both parts end in the same onPick_ callback, with the emoji itself or with
 * the "<:name:id>" text. Without a loader, server_ stays null and the grid holds just the fixed
 * part.
 */
#include "ui/composer/emoji_grid.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/json.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/layout/async_content.h"

namespace kivora {

namespace {

// Both parameters are values because the coroutine's frame then keeps its own copies; a reference
// could dangle once the request suspends it.
QCoro::Task<Json> loadServerEmoji(QPointer<HttpApi> api, QString guildId) {
  // A client that is already gone, or an empty id, yields an empty array without a request.
  if (!api || guildId.isEmpty()) co_return Json::array();
  QCoro::Task<Json> loading =
      api->request(QStringLiteral("GET"), apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("emojis")}));
  Json reply = co_await std::move(loading);
  co_return reply;
}

}  // namespace

const QList<EmojiChoice>& emojiGridFixed() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers that hold on to it.
  static const QList<EmojiChoice> fixed = [] {
    struct Row {
      const char* emoji;
      const char* name;
    };
    static const Row rows[] = {
        {"\u2728", "sparkles"},       {"\U0001F49B", "yellow_heart"},    {"\U0001F44B", "wave"},
        {"\U0001F525", "fire"},       {"\U0001F33F", "herb"},            {"\U0001F3AE", "video_game"},
        {"\U0001F31F", "star2"},      {"\U0001F64C", "raised_hands"},    {"\U0001F602", "joy"},
        {"\U0001F44D", "thumbsup"},   {"\U0001F389", "tada"},            {"\U0001F440", "eyes"},
        {"\U0001F4AA", "muscle"},     {"\U0001F91D", "handshake"},       {"\U0001F680", "rocket"},
        {"\U0001F4AB", "dizzy"},      {"\U0001F98B", "butterfly"},       {"\U0001F319", "crescent_moon"},
        {"\u2600\uFE0F", "sunny"},    {"\U0001F340", "four_leaf_clover"},
    };
    QList<EmojiChoice> out;
    // The glyph bytes are read as UTF-8, so the narrow literals above have to be compiled with a
    // UTF-8 execution character set. The names are plain ASCII, for which Latin-1 is enough.
    for (const Row& r : rows) out.append({QString::fromUtf8(r.emoji), QString::fromLatin1(r.name)});
    return out;
  }();
  return fixed;
}

QList<ServerEmojiChoice> serverEmojiChoices(const Json& reply) {
  QList<ServerEmojiChoice> out;
  for (const Json& e : objects(reply)) {
    const QString name = stringAt(e, "name");
    const QString id = stringAt(e, "id");
    if (name.isEmpty() || id.isEmpty()) continue;
    // An entry named "wave" with the id "42" gets the label ":wave:" and the value "<:wave:42>".
    out.append({QLatin1Char(':') + name + QLatin1Char(':'),
                QStringLiteral("<:") + name + QLatin1Char(':') + id + QLatin1Char('>')});
  }
  return out;
}

EmojiButton::EmojiButton(QString text, QString name, bool large, QWidget* parent)
    : QAbstractButton(parent), large_(large) {
  setText(std::move(text));
  // The tooltip has to copy the name before the next line moves it away.
  setToolTip(name);
  setAccessibleName(std::move(name));
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  if (large_) {
    QFont f = font();
    f.setPointSizeF(kEmojiGridMetrics.glyphPoints);
    setFont(f);
  }
}

QSize EmojiButton::sizeHint() const {
  const EmojiGridMetrics& m = kEmojiGridMetrics;
  if (large_) return QSize(m.fixedCell, m.fixedCell);
  // A name 50 pixels wide gives 50 + 2 * 8 = 66 by 28. The result is kept in hint_ until the font
  // changes.
  if (!hint_.isValid()) hint_ = QSize(fontMetrics().horizontalAdvance(text()) + 2 * m.namePadding, m.nameHeight);
  return hint_;
}

void EmojiButton::changeEvent(QEvent* e) {
  // The cached width was measured in the old font, so it is dropped, and updateGeometry makes the
  // layout ask for the size again.
  if (e->type() == QEvent::FontChange) {
    hint_ = QSize();
    updateGeometry();
  }
  QAbstractButton::changeEvent(e);
}

void EmojiButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void EmojiButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void EmojiButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  if (hovered_ || isDown() || hasFocus()) {
    QPainterPath path;
    // The one-pixel inset leaves room for the focus outline: a 1.5 pen centred on the path reaches
    // 0.75 outwards and is not cut off at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kEmojiGridMetrics.radius, kEmojiGridMetrics.radius);
    p.fillPath(path, KivoraSurfaces::of(this).highest);
    if (hasFocus()) {
      p.setPen(QPen(theme.colors.primary, 1.5));
      p.drawPath(path);
    }
  }
  p.setPen(large_ ? theme.colors.onSurface : theme.colors.secondary);
  p.drawText(rect(), Qt::AlignCenter, text());
}

// Turns an empty guild id into an empty Loader, which the other constructor takes as "no server
// part". The lambda holds its own copies of the client pointer and the id, so it does not depend
// on source staying alive.
EmojiGrid::EmojiGrid(int width, EmojiGridSource source, std::function<void(QString)> onPick, QWidget* parent)
    : EmojiGrid(width,
                source.guildId.isEmpty()
                    ? Loader()
                    : Loader([api = source.api, id = source.guildId] { return loadServerEmoji(api, id); }),
                std::move(onPick), parent) {}

EmojiGrid::EmojiGrid(int width, Loader serverEmoji, std::function<void(QString)> onPick, QWidget* parent)
    : QWidget(parent), width_(width), onPick_(std::move(onPick)) {
  setObjectName(QStringLiteral("emoji-grid"));
  setFixedWidth(width_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kEmojiGridMetrics.gap);
  // Has to run before the next line, since it is what creates fixed_.
  addFixed();
  column->addWidget(fixed_);
  if (!serverEmoji) return;
  // Becomes null when the grid is destroyed, so the builder's click handlers can test it before
  // they reach for onPick_.
  QPointer<EmojiGrid> self(this);
  auto* server = new AsyncContent<Json>(
      std::move(serverEmoji),
      [self](QWidget* context, const Json& reply) -> QWidget* {
        auto* box = new QWidget(context);
        box->setObjectName(QStringLiteral("emoji-grid-server"));
        auto* wrap = new KWrapLayout(kEmojiGridMetrics.gap, box);
        wrap->setContentsMargins(0, 0, 0, 0);
        for (const ServerEmojiChoice& c : serverEmojiChoices(reply)) {
          auto* b = new EmojiButton(c.label, c.label, false, box);
          const QString value = c.value;
          // With box as the context object, the connection ends when this set of buttons is
          // destroyed.
          connect(b, &QAbstractButton::clicked, box, [self, value] {
            if (self && self->onPick_) self->onPick_(value);
          });
          wrap->addWidget(b);
        }
        return box;
      },
      true, this);
  server->setObjectName(QStringLiteral("emoji-grid-server-part"));
  server_ = server;
  column->addWidget(server_);
}

void EmojiGrid::addFixed() {
  fixed_ = new QWidget(this);
  fixed_->setObjectName(QStringLiteral("emoji-grid-fixed"));
  auto* wrap = new KWrapLayout(kEmojiGridMetrics.gap, fixed_);
  wrap->setContentsMargins(0, 0, 0, 0);
  for (const EmojiChoice& c : emojiGridFixed()) {
    auto* b = new EmojiButton(c.emoji, QLatin1Char(':') + c.name + QLatin1Char(':'), true, fixed_);
    const QString emoji = c.emoji;
    connect(b, &QAbstractButton::clicked, this, [this, emoji] {
      // Calling an empty std::function would throw, so a grid made without a callback ignores
      // clicks.
      if (onPick_) onPick_(emoji);
    });
    wrap->addWidget(b);
  }
}

// Looks at direct children only, which works because each button is parented straight to fixed_ or
// to the server box. While content() is null the server adds nothing, so the list can grow after
// loading.
QList<EmojiButton*> EmojiGrid::buttons() const {
  QList<EmojiButton*> out = fixed_->findChildren<EmojiButton*>(Qt::FindDirectChildrenOnly);
  if (server_)
    if (QWidget* box = server_->content())
      out += box->findChildren<EmojiButton*>(Qt::FindDirectChildrenOnly);
  return out;
}

}  // namespace kivora
