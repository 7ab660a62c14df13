/*
 * Builds a row of the friends list and turns input on it into actions. The constructor and
 * setData() both end in fill(), which carries the data into the widgets and replaces a part only
 * when the value it was made from has changed. Pointer events and the application's focus signal
 * set two flags, and placeActions() turns those flags into visible or hidden buttons. Clicks, keys
 * and buttons lead to a conversation, a profile, the person's menu or the relationship callback;
 * the coroutines among these are detached, so no event handler waits for them.
 */
#include "ui/friends/friend_row.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/friends/friends_metrics.h"
#include "ui/friends/friends_rules.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/perform.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/user_avatar.h"
#include "ui/people/person_region.h"
#include "ui/people/user_badges.h"

namespace kivora {

namespace {

// A glyph in the muted text colour.
class FriendGlyph : public QWidget {
 public:
  FriendGlyph(KIconData glyph, int size, QWidget* parent) : QWidget(parent), glyph_(std::move(glyph)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    KAdaptiveIcon::paint(p, rect(), glyph_, KivoraTheme::of(this).colors.onSurfaceVariant, this);
  }

 private:
  KIconData glyph_;
};

// Any key other than the three named gets the three-dot glyph. This matches the last branch in
// fill(), where such a key opens the menu, so a new key needs a case in both places.
KIconData actionGlyph(const QString& key) {
  if (key == QLatin1String("accept")) return lineIcon(KLineGlyph::check);
  if (key == QLatin1String("ignore")) return lineIcon(KLineGlyph::close);
  if (key == QLatin1String("message")) return lineIcon(KLineGlyph::chat);
  return lineIcon(KLineGlyph::moreVertical);
}

// A coroutine, so the anchor and the actions are taken by value and stay valid while it is
// suspended. The anchor may already be gone at the start, and then no menu opens. What the menu
// returns is dropped, since the builder receives the actions themselves.
QCoro::Task<void> showPersonMenu(QPointer<QWidget> anchor, std::vector<MenuAction> actions) {
  if (!anchor) co_return;
  KMenuBuilder builder = [actions](KMenuHost& host) -> QWidget* {
    return new KMenuPanel(desktopMenuRows(&host, actions), kMenuMetrics.panelWidth);
  };
  AnchoredMenuOptions options;
  options.alignEnd = true;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(anchor, anchorRectOf(anchor), builder, options);
  co_await std::move(shown);
}

// Holds its own copy of `open` for as long as the conversation is being opened. If the function is
// a coroutine lambda, its captures live in that copy and must outlast each suspension. An empty
// function completes at once without doing anything.
QCoro::Task<void> openDmOf(std::function<QCoro::Task<void>(User)> open, User user) {
  if (!open) co_return;
  QCoro::Task<void> opening = open(std::move(user));
  co_await std::move(opening);
}

}  // namespace

FriendAction::FriendAction(KIconData glyph, QString labelKey, std::function<void()> action, QWidget* parent)
    : QWidget(parent), key_(std::move(labelKey)) {
  // Reads key_, not labelKey, which was moved from in the initialiser list and no longer holds the
  // key.
  setObjectName(QStringLiteral("friend-action-") + key_);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  KIcon::Options options;
  options.size = kFriendRow.actionGlyph;
  button_ = new KIcon(std::move(glyph), key_, std::move(action), options, this);
  button_->setFixedSize(kFriendRow.action, kFriendRow.action);
  // Half the side as corner radius makes the square button a circle: a side of 32 gives a radius
  // of 16.
  setThemedStyleSheet(button_, [](const KivoraTheme& t) {
    return QStringLiteral("QAbstractButton { background: %1; border-radius: %2px; } QAbstractButton:hover { background: %3; }")
        .arg(cssColor(t.colors.surfaceContainerHighest))
        .arg(kFriendRow.action / 2)
        .arg(cssColor(t.hoverColor));
  });
  row->addWidget(button_);
}

void FriendAction::press() { button_->click(); }

DesktopFriendRow::DesktopFriendRow(FriendsDeps deps, FriendRowData data, OnRelationship onRelationship,
                                   QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), data_(std::move(data)), onRelationship_(std::move(onRelationship)) {
  setObjectName(QStringLiteral("friend-row-") + data_.user.id());
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(kFriendRow.height);
  auto* outer = new QVBoxLayout(this);
  // The one pixel on top keeps the content clear of the divider, which paintEvent() draws on the
  // row's first line.
  outer->setContentsMargins(0, 1, 0, 0);
  content_ = new QWidget;
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(kFriendRow.sidePadding, 0, kFriendRow.sidePadding, 0);
  row->setSpacing(kFriendRow.gap);
  avatarSlot_ = new QHBoxLayout;
  avatarSlot_->setContentsMargins(0, 0, 0, 0);
  row->addLayout(avatarSlot_);
  auto* middle = new QVBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  nameRow_ = new QHBoxLayout;
  nameRow_->setSpacing(kFriendRow.lineGlyphGap);
  name_ = new QLabel;
  name_->setObjectName(QStringLiteral("friend-name"));
  // Names are text chosen by people. Without the plain format QLabel would guess, and a name such
  // as <b>x</b> would be rendered as markup instead of shown as typed.
  name_->setTextFormat(Qt::PlainText);
  name_->setFont(KivoraTheme::of(this).text.titleSmall.font());
  name_->setCursor(Qt::PointingHandCursor);
  // The row sees the label's mouse events first, so that a click on the name can open the profile;
  // see eventFilter().
  name_->installEventFilter(this);
  setThemedTextColor(name_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  nameRow_->addWidget(name_);
  nameRow_->addStretch(1);
  middle->addLayout(nameRow_);
  lineRow_ = new QHBoxLayout;
  QHBoxLayout* line = lineRow_;
  line->setSpacing(kFriendRow.lineGlyphGap);
  subtitle_ = new QLabel;
  subtitle_->setObjectName(QStringLiteral("friend-subtitle"));
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setFont(KivoraTheme::of(this).text.bodySmall.font());
  // Ignored makes the layout disregard the text's own width, so a long subtitle is cut off at the
  // space left over instead of pushing the actions out of the row.
  subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setThemedTextColor(subtitle_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  line->addWidget(subtitle_, 1);
  middle->addLayout(line);
  row->addLayout(middle, 1);
  actionsRow_ = new QHBoxLayout;
  actionsRow_->setSpacing(kFriendRow.actionGap);
  row->addLayout(actionsRow_);
  outer->addWidget(new PersonRegion(deps_.people, data_.user, content_));
  // The row's own focus events say nothing about its buttons, so focus is followed for the whole
  // application. Focus on a child counts as focus on the row, which keeps the buttons visible
  // while the keyboard moves among them. `now` is null when no widget has the focus, and that
  // clears the flag.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    const bool focused = now && (now == this || isAncestorOf(now));
    if (focused == focused_) return;
    focused_ = focused;
    placeActions();
  });
  fill();
}

// Replaces the callback together with the data. Buttons that fill() keeps still use the new
// values, because their closures look them up in the row when pressed.
void DesktopFriendRow::setData(FriendRowData data, OnRelationship onRelationship) {
  data_ = std::move(data);
  onRelationship_ = std::move(onRelationship);
  fill();
}

QWidget* DesktopFriendRow::avatarView() const { return avatar_; }

void DesktopFriendRow::fill() {
  const User& user = data_.user;
  const QString status = stringAt(data_.presence, "status");
  // Only what changes is made again: a presence burst redraws the rows in
  // view without building their names and actions anew.
  // A new status alone repaints the mark; the picture stays.
  const QString shownStatus = status.isEmpty() ? QStringLiteral("invisible") : status;
  // Everything that decides the picture, joined into one string and stored on the avatar as a
  // property. If only the status differs, say "idle" after "online", the key is equal and the
  // existing avatar just gets a new mark; a changed name or picture makes a new avatar.
  const QString avatarKey = user.id() + QLatin1Char(' ') + user.avatar() + QLatin1Char(' ') +
                            UserAvatar::shownCosmetic(user) + QLatin1Char(' ') + user.name();
  if (avatar_ && avatar_->presenceSymbol() && avatar_->property("friendAvatarKey").toString() == avatarKey) {
    if (avatar_->presenceSymbol()->status() != shownStatus) avatar_->presenceSymbol()->setStatus(shownStatus);
  } else {
    if (avatar_) {
      // deleteLater() waits for the event loop, so the old avatar is hidden first; otherwise it
      // would take up room beside its successor until then.
      avatar_->hide();
      avatar_->deleteLater();
    }
    UserAvatar::Options options;
    options.presence = shownStatus;
    avatar_ = new UserAvatar(user, kFriendRow.avatar, options, content_);
    avatar_->setProperty("friendAvatarKey", avatarKey);
    avatar_->setCursor(Qt::PointingHandCursor);
    avatar_->installEventFilter(this);
    avatarSlot_->addWidget(avatar_);
  }
  name_->setText(user.name());
  name_->setAccessibleName(user.name());
  if (!badges_ || badgesFor_ != user.id()) {
    if (badges_) {
      badges_->hide();
      badges_->deleteLater();
    }
    badgesFor_ = user.id();
    badges_ = new UserBadges(user, deps_.community, deps_.texts.t, content_);
    // Index 1 lies between the name and the stretch, so the badges follow the name directly.
    nameRow_->insertWidget(1, badges_);
  }
  subtitle_->setText(data_.subtitle);
  const QString glyph = friendLineGlyph(data_.presence);
  // Going from "mobile" to an empty glyph removes the view and leaves none; going from empty to
  // "activity" puts one before the subtitle. An unchanged glyph leaves the widget alone.
  if (glyph != glyph_ || (!glyphView_ && !glyph.isEmpty())) {
    glyph_ = glyph;
    if (glyphView_) {
      glyphView_->hide();
      glyphView_->deleteLater();
    }
    glyphView_ = nullptr;
    if (!glyph_.isEmpty()) {
      const KIconData icon = glyph_ == QLatin1String("activity") ? lineIcon(KLineGlyph::game)
                             : glyph_ == QLatin1String("mobile") ? lineIcon(KLineGlyph::phone)
                                                                 : lineIcon(KLineGlyph::desktop);
      glyphView_ = new FriendGlyph(icon, kFriendRow.lineGlyph, content_);
      glyphView_->setObjectName(QStringLiteral("friend-line-") + glyph_);
      lineRow_->insertWidget(0, glyphView_);
    }
  }
  setAccessibleName(user.name() + QStringLiteral(", ") + data_.subtitle);
  // The buttons depend on the type alone. Keeping them through other updates means a presence
  // change cannot take away a button that is focused or being pressed.
  if (shownFor_ != data_.type) {
    shownFor_ = data_.type;
    for (FriendAction* a : actions_) a->deleteLater();
    actions_.clear();
    // The closures hold a guarded pointer, so a press that arrives after the row is gone does
    // nothing.
    QPointer<DesktopFriendRow> self(this);
    for (const QString& key : friendRowActions(data_.type)) {
      std::function<void()> act;
      if (key == QLatin1String("accept") || key == QLatin1String("ignore")) {
        const bool accept = key == QLatin1String("accept");
        act = [self, accept] {
          if (!self || !self->onRelationship_) return;
          // Copied out of the row because the task may still be running when setData() replaces
          // the callback or the row is destroyed.
          OnRelationship change = self->onRelationship_;
          self->run([change, accept] { return change(accept); });
        };
      } else if (key == QLatin1String("message")) {
        act = [self] {
          if (!self) return;
          std::function<QCoro::Task<void>(User)> open = self->deps_.people.openDm;
          User user = self->data_.user;
          self->run([open, user] { return openDmOf(open, user); });
        };
      } else {
        act = [self] {
          if (self) self->openMenu();
        };
      }
      auto* action = new FriendAction(actionGlyph(key), key, std::move(act), content_);
      actionsRow_->addWidget(action);
      actions_.append(action);
    }
  }
  // Needed at the end because buttons made above would otherwise appear on a row that is neither
  // hovered nor focused.
  placeActions();
}

void DesktopFriendRow::placeActions() {
  const bool shown = hovered_ || focused_;
  for (FriendAction* a : actions_) a->setVisible(shown);
  update();
}

// Answers from the same two flags that placeActions() uses, not from the widgets' visibility, so
// it also holds while the window itself is not shown.
QStringList DesktopFriendRow::shownActions() const {
  QStringList keys;
  if (!hovered_ && !focused_) return keys;
  for (FriendAction* a : actions_) keys << a->labelKey();
  return keys;
}

// Finds hidden buttons too; null when the row's type does not offer that action.
FriendAction* DesktopFriendRow::action(const QString& key) const {
  for (FriendAction* a : actions_)
    if (a->labelKey() == key) return a;
  return nullptr;
}

// Takes a function that makes the task, not a task already started, so nothing has begun before
// perform() has both the row and the action.
void DesktopFriendRow::run(std::function<QCoro::Task<void>()> action) {
  detach(perform(this, std::move(action)), "friend row");
}

void DesktopFriendRow::activate() {
  if (data_.type == QLatin1String("friend")) {
    std::function<QCoro::Task<void>(User)> open = deps_.people.openDm;
    User user = data_.user;
    run([open, user] { return openDmOf(open, user); });
    return;
  }
  openProfile(this);
}

void DesktopFriendRow::openProfile(QWidget* anchor) {
  // The row is passed as the context whichever widget was clicked; only the rectangle comes from
  // the anchor, which is the name, the avatar or the row itself.
  if (deps_.showProfile) deps_.showProfile(this, data_.user, anchorRectOf(anchor));
}

void DesktopFriendRow::openMenu() {
  FriendAction* more = action(QStringLiteral("more"));
  // Types without a "more" action still get a menu, placed at the row.
  QWidget* anchor = more ? static_cast<QWidget*>(more) : this;
  detach(showPersonMenu(QPointer<QWidget>(anchor), userContextActions(deps_.people, this, data_.user)),
         "person menu");
}

QSize DesktopFriendRow::sizeHint() const { return {QWidget::sizeHint().width(), kFriendRow.height}; }

int DesktopFriendRow::heightForWidth(int) const { return kFriendRow.height; }

void DesktopFriendRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const KivoraTheme& theme = KivoraTheme::of(this);
  p.fillRect(QRect(kFriendRow.sidePadding, 0, width() - 2 * kFriendRow.sidePadding, 1), theme.dividerColor);
  // Focus on one of the buttons shows the actions but does not tint the row; only the pointer or
  // the row's own focus does.
  if (hovered_ || (focused_ && hasFocus())) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.hoverColor);
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 0), kFriendRow.radius, kFriendRow.radius);
  }
  if (hasFocus()) {
    p.setPen(QPen(theme.focusColor, 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so the path is inset by one more pixel: with its
    // top at 2 the ring covers 1 to 3 and stays off the divider at 0.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 2, -1, -1), kFriendRow.radius, kFriendRow.radius);
  }
}

void DesktopFriendRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  placeActions();
}

void DesktopFriendRow::leaveEvent(QEvent*) {
  hovered_ = false;
  placeActions();
}

// Moving between the row and one of its buttons leaves focused_ unchanged, so placeActions() is
// not called; the ring depends on hasFocus() and is repainted from here.
void DesktopFriendRow::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  update();
}

void DesktopFriendRow::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  update();
}

void DesktopFriendRow::mousePressEvent(QMouseEvent* e) {
  // Accepting the left press keeps it from travelling on to the parent, so the row also receives
  // the release, which is what activates it. Other buttons get the default handling.
  if (e->button() == Qt::LeftButton) e->accept();
  else QWidget::mousePressEvent(e);
}

void DesktopFriendRow::mouseReleaseEvent(QMouseEvent* e) {
  // Releasing outside the row cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

void DesktopFriendRow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    activate();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool DesktopFriendRow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == name_ || watched == avatar_)) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::LeftButton) {
      openProfile(static_cast<QWidget*>(watched));
      // Swallows the release. If it went on to the row, mouseReleaseEvent() would call activate()
      // as well, and one click would open both the profile and a friend's conversation.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kivora
