/*
 * Shows a user's profile and decides whether it opens as a popover, full profile, dialog or layer
 * over the window. ProfilePage holds the state (user, drafts, tab, editing flag), and rebuild
 * replaces the whole content widget with one made from it. Session, desktop and language signals
 * go through rebuildIfChanged, which compares a key first, while presence just repaints. The text
 * controllers belong to the page and not to the content, so drafts outlive a rebuild. Coroutines
 * that wait on the page's behalf test guarded pointers before touching it again.
 */
#include "ui/people/profile_page.h"

#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QCoreApplication>
#include <QScrollArea>
#include <QTimer>
#include <coroutine>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/brand/brand.h"
#include "ui/design/colour_helpers.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/live_avatar_mark.h"
#include "ui/kit/live_watch_button.h"
#include "ui/kit/perform.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/presence_symbol.h"
#include "ui/kit/verified_adult_badge.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/profile_identity.h"
#include "ui/people/profile_labels.h"
#include "ui/people/profile_metrics.h"
#include "ui/people/profile_rules.h"
#include "ui/people/profile_sections.h"
#include "ui/people/profile_tag.h"
#include "ui/chat/report_dialog.h"

namespace kivora {

namespace {

const ProfilePageMetrics& pageM = kProfilePage;

// The layout is installed on `owner` by its constructor. A widget can hold one layout, so call
// this once per widget.
QVBoxLayout* pageColumn(QWidget* owner, int spacing = 0, int margin = 0) {
  auto* c = new QVBoxLayout(owner);
  c->setContentsMargins(margin, margin, margin, margin);
  c->setSpacing(spacing);
  return c;
}

// An empty spacer that draws nothing. It has no parent until the caller adds it to a layout.
QWidget* pageDivider(int height) {
  auto* d = new QWidget;
  d->setFixedHeight(height);
  return d;
}

// The header's background: the accent colour's gradient, over the whole
// header on a wide window, over the top strip on a narrow one.
class ProfileHeaderBackground : public QWidget {
 public:
  ProfileHeaderBackground(QColor accent, bool narrow, QWidget* parent)
      : QWidget(parent), accent_(std::move(accent)), narrow_(narrow) {
    // The background spans the whole header, so clicks must pass through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The theme colour is read at each paint and follows the theme, whereas the accent stays as
    // given until the header is built again.
    const KColorScheme& c = KivoraContext(this).colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF area(rect());
    if (narrow_) area.setHeight(pageM.narrowStrip);
    QColor from = accent_;
    QColor to = c.secondary;
    from.setAlphaF(narrow_ ? 0.45 : 0.30);
    to.setAlphaF(narrow_ ? 0.25 : 0.20);
    QLinearGradient g(area.topLeft(), area.bottomRight());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    QPainterPath shape;
    shape.addRoundedRect(area, pageM.headerRadius, pageM.headerRadius);
    p.fillPath(shape, g);
  }

 private:
  QColor accent_;
  bool narrow_;
};

// A tappable surface (the status bubble, the names row).
class ProfileTappable : public QWidget {
 public:
  // An empty callback leaves the surface inert: no hand cursor and no keyboard focus, and both
  // event handlers test for it too.
  ProfileTappable(std::function<void(QRectF)> onTap, QWidget* parent = nullptr) : QWidget(parent), onTap_(std::move(onTap)) {
    if (onTap_) {
      setCursor(Qt::PointingHandCursor);
      setFocusPolicy(Qt::StrongFocus);
    }
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The tap counts on release and just while the pointer is still inside, so pressing and
    // dragging off cancels it.
    if (onTap_ && rect().contains(e->position().toPoint())) onTap_(anchorRectOf(this));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (onTap_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
      onTap_(anchorRectOf(this));
      return;
    }
    // The base class ignores the key, which lets it travel up to the parents. That is how Escape
    // pressed on a focused row reaches ProfilePage::keyPressEvent.
    QWidget::keyPressEvent(e);
  }

 private:
  std::function<void(QRectF)> onTap_;
};

QString pageOwnStatus(const DesktopArea& desktop) { return ownStatus(desktop); }

}  // namespace

ProfilePage::ProfilePage(ProfilePageDeps deps, User user, bool closable, bool openEditor, QString initialTab,
                         QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      user_(std::move(user)),
      closable_(closable),
      openEditor_(openEditor),
      tab_(initialTab.isEmpty() ? QStringLiteral("profileMain") : std::move(initialTab)) {
  setObjectName(QStringLiteral("profile-page"));
  // The page must be able to take focus itself, or Escape would not arrive when no child has it.
  setFocusPolicy(Qt::StrongFocus);
  // The drafts are taken from the record once, here; rebuild() does not refill them, so it cannot
  // overwrite what has been typed.
  const ProfileDraft draft = ProfileDraft::of(user_);
  name_ = new KTextController(draft.name, this);
  bio_ = new KTextController(draft.bio, this);
  pronouns_ = new KTextController(draft.pronouns, this);
  accent_ = new KTextController(draft.accent, this);
  nameStyle_ = draft.nameStyle;
  outer_ = pageColumn(this);
  // The whole page follows the signed-in record, the own status and the
  // language; presence redraws only the avatar and the names.
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { rebuildIfChanged(); });
  connect(&deps_.desktop.revision(), &ValueSignalBase::changed, this, [this] { rebuildIfChanged(); });
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { rebuildIfChanged(); });
  rebuild();
  // A notifier in the deps wins over the app's. When there is neither, or the app's object is not
  // a ValueSignalBase, the page works without presence redraws.
  ValueSignalBase* presence = deps_.presence;
  if (!presence && KivoraContext(this).hasApp())
    presence = qobject_cast<ValueSignalBase*>(KivoraContext(this).app().presenceNotifier());
  if (presence) connect(presence, &ValueSignalBase::changed, this, [this] { redrawPresence(); });
}

ProfilePage::~ProfilePage() = default;

// Compared by id, because the session's record and the page's copy may differ in content. Signed
// out, this is false for every user.
bool ProfilePage::self() const {
  const std::optional<User>& own = deps_.session.user();
  return own && own->id() == user_.id();
}

bool ProfilePage::narrow() const {
  const QWidget* w = window();
  return w && w != this ? !desktopPopovers(this) : !desktopPopovers(this);
}

// Read while the widgets are built, so the header and the names row show the draft name during
// editing.
QString ProfilePage::nameShown() const { return editing_ ? name_->text() : user_.name(); }

void ProfilePage::rebuildIfChanged() {
  const std::optional<User>& own = deps_.session.user();
  // Everything outside the page that the content depends on, joined into one string: the own
  // record, the own status, the language and one translated word. The word makes the key differ
  // when the texts change although the language code does not.
  const QString key = QString::fromStdString(own ? own->json().dump() : std::string()) + QLatin1Char('|') +
                      pageOwnStatus(deps_.desktop) + QLatin1Char('|') +
                      (deps_.texts.language ? deps_.texts.language() : QString()) + QLatin1Char('|') +
                      deps_.texts.t(QStringLiteral("profile"));
  // A signal that changed none of these must not rebuild, since that would throw away the content
  // widget with its scroll position and focus.
  if (key == builtKey_) return;
  rebuild();
}

void ProfilePage::rebuild() {
  const std::optional<User>& own = deps_.session.user();
  // The same parts in the same order as in rebuildIfChanged. Add a part in both places; if the two
  // keys differ in form, every signal causes a rebuild.
  builtKey_ = QString::fromStdString(own ? own->json().dump() : std::string()) + QLatin1Char('|') +
              pageOwnStatus(deps_.desktop) + QLatin1Char('|') +
              (deps_.texts.language ? deps_.texts.language() : QString()) + QLatin1Char('|') +
              deps_.texts.t(QStringLiteral("profile"));
  ++builds_;
  // The own page picks up the session's newest record, but not during editing. Another user's page
  // keeps the record it was opened with.
  if (self() && !editing_ && own) user_ = *own;
  const bool isNarrow = narrow();
  builtNarrow_ = isNarrow;
  if (content_) {
    // A rebuild can start from a click inside the old content, as when a tab calls selectTab, so
    // deleting at once would destroy the widget whose handler is still running. Until the event
    // loop deletes it, hiding keeps it from showing beside the new one.
    content_->hide();
    content_->deleteLater();
  }
  QWidget* next = nullptr;
  // The order of the tests matters. The editor form needs the own page on a wide window, and the
  // phone form the own page on a narrow one while not editing. The rest is the page form: other
  // users at any width, and the own page during inline editing.
  if (self() && openEditor_ && !isNarrow) {
    form_ = QStringLiteral("editor");
    next = buildEditor();
  } else if (isNarrow && self() && !editing_) {
    form_ = QStringLiteral("phone");
    next = buildPhone();
  } else {
    form_ = QStringLiteral("page");
    next = buildPage(isNarrow);
  }
  content_ = next;
  outer_->addWidget(next);
}

void ProfilePage::redrawPresence() {
  // Only the presence mark and the names' row repaint; nothing is built
  // again and the page keeps its layout.
  ++presenceRedraws_;
  if (names_) names_->update();
  if (avatarSlot_) avatarSlot_->update();
}

void ProfilePage::setEditing(bool editing) {
  if (editing_ == editing) return;
  // Set before rebuild(), which reads the flag to pick the form and to decide whether user_ is
  // refreshed. Leaving the editing mode therefore also brings back the session's record.
  editing_ = editing;
  rebuild();
}

// The key is not checked here: one that buildPage does not know gives a page without a tab
// section.
void ProfilePage::selectTab(const QString& tab) {
  if (tab_ == tab) return;
  tab_ = tab;
  rebuild();
}

void ProfilePage::keyPressEvent(QKeyEvent* e) {
  // A page that cannot be closed passes Escape on, so a surrounding widget may use it.
  if (e->key() == Qt::Key_Escape && closable_) {
    closePage();
    return;
  }
  QWidget::keyPressEvent(e);
}

void ProfilePage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  rebuildIfNarrowChanged();
}

void ProfilePage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  rebuildIfNarrowChanged();
}

// Built before it had its window, or the window crossed the desktop width.
void ProfilePage::rebuildIfNarrowChanged() {
  // builtNarrow_ is empty before the first build, and events up to then do nothing. Afterwards an
  // ordinary resize costs one comparison, and a rebuild happens just when the answer changes.
  if (builtNarrow_ && *builtNarrow_ != narrow()) rebuild();
}

void ProfilePage::closePage() {
  // ProfileLayer deletes itself on this signal, while profilePageDialog does not listen to it and
  // relies on the next call. The layer uses deleteLater, so this page is still alive for that
  // call.
  emit closeRequested();
  closeEnclosingPopup(this);
}

QWidget* ProfilePage::buildHeader(bool isNarrow) {
  // A missing accent, or one that does not give a colour, falls back to the theme's primary.
  const QColor accent =
      accentColour(stringAt(user_.json(), "accent_color")).value_or(KivoraContext(this).colors().primary);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("profile-header"));
  header->setFixedHeight(isNarrow ? pageM.narrowHeader : pageM.wideHeader);
  // The children are stacked in the order they are made, with later ones on top. The background
  // has to come first, or its gradient would lie over the avatar and the bubble.
  auto* background = new ProfileHeaderBackground(accent, isNarrow, header);
  const QString banner = stringAt(user_.json(), "banner_url");
  auto* brand = new Brand(50, true, header);
  QWidget* bannerView = nullptr;
  if (!banner.isEmpty()) {
    KivoraImage::Options o;
    o.fit = KImageFit::cover;
    o.errorBuilder = [](QWidget*, const QString&) -> QWidget* { return nullptr; };
    bannerView = new KivoraImage(banner, o, header);
    bannerView->setObjectName(QStringLiteral("profile-banner"));
  }
  const int diameter = isNarrow ? pageM.narrowAvatar : pageM.wideAvatar;
  const QString reference = decorationReference(user_);
  QWidget* avatar = nullptr;
  if (!reference.isEmpty()) {
    avatar = new ProfileDecoratedAvatar(user_, nameShown(), reference, self(), true, diameter, deps_.desktop, header);
  } else {
    Avatar::Options ao;
    ao.image = user_.avatar();
    // The own mark comes from the desktop state, the same source as the status tile in buildMain,
    // so the two agree.
    ao.presence = self() ? pageOwnStatus(deps_.desktop) : presenceStatusOf(this, user_.id());
    avatar = new LiveAvatarMark(user_.id(), new Avatar(nameShown(), diameter, ao), header);
  }
  avatar->setObjectName(QStringLiteral("profile-avatar"));
  avatarSlot_ = avatar;
  QWidget* bubble = nullptr;
  if (self()) {
    QPointer<ProfilePage> page(this);
    bubble = new ProfileTappable([page](QRectF anchor) {
      if (page) detach(showStatusEditor(page->deps_.status, page, anchor), "status editor");
    }, header);
    bubble->setObjectName(QStringLiteral("profile-status-bubble"));
    auto* bl = pageColumn(bubble, 0, 8);
    const QString text = stringAt(user_.json(), "status_text");
    // Without a status text the bubble shows the prompt, muted to set it apart from a text the
    // user wrote.
    bl->addWidget(profileLabel(bubble, text.isEmpty() ? deps_.texts.t(QStringLiteral("statusPrompt")) : text,
                               &KTypography::bodySmall, text.isEmpty() ? LabelTone::muted : LabelTone::normal));
    bubble->setAccessibleName(deps_.texts.t(QStringLiteral("statusPrompt")));
  }
  QWidget* close = nullptr;
  if (closable_ || isNarrow) {
    QPointer<ProfilePage> page(this);
    auto* icon = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [page] {
      if (page && page->closable_) page->closePage();
    }, KIcon::Options{false, std::nullopt, double(pageM.close)}, header);
    icon->setObjectName(QStringLiteral("profile-close"));
    close = icon;
  }
  // Placed by hand: the layers overlap.
  auto place = [=](QSize size) {
    background->setGeometry(0, 0, size.width(), size.height());
    if (bannerView) bannerView->setGeometry(0, 0, size.width(), isNarrow ? pageM.narrowStrip : size.height());
    brand->adjustSize();
    // On a wide header the brand sits at the right and makes room for the close icon. With a width
    // of 480 and a brand 100 wide, x is 480 - 100 - 16 - 35 = 329, or 364 without the icon.
    brand->move(isNarrow ? pageM.padding : size.width() - brand->width() - pageM.padding - (close ? pageM.close + pageM.padding : 0),
                pageM.padding);
    avatar->adjustSize();
    // On a narrow header an avatar 96 high touches the bottom: 224 - 96 = 128, so it overlaps the
    // strip of 152 by 24. On a wide one an avatar 80 high keeps a gap: 125 - 80 - 8 = 37.
    const int top = isNarrow ? size.height() - avatar->height() : size.height() - avatar->height() - pageM.gap;
    avatar->move(pageM.padding, top);
    if (bubble) {
      bubble->adjustSize();
      // Beside the avatar and centred on its height; next to an avatar 80 wide the bubble starts
      // at 16 + 80 + 8 = 104.
      bubble->move(pageM.padding + avatar->width() + pageM.gap, top + (avatar->height() - bubble->height()) / 2);
    }
    if (close) {
      close->adjustSize();
      close->move(size.width() - close->width() - pageM.closeInset, pageM.closeInset);
      close->raise();
    }
  };
  // Runs the placing function for a plain QWidget, which has no layout to do it. Being a child of
  // its target, it needs no other owner.
  class Placed : public QObject {
   public:
    Placed(QWidget* target, std::function<void(QSize)> fn) : QObject(target), fn_(std::move(fn)) {
      target->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
      // Show is handled as well as Resize, so the layers are placed again when the header appears.
      // The filter returns false, which leaves the event to the header.
      if (e->type() == QEvent::Resize || e->type() == QEvent::Show) fn_(static_cast<QWidget*>(watched)->size());
      return false;
    }

   private:
    std::function<void(QSize)> fn_;
  };
  new Placed(header, place);
  return header;
}

QWidget* ProfilePage::buildNames() {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("profile-names"));
  auto* wrap = new KWrapLayout(pageM.gap, pageM.gap, row);
  const KTextStyle base = KivoraTheme::of(this).text.headlineMedium;
  // A copy of the record, so the draft name style can be tried out without changing user_.
  Json styled = user_.json();
  if (editing_) styled["name_style"] = nameStyle_.toStdString();
  // A record that yields no name style is shown in the plain headline style.
  const KTextStyle style = profileNameStyle(styled, base).value_or(base);
  auto* name = new QLabel(nameShown());
  name->setTextFormat(Qt::PlainText);
  name->setFont(style.font());
  name->setObjectName(QStringLiteral("profile-name"));
  QWidget* nameView = name;
  if (self()) {
    QPointer<ProfilePage> page(this);
    // On the own page the name, the badge and the arrow form one surface that opens the status
    // picker. Other users get a bare name, and their badge is added to the wrap layout below;
    // hence the test there, without which the own page would show two.
    auto* tap = new ProfileTappable([page](QRectF anchor) {
      if (page) detach(showStatusPicker(page->deps_.status, page, anchor), "status picker");
    });
    tap->setObjectName(QStringLiteral("profile-names-tap"));
    tap->setAccessibleName(deps_.texts.t(QStringLiteral("changeStatus")));
    auto* tl = new QHBoxLayout(tap);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(pageM.gap);
    tl->addWidget(name);
    tl->addWidget(new VerifiedAdultBadge(user_, base.size > 0 ? base.size : 24));
    tl->addWidget(new KAdaptiveIcon(lineIcon(KLineGlyph::chevronDown), 16));
    nameView = tap;
  }
  wrap->addWidget(nameView);
  if (!self()) wrap->addWidget(new VerifiedAdultBadge(user_, base.size > 0 ? base.size : 24));
  if (user_.owner()) wrap->addWidget(new ProfileTag(deps_.texts.t(QStringLiteral("owner"))));
  if (user_.staff()) {
    auto* staff = new KAdaptiveIcon(lineIcon(KLineGlyph::shield), 20);
    staff->setColorRole([](const KivoraTheme& theme) { return theme.colors.secondary; });
    wrap->addWidget(staff);
  }
  return row;
}

QWidget* ProfilePage::buildPage(bool isNarrow) {
  auto* page = new QWidget;
  auto* c = pageColumn(page, pageM.gap);
  c->addWidget(buildHeader(isNarrow));
  auto* body = new QWidget(page);
  auto* b = pageColumn(body, pageM.gap, pageM.padding);
  names_ = buildNames();
  b->addWidget(names_);
  QString handle = QLatin1Char('@') + user_.username();
  // During editing the line shows the draft pronouns, and with none the separator is left out too.
  const QString pronouns = editing_ ? pronouns_->text() : stringAt(user_.json(), "pronouns");
  if (!pronouns.isEmpty()) handle += QStringLiteral(" • ") + pronouns;
  auto* handleLine = profileLabel(body, handle, &KTypography::bodyMedium, LabelTone::muted);
  handleLine->setObjectName(QStringLiteral("profile-handle-line"));
  b->addWidget(handleLine);
  const PeopleButtonDeps buttons{deps_.session, deps_.community, deps_.api, deps_.texts};
  if (self() && !editing_) b->addWidget(new ProfileIdentity(deps_.texts, user_, body));
  if (!self()) b->addWidget(new FollowButton(buttons, user_, body));
  b->addWidget(new LiveWatchButton(user_.id(), user_.username(), body));
  if (self() && !editing_) {
    // From here to the end of the block `self` is this guarded pointer and hides the method
    // self(). The same pattern returns in other blocks of this class, so call the method before
    // the declaration.
    QPointer<ProfilePage> self(this);
    auto* edit = new KButton(QStringLiteral("editProfile"), [self] {
      if (self) self->setEditing(true);
    }, KButton::Options{lineIcon(KLineGlyph::edit), false}, body);
    edit->setObjectName(QStringLiteral("profile-edit"));
    b->addWidget(edit);
  }
  if (!editing_) {
    auto* tabs = new QWidget(body);
    auto* tl = new QHBoxLayout(tabs);
    tl->setContentsMargins(0, 0, 0, 0);
    for (const QString& t : {QStringLiteral("profileMain"), QStringLiteral("activity"), QStringLiteral("collection")}) {
      // Just the caption differs on a narrow window. The key stays "activity" for selectTab, for
      // the comparison with tab_ and for the object name.
      const QString label = t == QLatin1String("activity") && isNarrow ? QStringLiteral("profileWall") : t;
      QPointer<ProfilePage> self(this);
      auto* tab = new KivoraTile(profileLabel(nullptr, deps_.texts.t(label), &KTypography::titleSmall,
                                              t == tab_ ? LabelTone::primary : LabelTone::muted),
                                 KivoraTile::Options{nullptr, nullptr, nullptr, [self, t] {
                                                       if (self) self->selectTab(t);
                                                     },
                                                     true, t == tab_, 0});
      tab->setObjectName(QStringLiteral("profile-tab-") + t);
      tl->addWidget(tab, 1);
    }
    b->addWidget(tabs);
  }
  // Editing shows the main section whatever tab is selected, and the tab bar is left out above.
  // tab_ is not changed, so the earlier tab is back when editing ends.
  if (tab_ == QLatin1String("profileMain") || editing_) {
    b->addWidget(buildMain(isNarrow));
  } else if (tab_ == QLatin1String("activity")) {
    if (self()) {
      QPointer<ProfilePage> self(this);
      KivoraTile::Options o;
      o.leading = new KAdaptiveIcon(lineIcon(KLineGlyph::game), 24);
      o.subtitle = profileLabel(nullptr, deps_.texts.t(QStringLiteral("gamesLocal")), &KTypography::bodySmall,
                                LabelTone::muted);
      o.trailing = new KAdaptiveIcon(lineIcon(KLineGlyph::chevronRight), 16);
      o.onTap = [self] {
        if (!self) return;
        if (self->closable_) self->closePage();
        self->deps_.navigation.openSettings(QStringLiteral("activity"));
        if (self->deps_.changed) self->deps_.changed();
      };
      auto* games = new KivoraTile(
          profileLabel(nullptr, deps_.texts.t(QStringLiteral("registeredGames")), &KTypography::bodyLarge), o);
      games->setObjectName(QStringLiteral("profile-registered-games"));
      b->addWidget(games);
    }
    b->addWidget(new ProfileActivity(user_, body));
  } else if (tab_ == QLatin1String("collection")) {
    b->addWidget(new ProfileCollection(deps_.api, user_, self(), body));
  }
  // Takes the height that is left over, so short content stays at the top instead of being spread
  // out.
  b->addStretch(1);
  c->addWidget(body);
  // Just the embedded page on a wide window is limited to 850; a closable page gets its width from
  // the dialog or layer around it.
  if (!closable_ && !isNarrow) page->setMaximumWidth(pageM.maxWidth);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("profile-scroll"));
  // Lets the page follow the viewport's width, so wrapped text fits the window and the height
  // scrolls.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(page);
  return scroll;
}

QWidget* ProfilePage::buildMain(bool isNarrow) {
  auto* main = new QWidget;
  main->setObjectName(QStringLiteral("profile-main"));
  auto* c = pageColumn(main, pageM.gap);
  const auto& t = deps_.texts.t;
  c->addWidget(profileLabel(main, t(QStringLiteral("bio")), &KTypography::bodyMedium, LabelTone::normal, 700));
  // The draft during editing, the record otherwise, as with the name and the pronouns.
  auto* bioText = profileLabel(main, editing_ ? bio_->text() : stringAt(user_.json(), "bio"), &KTypography::bodyMedium);
  bioText->setWordWrap(true);
  bioText->setObjectName(QStringLiteral("profile-bio"));
  c->addWidget(bioText);
  // A join date that does not read is not shown (rather than today's).
  if (const std::optional<QDate> joined = profileJoinDate(user_)) {
    const QLocale locale(deps_.texts.language ? deps_.texts.language() : QStringLiteral("en"));
    auto* since = profileLabel(main, t(QStringLiteral("memberSince")) + QLatin1Char(' ') +
                                         locale.toString(*joined, QLocale::ShortFormat),
                               &KTypography::bodySmall, LabelTone::muted);
    since->setObjectName(QStringLiteral("profile-member-since"));
    c->addWidget(since);
  }
  c->addWidget(pageDivider(pageM.divider));
  if (self() && !editing_) {
    const QString status = pageOwnStatus(deps_.desktop);
    KivoraTile::Options o;
    o.leading = new PresenceSymbol(status, 24);
    // The hint about a status note is given just while there is none.
    if (stringAt(user_.json(), "status_text").isEmpty())
      o.subtitle = profileLabel(nullptr, t(QStringLiteral("statusNoteHint")), &KTypography::bodySmall, LabelTone::muted);
    o.trailing = new KAdaptiveIcon(lineIcon(KLineGlyph::chevronRight), 16);
    QPointer<ProfilePage> self(this);
    // The tile's own rectangle anchors the editor.
    auto holder = std::make_shared<QPointer<QWidget>>();
    // The callback needs the tile, but the tile is constructed from these options. The shared
    // pointer breaks the circle: it is filled after the construction and read at the tap, and it
    // turns null if the tile is destroyed.
    o.onTap = [self, holder] {
      if (self && *holder) detach(self->statusTile(anchorRectOf(*holder)), "status tile");
    };
    auto* tile = new KivoraTile(profileLabel(nullptr, t(status), &KTypography::bodyLarge), o, main);
    *holder = tile;
    tile->setObjectName(QStringLiteral("profile-status-tile"));
    c->addWidget(tile);
    auto* sw = new KButton(QStringLiteral("switchAccount"), [self] {
      if (self) detach(perform(self, [self] { return self->switchAccount(); }), "switch account");
    }, KButton::Options{lineIcon(KLineGlyph::account), true}, main);
    sw->setObjectName(QStringLiteral("profile-switch-account"));
    c->addWidget(sw);
    c->addWidget(pageDivider(pageM.divider));
  }
  // The notice is a member and not part of the content, so it is shown again by each rebuild for
  // as long as it is set.
  if (uploadNotice_) {
    auto* notice = profileLabel(main, *uploadNotice_, &KTypography::bodyMedium, LabelTone::secondary);
    notice->setObjectName(QStringLiteral("profile-upload-notice"));
    c->addWidget(notice);
  }
  // Editing shows the inline editor, another user's page the action buttons, and the own page
  // outside editing neither.
  if (editing_) {
    c->addWidget(buildInlineEditor());
  } else if (!self()) {
    auto* actions = new QWidget(main);
    auto* wrap = new KWrapLayout(pageM.gap, pageM.gap, actions);
    const PeopleButtonDeps buttons{deps_.session, deps_.community, deps_.api, deps_.texts};
    wrap->addWidget(new ProfileFriendAction(buttons, user_, QStringLiteral("addFriend")));
    QPointer<ProfilePage> self(this);
    auto* message = new KButton(QStringLiteral("message"), [self] {
      if (!self || !self->deps_.people.openDm) return;
      // The function and the person are copied out of the page, so the coroutine can go on if the
      // page is closed meanwhile.
      std::function<QCoro::Task<void>(User)> open = self->deps_.people.openDm;
      const User person = self->user_;
      detach(perform(self, [open, person] { return open(person); }), "message");
    }, KButton::Options{lineIcon(KLineGlyph::chat), false});
    message->setObjectName(QStringLiteral("profile-message"));
    wrap->addWidget(message);
    auto* report = new KButton(QStringLiteral("report"), [self] {
      if (!self) return;
      detach(reportDialog(self, &self->deps_.api, QStringLiteral("user"), self->user_.id(),
                          ReportOptions{std::nullopt, &self->deps_.session}),
             "report user");
    }, KButton::Options{std::nullopt, true});
    report->setObjectName(QStringLiteral("profile-report"));
    wrap->addWidget(report);
    auto* blockButton = new KButton(QStringLiteral("block"), [self] {
      if (self) detach(perform(self, [self] { return self->block(); }, true), "block");
    }, KButton::Options{std::nullopt, true});
    blockButton->setObjectName(QStringLiteral("profile-block"));
    wrap->addWidget(blockButton);
    c->addWidget(actions);
  }
  c->addWidget(profileLabel(main, t(QStringLiteral("connections")), &KTypography::titleMedium));
  const Json& connections = field(user_.json(), "connections");
  // A missing list, or one that is not an array, leaves the heading alone. An entry appears just
  // when its "visible" flag is true, on the own page as well.
  if (connections.is_array())
    for (const Json& connection : connections)
      if (isTrue(connection, "visible")) c->addWidget(new ProfileConnection(deps_.texts, deps_.desktop, connection));
  if (!self()) c->addWidget(new ProfileMutuals(deps_.api, deps_.texts, user_.id(), main));
  Q_UNUSED(isNarrow);
  return main;
}

QCoro::Task<void> ProfilePage::statusTile(QRectF anchor) {
  QPointer<ProfilePage> self(this);
  QCoro::Task<void> editing = showStatusEditor(deps_.status, this, anchor);
  // Resumes when the editor is done. By then the page may have been destroyed or the user signed
  // out, so both are tested before user_ is touched.
  co_await std::move(editing);
  if (!self || !self->deps_.session.user()) co_return;
  user_ = *deps_.session.user();
  // Called directly and not through rebuildIfChanged, so the tile is renewed even if the key is
  // the same.
  rebuild();
}

QCoro::Task<void> ProfilePage::block() {
  QPointer<ProfilePage> self(this);
  // The community area is guarded apart from the page, since either can go while the request runs.
  // The id is kept in the coroutine and stays valid without the page.
  QPointer<CommunityArea> community(&deps_.community);
  const QString id = user_.id();
  QCoro::Task<void> blocking = deps_.community.blockUser(id);
  co_await std::move(blocking);
  if (!self || !community) co_return;
  // Reached just when the blocking succeeded: an exception from it leaves the coroutine at the
  // await, and the relationships are not fetched again.
  QCoro::Task<void> reloading = community->refreshRelationships();
  co_await std::move(reloading);
}

QCoro::Task<void> ProfilePage::switchAccount() {
  QPointer<ProfilePage> self(this);
  // Without a logout function there is nothing to do. If logging out throws, the page stays open,
  // because the closing comes after the wait.
  if (!deps_.logout) co_return;
  QCoro::Task<void> leaving = deps_.logout();
  co_await std::move(leaving);
  if (self && self->closable_) self->closePage();
}

namespace {

// The page in a dialog at most 480 wide and the window's height less 70.
QCoro::Task<void> profilePageDialog(ProfilePageDeps deps, QPointer<QWidget> context, User user, QString tab) {
  if (!context) co_return;
  const int height = context->window() ? context->window()->height() - pageM.dialogHeightMargin : 600;
  // The builder holds its own copies of the deps, the user and the tab, so it needs nothing from
  // this function's arguments.
  KDialogBuilder builder = [deps, user, tab, height](KDialogHost&) -> QWidget* {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("profile-dialog"));
    box->setFixedWidth(pageM.dialogWidth);
    // The upper limit is the window's height less 70, but at least 200; the lower limit is the
    // same value capped at 640. A window of 900 gives 640 to 830, one of 600 gives exactly 530,
    // and one of 250 gives 200.
    box->setMaximumHeight(qMax(200, height));
    box->setMinimumHeight(qMin(qMax(200, height), 640));
    auto* c = pageColumn(box);
    c->addWidget(new ProfilePage(deps, user, true, false, tab, box));
    return box;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

// Over the whole window, keeping the page it covers; Escape or close leaves.
class ProfileLayer : public QWidget {
 public:
  ProfileLayer(ProfilePageDeps deps, User user, QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("profile-layer"));
    // The layer is a child of the window lying over the old page, so it has to paint an opaque
    // background of its own.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, KivoraContext(window).colors().surface);
    setPalette(p);
    auto* c = pageColumn(this);
    page_ = new ProfilePage(std::move(deps), std::move(user), true, false, QStringLiteral("profileMain"), this);
    c->addWidget(page_);
    // Deferred, because the signal comes from inside ProfilePage::closePage, which still uses the
    // page after emitting it.
    connect(page_, &ProfilePage::closeRequested, this, [this] { deleteLater(); });
    // The layer is in no layout, so it learns of a new window size just through this filter.
    window->installEventFilter(this);
    setGeometry(window->rect());
    raise();
    // A child added to a window that is already visible stays hidden until it is shown. The focus
    // comes last, so that Escape works without a click first.
    show();
    page_->setFocus();
  }
  ProfilePage* page() const { return page_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == parentWidget() && e->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Serves the case in which the layer itself has the focus; with the focus inside the page, the
    // page handles Escape and closes through its signal.
    if (e->key() == Qt::Key_Escape) {
      deleteLater();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  ProfilePage* page_;
};

// Resumes the one waiting once the layer is gone, from the event loop rather
// than inside the layer's destructor. (A signal awaited on the layer itself
// would be dropped with it.)
struct ProfileLayerGone {
  QWidget* layer;
  // Suspends in every case. The layer must therefore still exist when this is awaited: destroyed
  // is emitted once, and a connection made later would not resume the waiting coroutine.
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) const {
    QObject::connect(layer, &QObject::destroyed, [waiting] {
      // The handle is copied into both lambdas, since it has to outlast the signal's delivery.
      QTimer::singleShot(0, QCoreApplication::instance(), [waiting] { waiting.resume(); });
    });
  }
  void await_resume() const noexcept {}
};

}  // namespace

// A popover or full profile is handed to its function in the deps, and this returns without
// waiting for it to close; if that function is not set, nothing opens. The dialog and the layer
// are awaited until they are gone.
QCoro::Task<void> showProfile(ProfilePageDeps deps, QWidget* context, User user, ShowProfileOptions options) {
  // Without a widget to open on, or with a user that has no id, nothing happens and no error is
  // raised.
  if (!context || user.id().isEmpty()) co_return;
  const std::optional<User>& own = deps.session.user();
  const bool self = own && own->id() == user.id();
  const ProfileOpening opening = profileOpening(desktopPopovers(context), options.full, self, options.member.has_value());
  switch (opening) {
    case ProfileOpening::popover:
      // A caller that gives no anchor gets the popover at the rectangle of `context`.
      if (deps.popover) deps.popover(context, user, options.anchor.value_or(anchorRectOf(context)), options.member);
      co_return;
    case ProfileOpening::fullProfile:
      if (deps.fullProfile) deps.fullProfile(context, user, options.member);
      co_return;
    case ProfileOpening::pageDialog: {
      QCoro::Task<void> shown = profilePageDialog(deps, context, user, options.initialTab);
      co_await std::move(shown);
      co_return;
    }
    case ProfileOpening::pageLayer: {
      QWidget* window = context->window();
      if (!window) co_return;
      auto* layer = new ProfileLayer(deps, user, window);
      co_await ProfileLayerGone{layer};
      co_return;
    }
  }
}

}  // namespace kivora
