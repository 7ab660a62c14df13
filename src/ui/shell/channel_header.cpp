/*
 * Shows the bar above the page and rebuilds it only when its content changes. Each notification of
 * the state and each resize runs refresh(), which collects the inputs, lets layoutChannelHeader()
 * decide what to show and sums the result up in a string. If that string differs from the one last
 * built, build() throws the child widgets away and makes new ones from the stored layout. Presses
 * go back to the voice area, the navigation or the preferences, and the header picks up their
 * effect through refresh() again.
 */
#include "ui/shell/channel_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "model/async/detach.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/friends/friends_header.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/shell/friends_screen_deps.h"
#include "ui/shell/shell_metrics.h"
#include "ui/sidebar/channel_steps.h"

namespace kivora {

namespace {

constexpr const char* kDmProfileKey = "desktop-dm-profile";

// Any name but these four, an empty one included, falls back to the icon of the current page.
KIconData headerIcon(const QString& icon, const QString& currentPage) {
  if (icon == QLatin1String("stage")) return lineIcon(KLineGlyph::megaphone);
  if (icon == QLatin1String("forum")) return lineIcon(KLineGlyph::forum);
  if (icon == QLatin1String("voice")) return lineIcon(KLineGlyph::speaker);
  if (icon == QLatin1String("text")) return lineIcon(KLineGlyph::hash);
  return routeIcon(currentPage);
}

// "members" has no branch of its own and takes the last line, which gives it the same glyph as
// "groupSettings".
KIconData buttonIcon(const QString& key) {
  if (key == QLatin1String("joinCall")) return lineIcon(KLineGlyph::phone);
  if (key == QLatin1String("camera")) return lineIcon(KLineGlyph::videoCamera);
  if (key == QLatin1String("threads")) return lineIcon(KLineGlyph::forum);
  if (key == QLatin1String("groupSettings")) return lineIcon(KLineGlyph::people);
  if (key == QLatin1String("pinned")) return lineIcon(KLineGlyph::pin);
  if (key == QLatin1String("showUserProfile")) return lineIcon(KLineGlyph::account);
  return lineIcon(KLineGlyph::people);
}

// Coroutines of their own: the header may be gone when the call starts.
QCoro::Task<void> startCallIn(QPointer<VoiceArea> voice, Channel channel, bool video) {
  if (!voice) co_return;
  QCoro::Task<void> started = voice->startCall(std::move(channel), false, video);
  co_await std::move(started);
}

// The leading icon, in the muted text colour.
class GlyphView : public QWidget {
 public:
  GlyphView(KIconData glyph, double size, QWidget* parent) : QWidget(parent), glyph_(std::move(glyph)) {
    setObjectName(QStringLiteral("channelHeaderIcon"));
    // A fractional size is rounded up, so 19.5 gives a 20 pixel box and the glyph is not cut off.
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TranslucentBackground);
  }
  const KIconData& glyph() const { return glyph_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    KAdaptiveIcon::paint(p, rect(), glyph_, KivoraTheme::of(this).colors.onSurfaceVariant, this);
  }

 private:
  KIconData glyph_;
};

// The message search field: a box that opens the search page.
class HeaderSearchField : public QWidget {
 public:
  HeaderSearchField(QString text, std::function<void()> open, QWidget* parent)
      : QWidget(parent), text_(std::move(text)), open_(std::move(open)) {
    setObjectName(QStringLiteral("channel-search"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The text is painted, not held by a label, so assistive tools learn it only from this name.
    setAccessibleName(text_);
    const KChannelHeaderMetrics& m = kChannelHeaderMetrics;
    setMinimumWidth(m.searchMinWidth);
    setMaximumWidth(m.searchMaxWidth);
    setFixedHeight(m.searchHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    return QSize(kChannelHeaderMetrics.searchMaxWidth, kChannelHeaderMetrics.searchHeight);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const KChannelHeaderMetrics& m = kChannelHeaderMetrics;
    const KivoraTheme& theme = KivoraTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraSurfaces::of(this).field);
    p.drawRoundedRect(rect(), m.searchRadius, m.searchRadius);
    // The glyph sits at the right end and the text takes the rest. With a width of 200, a padding
    // of 8 and an icon of 16, the glyph starts at 176 and the text runs from 8 to 168, which
    // leaves one padding between them. Longer text is elided to that width.
    const QRectF glyph(width() - m.searchPadding - m.searchIcon, (height() - m.searchIcon) / 2.0, m.searchIcon,
                       m.searchIcon);
    KAdaptiveIcon::paint(p, glyph, lineIcon(KLineGlyph::search), theme.colors.onSurfaceVariant, this);
    QFont f = theme.text.bodySmall.font();
    f.setPixelSize(m.searchTextSize);
    p.setFont(f);
    p.setPen(theme.colors.onSurfaceVariant);
    const QRectF textBox(m.searchPadding, 0, glyph.left() - 2 * m.searchPadding, height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(f).elidedText(text_, Qt::ElideRight, textBox.width()));
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Qt sends the release to the widget that was pressed, even outside it, so the position is
    // checked: dragging off the field before letting go opens nothing.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && open_) open_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Stands in for the click when the field has the keyboard focus. Other keys go to the base
    // class, which lets them travel on to the parent.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && open_) {
      open_();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  QString text_;
  std::function<void()> open_;
};

}  // namespace

ChannelHeader::ChannelHeader(KivoraState& state, QString page, ChannelHeaderHooks hooks, QWidget* parent)
    : QWidget(parent), state_(state), page_(std::move(page)), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("channelHeader"));
  connect(&state_, &KivoraState::notified, this, &ChannelHeader::refresh);
  refresh();
}

ChannelHeaderInputs ChannelHeader::inputs() const {
  const NavigationArea& navigation = state_.navigation();
  ChannelHeaderInputs in;
  in.currentPage = navigation.page();
  // A page given by the shell stays fixed for this header, while currentPage keeps following the
  // navigation. The two differ while an overlay is open.
  in.page = page_.isEmpty() ? in.currentPage : page_;
  const std::optional<Channel> channel = navigation.channel();
  in.channelOpen = channel.has_value();
  if (channel) {
    in.channelType = channel->type();
    // A group without a name of its own shows who is in it, as the list of
    // direct messages does.
    in.channelName = channel->guildId().isEmpty() ? directMessageName(*channel) : channel->name();
    in.channelGuildId = channel->guildId();
    in.channelIcon = string(field(channel->json(), "icon_url"));
    in.topic = channel->topic();
  }
  if (const std::optional<Guild> guild = navigation.guild()) in.guildName = guild->name();
  in.showMembers = navigation.showMembers();
  const Preferences* prefs = state_.preferences();
  // Without a stored choice the profile counts as shown. toggleProfileOrMembers() must assume the
  // same default, or the first press would change nothing.
  in.dmProfile = prefs ? prefs->getBool(QLatin1String(kDmProfileKey)).value_or(true) : true;
  // The layout is given the width of the whole window, not that of the header, which may be
  // narrower beside other panes.
  in.width = window() ? window()->width() : width();
  return in;
}

void ChannelHeader::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The width itself is not part of the string refresh() compares, so dragging the window's edge
  // rebuilds nothing until the layout comes out different.
  refresh();
}

void ChannelHeader::refresh() {
  const ChannelHeaderInputs in = inputs();
  const ChannelHeaderLayout next = layoutChannelHeader(in);
  QStringList keys;
  // An active button is marked with a star, as in "pinned,members*", so that switching a pane on
  // or off changes the string and redraws the button.
  for (const ChannelHeaderButton& b : next.buttons) keys << b.key + (b.active ? QStringLiteral("*") : QString());
  // What build() reads from outside the layout has to appear here too, or a change of it would not
  // show: the current page, the icon's URL and the language of the translated texts. The separator
  // is a control character, which keeps neighbouring fields apart: "ab" and "c" do not look like
  // "a" and "bc".
  const QString from = QStringList{QString::number(int(next.kind)),
                                   next.icon,
                                   in.currentPage,
                                   next.title,
                                   next.topic,
                                   keys.join(QLatin1Char(',')),
                                   next.searchName,
                                   in.channelIcon,
                                   state_.language(),
                                   QString::number(next.groupPicture)}
                           .join(QChar(0x1F));
  // builtFrom_ starts empty while the joined string holds at least its separators, so the first
  // refresh always builds.
  if (from == builtFrom_) return;
  // Stored before build(), because setting the fixed height there can send a resize that comes
  // back into refresh(). That nested call then finds the same string and returns.
  builtFrom_ = from;
  layout_ = next;
  build();
}

void ChannelHeader::build() {
  // Hidden at once but deleted later: a rebuild can be set off by a press on one of these very
  // buttons, and deleting it while its handler still runs would crash.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->deleteLater();
  }
  // The layout cannot wait like the children, since a widget accepts no second layout while it has
  // one. Deleting it leaves the widgets alone.
  delete row_;
  buttons_.clear();
  const KChannelHeaderMetrics& m = kChannelHeaderMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  row_ = new QHBoxLayout(this);
  row_->setSpacing(0);
  if (layout_.kind == ChannelHeaderKind::friends) {
    row_->setContentsMargins(0, 0, 0, 0);
    auto* friends = new DesktopFriendsHeader(friendsDeps(state_), this);
    row_->addWidget(friends, 1);
    // The title belongs to the friends header and is found by its object name. If the name does
    // not match, title_ is null and titleText() returns an empty string.
    title_ = friends->findChild<QLabel*>(QStringLiteral("friends-header-title"));
    setFixedHeight(m.height);
    return;
  }
  if (layout_.kind != ChannelHeaderKind::bar) {
    // The phone header comes with its screen; a title holds its place.
    row_->setContentsMargins(m.sideMargin, 0, m.sideMargin, 0);
    title_ = new QLabel(
state_.t(state_.navigation().page()), this);
    title_->setObjectName(QStringLiteral("mobileChannelHeader"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(theme.text.titleMedium.font());
    setThemedTextColor(title_, [](const KivoraTheme& t) { return t.colors.onSurface; });
    row_->addWidget(title_);
    row_->addStretch(1);
    setFixedHeight(m.height);
    return;
  }
  setFixedHeight(m.height);
  // The bottom margin of 1 keeps the children off the dividing line that paintEvent() draws there.
  row_->setContentsMargins(m.sideMargin, 0, m.sideMargin, 1);
  row_->addWidget(new GlyphView(headerIcon(layout_.icon, state_.navigation().page()), m.leadingIcon, this), 0,
                  Qt::AlignVCenter);
  if (layout_.groupPicture) {
    row_->addSpacing(m.pictureGap);
    // The layout only says that there is a picture, so its URL is read from the open channel
    // again. If the channel has closed meanwhile, the avatar gets an empty URL.
    const std::optional<Channel> channel = state_.navigation().channel();
    const QString url = channel ? string(field(channel->json(), "icon_url")) : QString();
    row_->addWidget(
        new Avatar(layout_.title, m.groupPicture, Avatar::Options{url, std::nullopt, 0, std::nullopt}, this), 0,
        Qt::AlignVCenter);
  }
  row_->addSpacing(m.titleGap);
  // Only titles marked as keys are translated. A channel's name is shown as it is, even when it
  // happens to equal a key.
  title_ = new QLabel(layout_.titleIsKey ? state_.t(layout_.title) : layout_.title, this);
  title_->setObjectName(QStringLiteral("channelHeaderTitle"));
  // Names and topics are typed by users, and a label left to guess the format would render markup
  // in them instead of showing it.
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(theme.text.titleMedium.font());
  setThemedTextColor(title_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  row_->addWidget(title_, 0, Qt::AlignVCenter);
  if (!layout_.topic.isEmpty()) {
    row_->addSpacing(m.topicGap);
    auto* line = new QWidget(this);
    line->setFixedSize(1, m.topicLineHeight);
    line->setAutoFillBackground(true);
    setThemedStyleSheet(
        line, [](const KivoraTheme& t) { return QStringLiteral("background: %1;").arg(cssColor(t.dividerColor)); });
    row_->addWidget(line, 0, Qt::AlignVCenter);
    row_->addSpacing(m.topicGap);
    topic_ = new QLabel(layout_.topic, this);
    topic_->setObjectName(QStringLiteral("channelHeaderTopic"));
    topic_->setTextFormat(Qt::PlainText);
    QFont f = theme.text.bodySmall.font();
    f.setPixelSize(m.topicTextSize);
    topic_->setFont(f);
    topic_->setMinimumWidth(0);
    // With its size hint ignored and no minimum width, the topic takes only the room that is left.
    // A long one is cut off rather than pushing the buttons out or widening the window.
    topic_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setThemedTextColor(topic_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
    row_->addWidget(topic_, 1, Qt::AlignVCenter);
  } else {
    // Takes the place of the topic, so the buttons stay at the right end.
    row_->addStretch(1);
  }
  QPointer<ChannelHeader> self(this);
  for (const ChannelHeaderButton& b : layout_.buttons) {
    QWidget* view = nullptr;
    if (b.key == QLatin1String("search")) {
      row_->addSpacing(m.searchGap);
      // The placeholder is filled after translation, so each language can put the name where it
      // belongs: "Search {name}" with "general" becomes "Search general".
      const QString text = state_.t(QStringLiteral("searchIn")).replace(QLatin1String("{name}"), layout_.searchName);
      view = search_ = new HeaderSearchField(
          text,
          [self] {
            if (self) self->openSearch();
          },
          this);
      row_->addWidget(view, 1, Qt::AlignVCenter);
      row_->addSpacing(m.searchGap);
      // Listed under its key like the buttons, so that buttonKeys() keeps the order on screen. The
      // rest of the loop is skipped because it would add the field again, without its stretch.
      buttons_.append({b.key, view});
      continue;
    }
    // The hook is asked for these keys alone. Without a hook, or when it returns null, the icon
    // button below is made instead.
    if ((b.key == QLatin1String("threads") || b.key == QLatin1String("groupSettings") ||
         b.key == QLatin1String("pinned")) &&
        hooks_.button)
      view = hooks_.button(b.key, this);
    if (!view) {
      std::function<void()> press;
      if (b.key == QLatin1String("joinCall"))
        press = [self] {
          if (self) self->startCall(false);
        };
      if (b.key == QLatin1String("camera"))
        press = [self] {
          if (self) self->startCall(true);
        };
      if (b.key == QLatin1String("pinned"))
        press = [self] {
          // The anchor is looked up at the press, as the button does not exist yet when this
          // handler is made.
          if (self && self->hooks_.showPins) self->hooks_.showPins(self->button(QStringLiteral("pinned")));
        };
      if (b.key == QLatin1String("showUserProfile") || b.key == QLatin1String("members"))
        press = [self] {
          if (self) self->toggleProfileOrMembers();
        };
      // The neighbours' buttons do nothing until their screens come.
      if (!press) press = [] {};
      auto* icon = new KIcon(buttonIcon(b.key), b.key, std::move(press),
                             KIcon::Options{b.active, std::nullopt, m.buttonSize}, this);
      icon->setProperty("active", b.active);
      view = icon;
    }
    row_->addWidget(view, 0, Qt::AlignVCenter);
    buttons_.append({b.key, view});
  }
}

QString ChannelHeader::titleText() const { return title_ ? title_->text() : QString(); }
QString ChannelHeader::topicText() const { return topic_ ? topic_->text() : QString(); }

QStringList ChannelHeader::buttonKeys() const {
  QStringList keys;
  for (const auto& [key, view] : buttons_) keys << key;
  return keys;
}

// Null for a key that is not in the bar, and also for a view that has been destroyed, since the
// list holds guarded pointers.
QWidget* ChannelHeader::button(const QString& key) const {
  for (const auto& [k, view] : buttons_)
    if (k == key) return view;
  return nullptr;
}

void ChannelHeader::startCall(bool video) {
  const std::optional<Channel> channel = state_.navigation().channel();
  if (!channel) return;
  QPointer<VoiceArea> voice(&state_.voice());
  // The channel is copied at the press, so opening another one while the call is being set up does
  // not redirect it.
  const Channel target = *channel;
  KAction call = [voice, target, video] { return startCallIn(voice, target, video); };
  detach(perform(this, std::move(call)), "call start");
}

void ChannelHeader::toggleProfileOrMembers() {
  // The button on show decides what is toggled: the profile beside a direct conversation, or else
  // the member list. With nothing stored yet, the first press reads true and writes false, which
  // hides the profile.
  if (button(QStringLiteral("showUserProfile"))) {
    // The choice is this computer's, kept across accounts.
    if (Preferences* prefs = state_.preferences())
      prefs->setBool(QLatin1String(kDmProfileKey), !prefs->getBool(QLatin1String(kDmProfileKey)).value_or(true));
  } else {
    state_.navigation().setShowMembers(!state_.navigation().showMembers());
  }
  // The header listens to the state and not to the preferences, so a new profile choice has to be
  // announced here to be seen.
  state_.changed();
}

void ChannelHeader::openSearch() { state_.navigation().open(QStringLiteral("search")); }

void ChannelHeader::paintEvent(QPaintEvent*) {
  // The friends header and the phone header get no dividing line from here.
  if (layout_.kind != ChannelHeaderKind::bar) return;
  QPainter p(this);
  p.fillRect(QRect(0, height() - 1, width(), 1), KivoraTheme::of(this).dividerColor);
}

}  // namespace kivora
