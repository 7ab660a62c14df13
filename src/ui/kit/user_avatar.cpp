/*
 * Assembles one person's avatar from nested widgets: the picture, inside a cosmetic frame when the
 * record names one, shares a fixed square with the optional presence mark, and the live mark wraps
 * that square. All of it is put together once, in the constructor, from the widget's own copy of
 * the record. The outer size comes from the live mark, which is then stretched over the whole
 * widget on each resize.
 */
#include "ui/kit/user_avatar.h"

#include "model/json.h"
#include "ui/brand/brand.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/avatar.h"
#include "ui/kit/avatar_cosmetics.h"
#include "ui/kit/avatar_rules.h"
#include "ui/kit/live_avatar_mark.h"
#include "ui/kit/presence_symbol.h"

namespace kivora {

QString UserAvatar::shownCosmetic(const User& user) {
  const Json& decorations = field(user.json(), "decorations");
  const QString frame = stringAt(decorations, "frame");
  return frame.isEmpty() ? stringAt(decorations, "effect") : frame;
}

UserAvatar::UserAvatar(User user, double size, Options options, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The avatar and its frame sit in a square of their own; the live mark
  // wraps that square.
  auto* square = new QWidget;
  square->setAttribute(Qt::WA_TranslucentBackground);
  const QString cosmetic = shownCosmetic(user_);
  avatar_ = new Avatar(user_.name(), size_, Avatar::Options{stringAt(user_.json(), "avatar_url"), {}, 0, {}});
  if (!cosmetic.isEmpty()) {
    AppContext* app = KivoraContext::find(parent);
    // Without an application context above the parent, the cosmetics are still built, with an
    // empty art string.
    const QString frameArt = app ? app->decorArt(cosmetic) : QString();
    cosmetics_ = new AvatarCosmetics(cosmeticSeed(cosmetic), frameArt,
                                     profileExtraEffectArt(parent, user_.json(), cosmetic), DecorMotion::always);
    auto* framed = new AvatarFrameLayout(size_, avatar_, cosmetics_, square);
    framed->move(0, 0);
  } else {
    avatar_->setParent(square);
    // Centred in the square of size + 2.
    avatar_->move(1, 1);
  }
  if (options.presence) {
    presence_ = placePresenceSymbol(square, size_, *options.presence, options.ringColor, QPointF(1, 1));
    if (!options.ringColor) presence_->setRingRole([](const KivoraTheme& t) { return t.colors.surface; });
  }
  // Rounds up so that a fractional size is not cut off: with an extra of 2, a size of 40.5 gives a
  // side of 43.
  const int side = qCeil(size_ + kAvatarMetrics.boxExtra);
  square->setFixedSize(side, side);
  mark_ = new LiveAvatarMark(user_.id(), square, this);
  // Has to follow the creation of the mark, whose size hint it reads.
  setFixedSize(mark_->sizeHint());
}

QSize UserAvatar::sizeHint() const { return mark_ ? mark_->sizeHint() : QSize(); }

void UserAvatar::resizeEvent(QResizeEvent*) {
  if (mark_) mark_->setGeometry(rect());
}

}  // namespace kivora
