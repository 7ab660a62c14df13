/*
 * Builds the card that pops up above the user footer for the signed-in user, plus the accounts
 * submenu and two small text and colour helpers it needs. showOwnProfilePopover opens an
 * OwnProfileCard in an anchored menu, and the card fills itself from session, desktop settings and
 * texts held in FooterDeps. The view is never patched: when one of those sources changes, a queued
 * check compares signatures and rebuild replaces the whole content widget. Banner, avatar and
 * bubble are positioned by hand over a reserved header height, while the rows below sit in
 * layouts. Actions that open something else take the window and anchor first and close the card
 * second, since closing may destroy the view they started from.
 */
#include "ui/footer/own_profile_card.h"

#include <QApplication>
#include <QClipboard>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QtMath>

#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "model/records/user.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/brand/brand.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/footer/badges_panel.h"
#include "ui/footer/footer_metrics.h"
#include "ui/footer/status_menu.h"
#include "ui/footer/voice_menu.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/avatar.h"
#include "ui/kit/avatar_cosmetics.h"
#include "ui/kit/avatar_rules.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_clamped_text.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/live_avatar_mark.h"
#include "ui/kit/live_watch_button.h"
#include "ui/kit/perform.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/user_avatar.h"
#include "ui/kit/verified_adult_badge.h"
#include "ui/shell_neighbours.h"

namespace kivora {

namespace {

// The header numbers depend on each other, because its widgets are placed by hand and no layout
// resolves a clash. The plain avatar square starts at 52 and is 80 + 2 × 6 = 92 high, so it ends
// at 144 and fits in the 158 reserved for the header. Check that sum again after changing any of
// them.
struct KOwnCardMetrics {
  int width = 300;
  double radius = 8;
  int header = 158;
  // The height of banner that stays visible. The picture itself is made one radius taller, 105 + 8
  // = 113, and the surplus is covered again by OwnCardBannerEdge.
  int banner = 105;
  // The avatar's box: 10 from the left, 52 from the top (42 when decorated).
  int avatarLeft = 10;
  int avatarTop = 52;
  int avatarTopDecorated = 42;
  double avatar = 80;
  int avatarRing = 6;
  double decoratedDisc = 88;
  double presence = 26;
  // Distance of the presence mark from the right and bottom edges of the avatar's square. The
  // decorated square can be larger than the avatar's disc, so that case has its own, deeper inset.
  int presenceInset = 4;
  int presenceInsetDecorated = 14;
  // The status bubble: 104 from the left to 14 from the right, 96 down.
  int bubbleLeft = 104;
  int bubbleRight = 14;
  int bubbleTop = 96;
  QMargins bubblePadding{10, 8, 10, 8};
  double bubbleRadius = 12;
  double bubbleText = 13;
  double bubbleGlyph = 14;
  double smallDot = 7;
  // Dot positions are top left corners measured from the bubble box's own top left corner;
  // negative values lie outside the box, towards the avatar. The bubble widget is enlarged by this
  // offset so that the dots are not clipped.
  QPointF smallDotAt{-14, -10};
  double largeDot = 12;
  QPointF largeDotAt{-4, -2};
  QMargins body{16, 4, 16, 16};
  double nameSize = 20;
  double handleSize = 13;
  double handleIcon = 16;
  double textSize = 14;
  double lineHeight = 1.3;
  int wrapGap = 6;
  int wrapLineGap = 4;
  double stripRadius = 6;
  double stripGlyph = 16;
  QMargins stripPadding{6, 4, 6, 4};
  int stripGap = 4;
  double linkSize = 12;
  int collectionHeight = 40;
  int collectionInset = 8;
  double collectionGlyph = 22;
  double collectionHover = 0.04;
  int sectionGap = 8;
  int groupRadius = 8;
  int groupInset = 4;
  int rowHeight = 48;
  int separatorInset = 8;
  double separatorOpacity = 0.7;
  double shadowAlpha = 0.32;
  double shadowOffset = 8;
  double shadowBlur = 20;
  int accountsWidth = 240;
  int accountsPadding = 8;
  double accountsAvatar = 20;
};
constexpr KOwnCardMetrics kCard{};

// Starts from the theme's bodyMedium style and overrides size, weight and slant only, so whatever
// else that style sets carries over to the card's text.
QFont ownCardFont(const QWidget* w, double size, int weight, bool italic = false) {
  KTextStyle style = KivoraTheme::of(w).text.bodyMedium;
  style.size = size;
  style.weight = weight;
  style.italic = italic;
  return style.font();
}

// A function of the theme and not a plain colour, because that is the form in which the bubble
// hands it to KClampedText as its colour option.
QColor ownCardMuted(const KivoraTheme& t) { return t.colors.onSurfaceVariant; }

// Closes the menu the view sits in, if it is still open.
void closeOwnCard(QWidget* view) {
  // Does nothing when no menu host is found. The view may be gone after dismiss, so callers read
  // its window and rectangles beforehand.
  if (KMenuHost* host = KMenuHost::of(view)) host->dismiss();
}

// The card's boxes: a rounded fill of the whole widget, without an outline.
void paintRoundedBox(QWidget* widget, const QColor& color, qreal radius) {
  // Opens a painter on the widget itself, which Qt allows only while that widget handles its paint
  // event; call it from paintEvent and nowhere else.
  QPainter p(widget);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

// A filled circle.
class OwnCardDisc : public QWidget {
 public:
  OwnCardDisc(QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
    // The disc is only a backdrop, so pointer events pass through it to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    p.drawEllipse(QRectF(rect()));
  }

 private:
  QColor color_;
};

// The avatar of the card: an 80-pixel avatar in a disc of the panel colour
// (or, with a decoration, an 88-pixel disc behind the decorated avatar), the
// 26-pixel presence mark with its ring and label, all inside the live mark.
class OwnCardAvatar : public QWidget {
 public:
  // Assembles everything inside one square and hands that to the live mark. Siblings paint in
  // stacking order, so the disc has to be added first, then the picture, then the presence mark.
  // The plain square is 92 wide, which puts the mark's left and top at 92 - 4 - 26 = 62.
  OwnCardAvatar(const User& user, const QString& status, const QString& statusLabel, const QString& decoration,
                const QColor& background, QWidget* parent)
      : QWidget(parent), decorated_(!decoration.isEmpty()) {
    setObjectName(QStringLiteral("own-profile-avatar"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* square = new QWidget;
    square->setAttribute(Qt::WA_TranslucentBackground);
    auto* avatar =
        new Avatar(user.name(), kCard.avatar, Avatar::Options{stringAt(user.json(), "avatar_url"), {}, 0, {}});
    int side = 0;
    if (decorated_) {
      AppContext* app = KivoraContext::find(parent);
      // Without an app context the frame art is simply empty; the layout and its sizes are still
      // built in the same way.
      const QString frameArt = app ? app->decorArt(decoration) : QString();
      auto* cosmetics = new AvatarCosmetics(cosmeticSeed(decoration), frameArt,
                                            profileExtraEffectArt(parent, user.json(), decoration), DecorMotion::always);
      const QSize box = AvatarFrameGeometry::forSize(kCard.avatar).box.toSize();
      // The square must hold both the frame's box and the disc, whichever is larger. With a box of
      // 100 by 100 the side is 100, and the 88-pixel disc is centred at (100 - 88) / 2 = 6. With a
      // box smaller than 88 the disc sets the side.
      side = qMax(qMax(box.width(), box.height()), int(kCard.decoratedDisc));
      auto* disc = new OwnCardDisc(background, square);
      const double d = kCard.decoratedDisc;
      disc->setGeometry(QRectF((side - d) / 2, (side - d) / 2, d, d).toRect());
      auto* framed = new AvatarFrameLayout(kCard.avatar, avatar, cosmetics, square);
      framed->move((side - framed->width()) / 2, (side - framed->height()) / 2);
    } else {
      side = int(kCard.avatar) + 2 * kCard.avatarRing;
      auto* disc = new OwnCardDisc(background, square);
      disc->setGeometry(0, 0, side, side);
      // The avatar was made without a parent and joins the square only now, after the disc, so it
      // is stacked above the disc. This call also gives it an owner.
      avatar->setParent(square);
      avatar->move(kCard.avatarRing, kCard.avatarRing);
    }
    presence_ = new PresenceSymbol(status, kCard.presence, background, square);
    presence_->setObjectName(QStringLiteral("own-profile-presence"));
    presence_->setAccessibleName(statusLabel);
    const int inset = decorated_ ? kCard.presenceInsetDecorated : kCard.presenceInset;
    const int mark = int(kCard.presence);
    presence_->setGeometry(side - inset - mark, side - inset - mark, mark, mark);
    // Keeps the mark on top of the picture or frame, whatever was added to the square before it.
    presence_->raise();
    square->setFixedSize(side, side);
    mark_ = new LiveAvatarMark(user.id(), square, this);
    // The live mark wraps the square and may ask for more room than it, so the outer size comes
    // from the mark's hint and not from the side computed above.
    setFixedSize(mark_->sizeHint());
    mark_->setGeometry(rect());
  }

  bool decorated() const { return decorated_; }
  LiveAvatarMark* liveMark() const { return mark_; }

 private:
  bool decorated_;
  PresenceSymbol* presence_ = nullptr;
  LiveAvatarMark* mark_ = nullptr;
};

// The custom status, or the prompt to set one, as a thought bubble: a
// rounded box with two dots trailing towards the avatar.
class OwnCardBubble : public QWidget {
 public:
  // Fixes the bubble's size from its text. The given width is that of the box alone; the widget
  // adds the dots' offset on the left and top. At 182 wide the text gets 182 - 20 = 162 pixels,
  // and the placeholder, which also shows a 14-pixel glyph and a gap of 4, gets 144. An empty
  // callback leaves the bubble as plain display, without cursor, focus or accessible name.
  OwnCardBubble(const QString& text, bool placeholder, QColor color, int width, std::function<void(QRectF)> onTap,
                QWidget* parent)
      : QWidget(parent), color_(std::move(color)), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("own-profile-bubble"));
    setAttribute(Qt::WA_TranslucentBackground);
    setProperty("placeholder", placeholder);
    // The room the dots need left of and above the box, here 14 and 10. Everything that refers to
    // the box, from the margins to the tap area and the anchor, is shifted by it.
    lead_ = QPoint(qCeil(-kCard.smallDotAt.x()), qCeil(-kCard.smallDotAt.y()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(lead_.x() + kCard.bubblePadding.left(), lead_.y() + kCard.bubblePadding.top(),
                            kCard.bubblePadding.right(), kCard.bubblePadding.bottom());
    row->setSpacing(4);
    const int room = width - kCard.bubblePadding.left() - kCard.bubblePadding.right();
    int textRoom = room;
    if (placeholder) {
      auto* glyph = new KAdaptiveIcon(lineIcon(KLineGlyph::addCircle), kCard.bubbleGlyph,
                                      KivoraTheme::of(parent).colors.onSurfaceVariant, QString(), this);
      glyph->setObjectName(QStringLiteral("own-profile-bubble-glyph"));
      row->addWidget(glyph, 0, Qt::AlignTop);
      textRoom -= int(kCard.bubbleGlyph) + row->spacing();
    }
    KClampedText::Options o;
    o.maxLines = 2;
    o.lineHeight = kCard.lineHeight;
    if (placeholder) o.color = ownCardMuted;
    text_ = new KClampedText(text, ownCardFont(parent, kCard.bubbleText, 400, placeholder), o, this);
    text_->setObjectName(QStringLiteral("own-profile-bubble-text"));
    text_->setFixedWidth(textRoom);
    // The height follows from the width just fixed, with at most two lines, so the width has to be
    // settled first. The widget's own height is then computed from this one.
    text_->setFixedHeight(text_->heightForWidth(textRoom));
    row->addWidget(text_, 1);
    setFixedSize(lead_.x() + width, lead_.y() + kCard.bubblePadding.top() + text_->height() +
                                        kCard.bubblePadding.bottom());
    // Tested after the member took over the callback; the constructor's parameter has been moved
    // from by then.
    if (onTap_) {
      setCursor(Qt::PointingHandCursor);
      setFocusPolicy(Qt::StrongFocus);
      setAccessibleName(text);
    }
  }

  KClampedText* text() const { return text_; }
  // The box itself, without the dots, in this view's coordinates.
  QRect box() const { return rect().adjusted(lead_.x(), lead_.y(), 0, 0); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    const QRectF b(box());
    p.drawRoundedRect(b, kCard.bubbleRadius, kCard.bubbleRadius);
    const QPointF corner = b.topLeft();
    p.drawEllipse(QRectF(corner + kCard.smallDotAt, QSizeF(kCard.smallDot, kCard.smallDot)));
    p.drawEllipse(QRectF(corner + kCard.largeDotAt, QSizeF(kCard.largeDot, kCard.largeDot)));
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A tap has to begin and end inside the box, so a press on the trailing dots does not count.
    // The press is accepted in either case and so does not travel on to the parent.
    pressed_ = onTap_ && e->button() == Qt::LeftButton && box().contains(e->position().toPoint());
    e->accept();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const bool tap = pressed_ && box().contains(e->position().toPoint());
    // Cleared before activate, because the callback may close the menu and take this bubble with
    // it. Nothing may touch the members after that call.
    pressed_ = false;
    if (tap) activate();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Without a callback the keys fall through to QWidget, so a display-only bubble does not
    // swallow them.
    if (onTap_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
      activate();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  void activate() {
    // Where the editor anchors: the bubble's box in the window, taken
    // before the menu closes.
    const QRectF anchor = windowRectOf(this).adjusted(lead_.x(), lead_.y(), 0, 0);
    // Runs a copy: the callback can close the card, and if that destroys the bubble, it also
    // destroys onTap_ while it would still be executing.
    const auto tap = onTap_;
    tap(anchor);
  }

  QColor color_;
  std::function<void(QRectF)> onTap_;
  QPoint lead_;
  KClampedText* text_ = nullptr;
  bool pressed_ = false;
};

// What both of the card's pressable lines share: the click cursor, the
// focus, the pointer's hover, and a press by the mouse or by Return, Enter or
// Space.
class OwnCardPressable : public QWidget {
 public:
  OwnCardPressable(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  bool hovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent*) override {
    hovered_ = true;
    update();
  }
  void leaveEvent(QEvent*) override {
    hovered_ = false;
    update();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Counts only when the left button is let go over the widget, so dragging off before releasing
    // cancels the press.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
      tap();
      return;
    }
    QWidget::keyPressEvent(e);
  }
  // Subclasses may draw focus, as the text link does with its underline, so gaining and losing it
  // must both repaint.
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }

 private:
  void tap() {
    // The action may close the card and destroy this widget, member function included; the local
    // copy stays alive until it returns. An empty action is ignored.
    const auto run = onTap_;
    if (run) run();
  }
  std::function<void()> onTap_;
  bool hovered_ = false;
};

// Bold 12-pixel text, underlined under the pointer, with the click cursor.
class OwnCardTextLink : public OwnCardPressable {
 public:
  OwnCardTextLink(QString label, std::function<void()> onTap, QWidget* parent)
      : OwnCardPressable(std::move(onTap), parent), label_(std::move(label)) {
    setAccessibleName(label_);
    // The font is kept without underline. Each paint sets the underline on a copy, and the
    // measured size comes from this plain one.
    font_ = ownCardFont(parent, kCard.linkSize, 700);
    setFixedHeight(QFontMetrics(font_).height() + 2);
    setAttribute(Qt::WA_Hover);
  }
  // The width follows the label with 2 pixels to spare. The card adds the link left-aligned, so it
  // keeps this width and the empty space beside it is not clickable.
  QSize sizeHint() const override {
    return QSize(QFontMetrics(font_).horizontalAdvance(label_) + 2, QFontMetrics(font_).height() + 2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFont f = font_;
    f.setUnderline(hovered() || hasFocus());
    p.setFont(f);
    p.setPen(KivoraTheme::of(this).colors.onSurface);
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
  }

 private:
  QString label_;
  QFont font_;
};

// The 40-pixel row to the collection: inset colour, a little lighter under
// the pointer, the label and the collection glyph in the primary colour.
class OwnCardCollectionRow : public OwnCardPressable {
 public:
  OwnCardCollectionRow(const QString& label, QColor color, std::function<void()> onTap, QWidget* parent)
      : OwnCardPressable(std::move(onTap), parent), color_(std::move(color)) {
    setObjectName(QStringLiteral("own-profile-collection"));
    setAccessibleName(label);
    setFixedHeight(kCard.collectionHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kCard.collectionInset, 0, kCard.collectionInset, 0);
    auto* text = new QLabel(label, this);
    text->setTextFormat(Qt::PlainText);
    text->setFont(ownCardFont(parent, kCard.linkSize, 700));
    // Label and glyph let the pointer through, so the row itself receives hover and release
    // wherever in its area they happen.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(text, 1);
    auto* glyph = new KAdaptiveIcon(lineIcon(KLineGlyph::collection), kCard.collectionGlyph,
                                    KivoraTheme::of(parent).colors.primary, QString(), this);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(glyph);
  }
  // The hovered colour is derived at paint time from the resting one, by laying white at 4%
  // opacity over it, so no second colour has to be kept in step. The repaint comes from the base
  // class on enter and leave.
  QColor fill() const {
    if (!hovered()) return color_;
    QColor white(Qt::white);
    white.setAlphaF(kCard.collectionHover);
    return blendOver(white, color_);
  }

 protected:
  void paintEvent(QPaintEvent*) override { paintRoundedBox(this, fill(), kCard.groupRadius); }

 private:
  QColor color_;
};

// The badge glyphs on a strip of the inset colour, each with its name as
// tooltip.
class OwnCardBadgeStrip : public QWidget {
 public:
  OwnCardBadgeStrip(QColor color, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
    setObjectName(QStringLiteral("own-profile-badge-strip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kCard.stripPadding);
    row->setSpacing(kCard.stripGap);
  }
  void add(const QString& key, const QString& label, KIconData glyph, QColor color) {
    auto* icon = new KAdaptiveIcon(std::move(glyph), kCard.stripGlyph, std::move(color), label, this);
    icon->setObjectName(QStringLiteral("own-profile-badge-") + key);
    icon->setToolTip(label);
    // The cast holds because the constructor installs a QHBoxLayout; changing the layout type
    // there means changing it here. Badges appear in the order of the calls.
    static_cast<QHBoxLayout*>(layout())->addWidget(icon);
  }

 protected:
  void paintEvent(QPaintEvent*) override { paintRoundedBox(this, color_, kCard.stripRadius); }

 private:
  QColor color_;
};

// The 1-pixel line between two rows of a group.
class OwnCardSeparator : public QWidget {
 public:
  explicit OwnCardSeparator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("own-profile-separator"));
    setFixedHeight(1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor line = KMenuColors::of(this).border;
    // Scales the border colour's own alpha and does not replace it, so a border that is already
    // translucent gets fainter still: 0.5 becomes 0.35.
    line.setAlphaF(line.alphaF() * kCard.separatorOpacity);
    // In a group 268 wide the inset of 4 leaves a separator 260 wide, of which 8 stay empty at
    // each end and 244 are drawn.
    p.fillRect(QRect(kCard.separatorInset, 0, width() - 2 * kCard.separatorInset, 1), line);
  }
};

// A group of 48-pixel rows in a box of the inset colour.
class OwnCardRowGroup : public QWidget {
 public:
  // Takes ownership of the rows, which the caller creates without a parent. A line goes before
  // each row but the first, so three rows come to 3 × 48 + 2 lines + 2 × 4 inset = 154 pixels, and
  // an empty list leaves just the insets.
  OwnCardRowGroup(const QList<KMenuItem*>& rows, QColor color, QWidget* parent)
      : QWidget(parent), color_(std::move(color)) {
    setObjectName(QStringLiteral("own-profile-group"));
    auto* column = new QVBoxLayout(this);
    const int m = kCard.groupInset;
    column->setContentsMargins(m, m, m, m);
    column->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
      if (i > 0) column->addWidget(new OwnCardSeparator(this));
      rows[i]->setParent(this);
      rows[i]->setFixedHeight(kCard.rowHeight);
      column->addWidget(rows[i]);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override { paintRoundedBox(this, color_, kCard.groupRadius); }

 private:
  QColor color_;
};

// Panel colour over the banner's lower rounded corners, so the banner is
// round only at the card's top.
class OwnCardBannerEdge : public QWidget {
 public:
  explicit OwnCardBannerEdge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  // Uses the same background colour as the card's own fill. If the two differed, a visible strip
  // would appear under the banner.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KMenuColors::of(this).background); }
};

// The banner box of the accent when the picture cannot load.
class OwnCardAccentBox : public QWidget {
 public:
  OwnCardAccentBox(QColor accent, QWidget* parent) : QWidget(parent), accent_(std::move(accent)) {
    setObjectName(QStringLiteral("own-profile-banner-fallback"));
  }

 protected:
  // The accent is laid on at 40%, so the card's panel colour shows through it.
  void paintEvent(QPaintEvent*) override {
    QColor c = accent_;
    c.setAlphaF(0.4);
    QPainter(this).fillRect(rect(), c);
  }

 private:
  QColor accent_;
};

// The key does double duty: it is the text key for the badge's name and the suffix of the icon's
// object name.
struct OwnBadge {
  QString key;
  KIconData glyph;
  QColor color;
};

// The checks are independent, so a user can hold several badges; the order of these lines is the
// order on the strip. An empty list makes the card leave the strip out.
QList<OwnBadge> ownBadges(const User& user, const KivoraTheme& theme) {
  QList<OwnBadge> out;
  if (user.owner()) out << OwnBadge{QStringLiteral("owner"), lineIcon(KLineGlyph::crown), theme.colors.primary};
  if (user.staff()) out << OwnBadge{QStringLiteral("staffBadge"), lineIcon(KLineGlyph::shield), theme.colors.secondary};
  if (user.gm()) out << OwnBadge{QStringLiteral("gameMaster"), lineIcon(KLineGlyph::game), theme.colors.secondary};
  return out;
}

// A missing or empty setting counts as "online". The returned value is also used as a text key for
// the status label, so each status needs a text under the same name.
QString ownCardStatus(const DesktopArea& desktop) {
  const QString status = stringAt(desktop.settings(), "status");
  return status.isEmpty() ? QStringLiteral("online") : status;
}

}  // namespace

// Reads a hexadecimal colour with or without "#". "#3366CC" gives red 0x33 = 51, green 0x66 = 102
// and blue 0xCC = 204; "FF3366CC" gives the same, since the leading byte is masked off. Empty
// text, non-hex text or a number too long for 64 bits gives nullopt, and the card then falls back
// to the theme's primary colour.
std::optional<QColor> accentColour(const Json& user) {
  QString text = stringAt(user, "accent_color").trimmed();
  if (text.startsWith(QLatin1Char('#'))) text = text.mid(1);
  if (text.isEmpty()) return std::nullopt;
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok, 16);
  if (!ok) return std::nullopt;
  // Opaque: only the colour's own 24 bits count.
  const uint rgb = uint(value & 0xFFFFFF);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Drops a plus sign at the start together with the spaces after it, because the bubble draws its
// own plus glyph: "+ Add a status" becomes "Add a status". A plus further on in the text stays.
QString statusPromptText(const QString& prompt) {
  static const QRegularExpression lead(QStringLiteral("^\\+\\s*"));
  QString out = prompt;
  return out.remove(lead);
}

// Builds the panel once from the current user; it does not follow later changes. Without a user,
// only the switch row is shown. The window comes in separately because the logout reports there
// after the menu has closed.
QWidget* ownAccountsMenu(const FooterDeps& deps, QPointer<QWidget> window) {
  const std::optional<User>& user = deps.session.user();
  QList<QWidget*> rows;
  if (user) {
    KMenuItem::Options current;
    current.detail = QStringLiteral("@") + user->username();
    current.leading = new Avatar(user->name(), kCard.accountsAvatar,
                                 Avatar::Options{stringAt(user->json(), "avatar_url"), {}, 0, {}});
    current.checked = true;
    current.closeOnTap = true;
    // The account in use: choosing it only closes the menu.
    current.onTap = [] {};
    auto* row = new KMenuItem(user->name(), current);
    row->setObjectName(QStringLiteral("accounts-current"));
    rows << row << new KMenuDivider;
  }
  KMenuItem::Options change;
  change.icon = lineIcon(KLineGlyph::logout);
  change.closeOnTap = true;
  // Copied out of deps, which is only a reference valid during this call, while the tap comes
  // later.
  const auto logout = deps.logout;
  change.onTap = [window, logout] {
    // Signed out, the sign-in page lets another account in; a failure is
    // perform's notice in the window, the menu being closed already.
    if (window && logout) detach(perform(window, logout), "switch account");
  };
  auto* sw = new KMenuItem(deps.texts.t(QStringLiteral("switchAccount")), change);
  sw->setObjectName(QStringLiteral("accounts-switch"));
  rows << sw;
  auto* panel = new KMenuPanel(rows, kCard.accountsWidth, kCard.accountsPadding);
  panel->setObjectName(QStringLiteral("own-profile-accounts"));
  return panel;
}

// The copy of deps still refers to the same session, desktop and navigation areas, so these have
// to outlive the card. Both revision signals may fire for things the card does not show and
// therefore ask for an unforced check; a change of texts forces the rebuild. The last line builds
// the first content at once, so the card has a size before it is shown.
OwnProfileCard::OwnProfileCard(FooterDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("own-profile-card"));
  setFixedWidth(kCard.width);
  setAttribute(Qt::WA_TranslucentBackground);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  // The shadow's opacity is 255 × 0.32, rounded to 82. The widget takes ownership of the effect.
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, qRound(255 * kCard.shadowAlpha)));
  shadow->setOffset(0, kCard.shadowOffset);
  shadow->setBlurRadius(kCard.shadowBlur);
  setGraphicsEffect(shadow);
  // While open: the user, the status setting and the language.
  QPointer<OwnProfileCard> self(this);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { rebuildLater(false); });
  connect(&deps_.desktop.revision(), &ValueSignalBase::changed, this, [this] { rebuildLater(false); });
  if (deps_.texts.follow)
    deps_.texts.follow(this, [self] {
      if (self) self->rebuildLater(true);
    });
  rebuild();
}

// A text of everything whose change should redraw the card: the user's whole JSON, the effective
// status and the language. With nobody signed in it looks like "|online|en". Anything new that the
// card reads must be added here, or a change to it will go unnoticed by unforced checks.
QString OwnProfileCard::signature() const {
  const std::optional<User>& user = deps_.session.user();
  QString s = user ? QString::fromStdString(user->json().dump()) : QString();
  s += QLatin1Char('|') + ownCardStatus(deps_.desktop);
  s += QLatin1Char('|') + (deps_.texts.language ? deps_.texts.language() : QString());
  return s;
}

// Merges bursts of changes: while a check is queued, further calls only add their force flag. If
// session and desktop both change in one turn of the event loop, one check runs and at most one
// rebuild follows. One forced call among them is enough to rebuild even when the signature is
// unchanged.
void OwnProfileCard::rebuildLater(bool force) {
  forced_ = forced_ || force;
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QPointer<OwnProfileCard> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self) return;
        // Reset before rebuilding, so that a change announced during the rebuild can queue a new
        // check and is not lost.
        self->rebuildPending_ = false;
        const bool force = std::exchange(self->forced_, false);
        if (force || self->signature() != self->shownSignature_) self->rebuild();
      },
      Qt::QueuedConnection);
}

// Replaces the complete content, so widget pointers from before a rebuild must not be kept. The
// signature is recorded first and describes the data the new content is built from. The accent and
// banner address are refreshed here too, because paintEvent reads them later.
void OwnProfileCard::rebuild() {
  ++builds_;
  shownSignature_ = signature();
  if (content_) {
    layout_->removeWidget(content_);
    // deleteLater keeps the old content alive until control returns to the event loop; hiding it
    // stops it from showing through the new content until then.
    content_->hide();
    content_->deleteLater();
  }
  auto* content = new QWidget(this);
  content_ = content;
  content->setAttribute(Qt::WA_TranslucentBackground);
  layout_->addWidget(content);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KMenuColors colors = KMenuColors::of(this);
  const std::optional<User>& user = deps_.session.user();
  accent_ = user ? accentColour(user->json()).value_or(theme.colors.primary) : theme.colors.primary;
  bannerUrl_.clear();
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (!user) {
    // Nobody signed in: an empty card.
    updateGeometry();
    update();
    return;
  }
  const auto t = deps_.texts.t;
  const Json& json = user->json();
  const QString status = ownCardStatus(deps_.desktop);
  // The callbacks below can run after the card has closed, so they hold copies or guarded pointers
  // in place of references into the card.
  QPointer<NavigationArea> navigation(&deps_.navigation);
  const auto changed = deps_.changed;
  const FooterDeps menuDeps = deps_;
  ShellNeighbours* neighbours = &deps_.neighbours;
  QPointer<OwnProfileCard> self(this);

  // ---- the header: banner, avatar, status bubble
  bannerUrl_ = stringAt(json, "banner_url");
  // The user's own banner comes first, then the one from the profile theme unless that is a
  // built-in decoration. If neither gives an address, no image is made and paintEvent draws the
  // gradient instead.
  if (bannerUrl_.isEmpty()) {
    const std::optional<ProfileThemeBanner> themed = profileThemeBanner(this, field(json, "decorations"));
    if (themed && !themed->builtInDecoration) bannerUrl_ = themed->address;
  }
  if (!bannerUrl_.isEmpty()) {
    KivoraImage::Options o;
    o.width = kCard.width;
    o.height = kCard.banner + kCard.radius;
    o.fit = KImageFit::cover;
    o.cornerRadius = kCard.radius;
    const QColor accent = accent_;
    o.errorBuilder = [accent](QWidget* parent, const QString&) -> QWidget* {
      return new OwnCardAccentBox(accent, parent);
    };
    o.placeholder = [](QWidget*) -> QWidget* { return nullptr; };
    auto* banner = new KivoraImage(bannerUrl_, o, content);
    banner->setObjectName(QStringLiteral("own-profile-banner"));
    banner->setGeometry(0, 0, kCard.width, kCard.banner + int(kCard.radius));
    // Created after the banner and before the avatar, which puts it above the first and below the
    // second. It covers y 105 to 113, the part of the picture with the lower rounded corners.
    auto* edge = new OwnCardBannerEdge(content);
    edge->setGeometry(0, kCard.banner, kCard.width, int(kCard.radius));
  }
  const QString decoration = UserAvatar::shownCosmetic(*user);
  auto* avatar = new OwnCardAvatar(*user, status, t(status), decoration, colors.background, content);
  avatar->move(kCard.avatarLeft, decoration.isEmpty() ? kCard.avatarTop : kCard.avatarTopDecorated);

  const QString custom = stringAt(json, "status_text").trimmed();
  const bool placeholder = custom.isEmpty();
  // Stays empty when the status editor is not offered, which turns the bubble into plain display.
  std::function<void(QRectF)> editStatus;
  if (ShellNeighbours::offered(neighbours, NeighbourHook::showStatusEditor))
    editStatus = [self, neighbours](QRectF anchor) {
      if (!self) return;
      // Taken before closing, as the card may no longer exist afterwards. The window is guarded as
      // well and is checked again before the editor opens.
      QPointer<QWidget> window(self->window());
      closeOwnCard(self);
      if (window) neighbours->showStatusEditor(window, anchor);
    };
  // 300 - 104 - 14 = 182 pixels for the box, without the dots.
  const int bubbleWidth = kCard.width - kCard.bubbleLeft - kCard.bubbleRight;
  auto* bubble = new OwnCardBubble(placeholder ? statusPromptText(t(QStringLiteral("statusPrompt"))) : custom,
                                   placeholder, colors.surface, bubbleWidth, std::move(editStatus), content);
  // The widget begins at the small dot and not at the box, so it is moved back by the dot's
  // offset: at (90, 86) its box lands on (104, 96).
  bubble->move(kCard.bubbleLeft + int(kCard.smallDotAt.x()), kCard.bubbleTop + int(kCard.smallDotAt.y()));
  bubble->raise();
  // Banner, avatar and bubble are in no layout, so this spacer alone keeps the body below them and
  // makes the header count in sizeHint.
  column->addSpacing(kCard.header);

  // ---- the body
  auto* body = new QWidget(content);
  body->setObjectName(QStringLiteral("own-profile-body"));
  auto* rows = new QVBoxLayout(body);
  rows->setContentsMargins(kCard.body);
  rows->setSpacing(0);
  const int room = kCard.width - kCard.body.left() - kCard.body.right();

  auto* nameRow = new QWidget(body);
  auto* nameLine = new QHBoxLayout(nameRow);
  nameLine->setContentsMargins(0, 0, 0, 0);
  nameLine->setSpacing(4);
  auto* name = new QLabel(nameRow);
  name->setObjectName(QStringLiteral("own-profile-name"));
  name->setTextFormat(Qt::PlainText);
  KTextStyle nameStyle = theme.text.bodyMedium;
  nameStyle.size = kCard.nameSize;
  nameStyle.weight = QFont::Bold;
  // A profile's name style may replace the default one but not make the name lighter than bold; a
  // heavier weight is kept.
  if (const std::optional<KTextStyle> styled = profileNameStyle(json, nameStyle)) {
    nameStyle = *styled;
    nameStyle.weight = qMax(nameStyle.weight, int(QFont::Bold));
  }
  name->setFont(nameStyle.font());
  auto* verified = new VerifiedAdultBadge(*user, 20, nameRow);
  // The body leaves 300 - 32 = 268 pixels. A visible shield takes its width and the gap of 4 out
  // of that, so a shield 20 wide leaves 244 for the name. The text is shortened with the label's
  // final font, which is why the font is set first; the accessible name keeps the full name.
  const int nameRoom = room - (verified->showsShield() ? verified->sizeHint().width() + nameLine->spacing() : 0);
  name->setText(QFontMetrics(name->font()).elidedText(user->name(), Qt::ElideRight, nameRoom));
  name->setAccessibleName(user->name());
  name->setMaximumWidth(nameRoom);
  nameLine->addWidget(name);
  nameLine->addWidget(verified);
  nameLine->addStretch(1);
  rows->addWidget(nameRow);

  // The handle with copy and, once the identity card exists, share.
  auto* handleRow = new QWidget(body);
  handleRow->setObjectName(QStringLiteral("own-profile-identity"));
  auto* handleLine = new QHBoxLayout(handleRow);
  handleLine->setContentsMargins(0, 0, 0, 0);
  handleLine->setSpacing(4);
  const QString handleText = QStringLiteral("@") + user->username();
  auto* handle = new QLabel(handleText, handleRow);
  handle->setObjectName(QStringLiteral("own-profile-handle"));
  handle->setTextFormat(Qt::PlainText);
  handle->setFont(ownCardFont(this, kCard.handleSize, 500));
  handleLine->addWidget(handle);
  auto* copy = new KIcon(
      lineIcon(KLineGlyph::copy), QStringLiteral("copyHandle"),
      [handleText] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(handleText);
      },
      KIcon::Options{false, std::nullopt, kCard.handleIcon}, handleRow);
  copy->setObjectName(QStringLiteral("own-profile-copy-handle"));
  handleLine->addWidget(copy);
  if (ShellNeighbours::offered(neighbours, NeighbourHook::showProfileIdentity)) {
    // A copy, so that the share button passes on the user shown on this card even if the session's
    // user has changed by the time it is pressed.
    const User shown = *user;
    auto* share = new KIcon(lineIcon(KLineGlyph::share), QStringLiteral("shareProfile"), nullptr,
                            KIcon::Options{false, std::nullopt, kCard.handleIcon}, handleRow);
    share->setObjectName(QStringLiteral("own-profile-share"));
    QPointer<KIcon> shareView(share);
    // Set after construction because the callback needs a pointer to the button itself. The anchor
    // is measured while the button is still on screen, then the card closes, then the identity
    // view opens.
    share->setOnPressed([self, shareView, neighbours, shown] {
      if (!self || !shareView) return;
      const QRectF anchor = anchorRectOf(shareView);
      QPointer<QWidget> window(self->window());
      closeOwnCard(self);
      if (window) neighbours->showProfileIdentity(window, shown, anchor);
    });
    handleLine->addWidget(share);
  }
  handleLine->addStretch(1);
  rows->addWidget(handleRow);

  auto* live = new LiveWatchButton(user->id(), user->username(), body);
  live->setObjectName(QStringLiteral("own-profile-live-watch"));
  rows->addWidget(live, 0, Qt::AlignLeft);

  const QString pronouns = stringAt(json, "pronouns").trimmed();
  const QList<OwnBadge> badges = ownBadges(*user, theme);
  // The whole line, including its spacing, is left out when there are neither pronouns nor badges,
  // so no gap remains.
  if (!pronouns.isEmpty() || !badges.isEmpty()) {
    rows->addSpacing(kCard.wrapLineGap);
    auto* wrapRow = new QWidget(body);
    wrapRow->setObjectName(QStringLiteral("own-profile-tags"));
    auto* wrap = new KWrapLayout(kCard.wrapGap, kCard.wrapLineGap, wrapRow);
    if (!pronouns.isEmpty()) {
      auto* p = new QLabel(pronouns, wrapRow);
      p->setObjectName(QStringLiteral("own-profile-pronouns"));
      p->setTextFormat(Qt::PlainText);
      p->setFont(ownCardFont(this, kCard.textSize, 400));
      wrap->addWidget(p);
    }
    if (!badges.isEmpty()) {
      auto* strip = new OwnCardBadgeStrip(colors.surface, wrapRow);
      for (const OwnBadge& b : badges) strip->add(b.key, t(b.key), b.glyph, b.color);
      wrap->addWidget(strip);
    }
    rows->addWidget(wrapRow);
  }

  const QString bio = stringAt(json, "bio").trimmed();
  if (!bio.isEmpty()) {
    rows->addSpacing(kCard.sectionGap);
    KClampedText::Options o;
    o.maxLines = 3;
    o.lineHeight = kCard.lineHeight;
    auto* about = new KClampedText(bio, ownCardFont(this, kCard.textSize, 400), o, body);
    about->setObjectName(QStringLiteral("own-profile-bio"));
    about->setFixedWidth(room);
    // Fixed from the text's own height at 268 pixels, up to three lines, so a short bio takes only
    // the lines it needs.
    about->setFixedHeight(about->heightForWidth(room));
    rows->addWidget(about);
  }

  const auto showFull = deps_.showFullProfile;
  // Shared by the link and the collection row, which differ only in the tab they ask for. Window
  // first, then close, then open; if no profile opener was supplied, the card just closes.
  auto openFull = [self, showFull](const QString& tab) {
    if (!self) return;
    QPointer<QWidget> window(self->window());
    closeOwnCard(self);
    if (window && showFull) showFull(window, tab);
  };
  rows->addSpacing(kCard.sectionGap);
  auto* link = new OwnCardTextLink(t(QStringLiteral("viewFullBio")),
                                   [openFull] { openFull(QStringLiteral("profileMain")); }, body);
  link->setObjectName(QStringLiteral("own-profile-full-bio"));
  rows->addWidget(link, 0, Qt::AlignLeft);
  rows->addSpacing(kCard.sectionGap);
  rows->addWidget(new OwnCardCollectionRow(t(QStringLiteral("profileCollectionRow")), colors.surface,
                                           [openFull] { openFull(QStringLiteral("collection")); }, body));

  QList<KMenuItem*> first;
  KMenuItem::Options edit;
  edit.icon = lineIcon(KLineGlyph::edit);
  edit.closeOnTap = true;
  // The row closes the menu on tap, so this uses only what it captured and never the card itself.
  edit.onTap = [navigation, changed] {
    if (navigation) openSettingsSection(*navigation, changed, QStringLiteral("profile"));
  };
  auto* editRow = new KMenuItem(t(QStringLiteral("editProfile")), edit);
  editRow->setObjectName(QStringLiteral("own-profile-edit"));
  first << editRow;
  KMenuItem::Options statusRow;
  statusRow.leading = new PresenceSymbol(status, kVoiceMenuMetrics.presenceSymbol);
  // Built each time the submenu is asked for, from the copied deps, so it reads the state of that
  // moment.
  statusRow.submenu = [menuDeps](KMenuHost&) -> QWidget* { return statusMenu(menuDeps); };
  auto* statusItem = new KMenuItem(t(status), statusRow);
  statusItem->setObjectName(QStringLiteral("own-profile-status"));
  first << statusItem;
  KMenuItem::Options badgesRow;
  badgesRow.icon = lineIcon(KLineGlyph::reward);
  badgesRow.closeOnTap = true;
  badgesRow.onTap = [self, menuDeps] {
    // The dialog belongs to the window the card was shown in.
    QWidget* window = self ? self->window() : QApplication::activeWindow();
    if (window) detach(showBadgesDialog(QPointer<QWidget>(window), menuDeps), "badges dialog");
  };
  auto* badgesItem = new KMenuItem(t(QStringLiteral("badges")), badgesRow);
  badgesItem->setObjectName(QStringLiteral("own-profile-badges"));
  first << badgesItem;
  rows->addSpacing(kCard.sectionGap);
  rows->addWidget(new OwnCardRowGroup(first, colors.surface, body));

  QList<KMenuItem*> second;
  KMenuItem::Options liveRow;
  liveRow.icon = lineIcon(KLineGlyph::broadcast);
  liveRow.closeOnTap = true;
  liveRow.onTap = [navigation] {
    if (navigation) navigation->open(QStringLiteral("liveStudio"));
  };
  auto* liveItem = new KMenuItem(t(QStringLiteral("liveStudio")), liveRow);
  liveItem->setObjectName(QStringLiteral("own-profile-live"));
  second << liveItem;
  KMenuItem::Options switchRow;
  switchRow.icon = lineIcon(KLineGlyph::account);
  switchRow.submenu = [menuDeps](KMenuHost& host) -> QWidget* {
    // Passes the host's parent and not the host: the menu closes on the tap, while logout still
    // needs a living window for its notice.
    return ownAccountsMenu(menuDeps, QPointer<QWidget>(host.parentWidget()));
  };
  auto* switchItem = new KMenuItem(t(QStringLiteral("switchAccount")), switchRow);
  switchItem->setObjectName(QStringLiteral("own-profile-switch"));
  second << switchItem;
  rows->addSpacing(kCard.sectionGap);
  rows->addWidget(new OwnCardRowGroup(second, colors.surface, body));

  column->addWidget(body);
  updateGeometry();
  update();
}

// Measures the content's layout at the card's fixed width. The tags may wrap onto more lines, so
// the height is asked for at 300 pixels where the layout supports that. With nobody signed in the
// layout is empty and the height is 0.
QSize OwnProfileCard::sizeHint() const {
  if (!content_ || !content_->layout()) return QSize(kCard.width, 0);
  QLayout* l = content_->layout();
  const int h = l->hasHeightForWidth() ? l->totalHeightForWidth(kCard.width) : l->totalSizeHint().height();
  return QSize(kCard.width, h);
}

void OwnProfileCard::paintEvent(QPaintEvent*) {
  const KMenuColors colors = KMenuColors::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // Moved in by half a pixel, so the 1-pixel border drawn along this path falls on whole pixels
  // and is not cut off at the widget's edge.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCard.radius, kCard.radius);
  p.fillPath(shape, colors.background);
  if (deps_.session.user() && bannerUrl_.isEmpty()) {
    p.save();
    // Keeps the gradient within the rounded top corners. The clip is undone by restore before the
    // border is drawn, so the outline goes over the gradient at full width.
    p.setClipPath(shape);
    // Without a banner: a diagonal from the accent to the secondary colour.
    QColor from = accent_;
    from.setAlphaF(0.55);
    QColor to = KivoraTheme::of(this).colors.secondary;
    to.setAlphaF(0.35);
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), kCard.banner));
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    p.fillRect(QRectF(0, 0, width(), kCard.banner), gradient);
    p.restore();
  }
  p.setPen(QPen(colors.border, 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
}

// The parameters are values because a coroutine outlives the call that started it, and references
// could dangle once it suspends. A context that is already gone ends it at once. Otherwise the
// card opens above the anchor with a gap of 8, and the task finishes together with the menu's own
// task, whose result is dropped.
QCoro::Task<void> showOwnProfilePopover(QPointer<QWidget> context, FooterDeps deps, QRectF anchor) {
  if (!context) co_return;
  KMenuBuilder builder = [deps](KMenuHost&) -> QWidget* { return new OwnProfileCard(deps); };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::above;
  options.gap = kFooterMetrics.menuGap;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  co_await std::move(shown);
}

}  // namespace kivora
