// One's own profile on a narrow window: the banner header with the avatar
// and the status bubble, the name row that opens the account sheet, the
// handle, the edit button, three tabs and the shortcut bar.
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/brand/brand.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"
#include "ui/kit/presence_symbol.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/profile_identity.h"
#include "ui/people/profile_labels.h"
#include "ui/people/profile_metrics.h"
#include "ui/people/profile_page.h"
#include "ui/people/profile_sections.h"

namespace kivora {

namespace {

const ProfilePageMetrics& phoneM = kProfilePage;

// Fills its area with the accent colour at 35 percent opacity, so the page's background shows
// through. It takes no mouse events.
class PhoneBanner : public QWidget {
 public:
  PhoneBanner(QColor accent, QWidget* parent) : QWidget(parent), accent_(std::move(accent)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c = accent_;
    c.setAlphaF(0.35);
    p.fillRect(rect(), c);
  }

 private:
  QColor accent_;
};

// A row that acts on a click, Enter or Space.
class PhoneTapRow : public QWidget {
 public:
  explicit PhoneTapRow(std::function<void()> onTap, QWidget* parent = nullptr)
      : QWidget(parent), onTap_(std::move(onTap)) {
    // Strong focus lets the row be reached with Tab as well as by a click; without focus the key
    // handler below would not be called.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // The release must fall inside the row, so dragging off it before letting go cancels the
    // action.
    if (rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Return is the main key and Enter the one on the keypad. Other keys go to the base class,
    // which leaves them for the parent widgets.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && onTap_) {
      onTap_();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  std::function<void()> onTap_;
};

// Shows the sheet for the status, the custom status and the account switch, then runs the chosen
// action. The deps are taken by value because the coroutine and the row handlers use them after
// the caller has returned. The view is a guarded pointer, and each action tests it again, since
// the profile may close while the sheet is up.
QCoro::Task<void> phoneAccountSheet(QPointer<QWidget> view, ProfilePageDeps deps) {
  if (!view) co_return;
  // Carries the choice from a row's handler out to this coroutine; it stays empty when the sheet
  // is closed without one.
  auto chosen = std::make_shared<std::function<void()>>();
  // Read once before the sheet opens, so the symbol and the text in the first row show the same
  // status.
  const QString status = ownStatus(deps.desktop);
  KMobileSheetBuilder body = [deps, status, chosen, view](KDialogHost& sheet) -> QWidget* {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("account-sheet"));
    auto* c = new QVBoxLayout(list);
    c->setContentsMargins(0, 0, 0, 0);
    QPointer<KDialogHost> host(&sheet);
    // Captures by reference, which holds because it is called only while the builder runs. The tap
    // handler inside outlives the builder and therefore copies what it needs.
    auto row = [&](const QString& name, QWidget* leading, QString title, std::function<void()> act) {
      KivoraTile::Options o;
      o.leading = leading;
      o.minHeight = kStatusEditor.tileHeight;
      o.onTap = [host, chosen, act] {
        // The sheet closes first; the next view opens from the profile.
        *chosen = act;
        if (host) host->close(std::nullopt);
      };
      auto* tile = new KivoraTile(profileLabel(nullptr, title, &KTypography::bodyLarge), o);
      tile->setObjectName(name);
      c->addWidget(tile);
    };
    row(QStringLiteral("account-sheet-status"), new PresenceSymbol(status, 24), deps.texts.t(status), [deps, view] {
      if (view) detach(showStatusPicker(deps.status, view), "status picker");
    });
    row(QStringLiteral("account-sheet-custom"), new KAdaptiveIcon(lineIcon(KLineGlyph::edit), 24),
        deps.texts.t(QStringLiteral("setCustomStatus")), [deps, view] {
          if (view) detach(showStatusEditor(deps.status, view), "status editor");
        });
    row(QStringLiteral("account-sheet-switch"), new KAdaptiveIcon(lineIcon(KLineGlyph::account), 24),
        deps.texts.t(QStringLiteral("switchAccount")), [deps, view] {
          // The logout callback is optional; without it the row only closes the sheet.
          if (view && deps.logout) detach(perform(view, deps.logout), "switch account");
        });
    return list;
  };
  QCoro::Task<std::optional<std::any>> shown =
      showMobileSheet(view, deps.texts.t(QStringLiteral("changeStatus")), std::move(body), 0.55);
  co_await std::move(shown);
  // Runs after the sheet's task has finished, so a picker or editor does not open on top of the
  // closing sheet.
  if (*chosen) (*chosen)();
}

}  // namespace

// Builds a new widget tree from user_ and tab_ and returns it without a parent, so the caller
// takes ownership. The tree is a snapshot: texts, the selected tab and the content below it are
// fixed here, and a change to them needs another build. avatarSlot_ and names_ are pointed at the
// new widgets on the way.
QWidget* ProfilePage::buildPhone() {
  const auto& t = deps_.texts.t;
  auto* phone = new QWidget;
  phone->setObjectName(QStringLiteral("phone-profile"));
  auto* c = new QVBoxLayout(phone);
  c->setContentsMargins(0, 0, 0, phoneM.padding);
  c->setSpacing(phoneM.gap);
  // A missing or unreadable accent colour falls back to the theme's primary colour.
  const QColor accent =
      accentColour(stringAt(user_.json(), "accent_color")).value_or(KivoraContext(this).colors().primary);
  auto* header = new QWidget(phone);
  header->setFixedHeight(phoneM.phoneHeader);
  auto* banner = new PhoneBanner(accent, header);
  // The width is provisional; the placement filter below sets the real one when the header is
  // shown or resized. The banner is created before its siblings and so lies beneath them.
  banner->setGeometry(0, 0, 2000, phoneM.phoneBanner);
  QPointer<ProfilePage> self(this);
  auto* close = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [self] {
    // The button is there in any case, but acts only while the page is closable.
    if (self && self->closable_) self->closePage();
  }, header);
  close->setObjectName(QStringLiteral("profile-close"));
  close->move(phoneM.padding, phoneM.padding);
  auto* settings = new KIcon(lineIcon(KLineGlyph::settings), QStringLiteral("settings"), [self] {
    if (self) self->deps_.navigation.open(QStringLiteral("settings"));
  }, header);
  settings->setObjectName(QStringLiteral("profile-settings-shortcut"));
  auto* qr = new KIcon(lineIcon(KLineGlyph::share), QStringLiteral("myQr"), [self] {
    if (self) detach(showProfileIdentity(self->deps_.texts, self, self->user_, QRectF(0, 0, 1, 1)), "identity card");
  }, header);
  qr->setObjectName(QStringLiteral("profile-qr"));
  Avatar::Options ao;
  ao.image = user_.avatar();
  ao.presence = ownStatus(deps_.desktop);
  auto* avatar = new Avatar(user_.name(), phoneM.phoneAvatar, ao, header);
  avatar->setObjectName(QStringLiteral("profile-avatar"));
  avatarSlot_ = avatar;
  auto* bubble = new PhoneTapRow([self] {
    if (self) detach(showStatusEditor(self->deps_.status, self, anchorRectOf(self)), "status editor");
  }, header);
  bubble->setObjectName(QStringLiteral("profile-status-bubble"));
  auto* bl = new QVBoxLayout(bubble);
  // An empty status text shows the prompt instead, so the bubble always has something to tap.
  const QString statusText = stringAt(user_.json(), "status_text");
  auto* thought = profileLabel(bubble, statusText.isEmpty() ? t(QStringLiteral("statusPrompt")) : statusText,
                               &KTypography::bodySmall, LabelTone::muted);
  // The label hands out its font read-only, so a copy is changed and set back.
  QFont italic = thought->font();
  italic.setItalic(true);
  thought->setFont(italic);
  bl->addWidget(thought);
  // The header has no layout because its parts overlap, so this filter places them by hand. As a
  // child of the header it is destroyed along with it, and it returns false so that the header
  // still handles the event itself.
  class PhonePlaced : public QObject {
   public:
    PhonePlaced(QWidget* header, std::function<void(QSize)> fn) : QObject(header), fn_(std::move(fn)) {
      header->installEventFilter(this);
    }
    bool eventFilter(QObject* w, QEvent* e) override {
      if (e->type() == QEvent::Resize || e->type() == QEvent::Show) fn_(static_cast<QWidget*>(w)->size());
      return false;
    }

   private:
    std::function<void(QSize)> fn_;
  };
  // The widgets are captured as plain pointers; all are children of the header whose events drive
  // this function.
  new PhonePlaced(header, [=](QSize size) {
    banner->setGeometry(0, 0, size.width(), phoneM.phoneBanner);
    // Both buttons need their final size before they are moved, because their positions are
    // counted from the right edge using their widths.
    qr->adjustSize();
    settings->adjustSize();
    qr->move(size.width() - qr->width() - phoneM.padding, phoneM.padding);
    // Placed from the left edge of the QR button, so that button has to be moved first.
    settings->move(qr->x() - settings->width() - phoneM.gap, phoneM.padding);
    // Half of the avatar lies above the banner's lower edge: with a banner 100 high and an avatar
    // of 80, its top would be at 60.
    avatar->move(phoneM.padding, phoneM.phoneBanner - phoneM.phoneAvatar / 2);
    bubble->adjustSize();
    // The bubble starts one gap to the right of the avatar and one gap below the banner.
    bubble->move(phoneM.padding + phoneM.phoneAvatar + phoneM.gap, phoneM.phoneBanner + phoneM.gap);
  });
  c->addWidget(header);
  auto* body = new QWidget(phone);
  auto* b = new QVBoxLayout(body);
  b->setContentsMargins(phoneM.padding, 0, phoneM.padding, 0);
  b->setSpacing(phoneM.gap);
  auto* nameRow = new PhoneTapRow([self] {
    if (self) detach(phoneAccountSheet(self.data(), self->deps_), "account sheet");
  }, body);
  nameRow->setObjectName(QStringLiteral("profile-account-sheet"));
  // The row is a plain widget without text of its own, so screen readers get the name from here.
  nameRow->setAccessibleName(user_.name());
  auto* nl = new QHBoxLayout(nameRow);
  nl->setContentsMargins(0, 0, 0, 0);
  nl->addWidget(profileLabel(nameRow, user_.name(), &KTypography::headlineSmall, LabelTone::normal, 700));
  nl->addWidget(new KAdaptiveIcon(lineIcon(KLineGlyph::chevronDown), 20));
  nl->addStretch(1);
  names_ = nameRow;
  b->addWidget(nameRow);
  b->addWidget(new ProfileIdentity(deps_.texts, user_, body));
  const QString pronouns = stringAt(user_.json(), "pronouns");
  // Without pronouns no label is added, which avoids an empty line and its spacing.
  if (!pronouns.isEmpty()) b->addWidget(profileLabel(body, pronouns, &KTypography::bodyMedium, LabelTone::muted));
  auto* edit = new KButton(QStringLiteral("editProfile"), [self] {
    if (self) self->setEditing(true);
  }, KButton::Options{lineIcon(KLineGlyph::edit), false}, body);
  edit->setObjectName(QStringLiteral("profile-edit"));
  b->addWidget(edit);
  auto* tabs = new QHBoxLayout;
  // Each pair holds the stored tab value and the key of its label. The two differ: the tab
  // "activity" is labelled with "profileWall", and "collection" with "wishlist".
  for (const auto& [value, label] : {std::pair{"profileMain", "profileMain"}, std::pair{"activity", "profileWall"},
                                     std::pair{"collection", "wishlist"}}) {
    // Made into a string of its own because the tap handler keeps it after the loop has ended.
    const QString tabValue = QString::fromLatin1(value);
    KivoraTile::Options o;
    o.selected = tabValue == tab_;
    o.dense = true;
    o.onTap = [self, tabValue] {
      if (self) self->selectTab(tabValue);
    };
    auto* tab = new KivoraTile(profileLabel(nullptr, t(QString::fromLatin1(label)), &KTypography::titleSmall,
                                            o.selected ? LabelTone::primary : LabelTone::muted),
                               o);
    tab->setObjectName(QStringLiteral("profile-tab-") + tabValue);
    // Equal stretch gives the three tabs equal shares of the row.
    tabs->addWidget(tab, 1);
  }
  b->addLayout(tabs);
  if (tab_ == QLatin1String("profileMain")) {
    const QString bio = stringAt(user_.json(), "bio");
    b->addWidget(profileLabel(body, t(QStringLiteral("miniProfileBio")), &KTypography::titleSmall));
    // A bio of spaces alone counts as empty and gives the button for adding one. Otherwise the
    // text is shown as stored, untrimmed.
    if (!bio.trimmed().isEmpty()) {
      auto* bioLabel = profileLabel(body, bio, &KTypography::bodyLarge);
      bioLabel->setWordWrap(true);
      b->addWidget(bioLabel);
    } else {
      auto* addBio = new KButton(QStringLiteral("addBio"), [self] {
        if (self) self->setEditing(true);
      }, KButton::Options{lineIcon(KLineGlyph::edit), true}, body);
      addBio->setObjectName(QStringLiteral("profile-add-bio"));
      b->addWidget(addBio, 0, Qt::AlignLeft);
    }
    // Without a join date both the heading and the date are left out.
    if (const std::optional<QDate> joined = profileJoinDate(user_)) {
      // The date follows the app's language rather than the system's, with English when no
      // language source is given.
      const QLocale locale(deps_.texts.language ? deps_.texts.language() : QStringLiteral("en"));
      b->addWidget(profileLabel(body, t(QStringLiteral("memberSince")), &KTypography::titleSmall));
      auto* since = profileLabel(body, locale.toString(*joined, QLocale::ShortFormat), &KTypography::bodyMedium);
      since->setObjectName(QStringLiteral("profile-member-since"));
      b->addWidget(since);
    }
    b->addWidget(profileLabel(body, t(QStringLiteral("connections")), &KTypography::titleSmall));
    bool any = false;
    const Json& connections = field(user_.json(), "connections");
    // Anything but an array counts as no connections; iterating over a JSON object would walk
    // through its values instead.
    if (connections.is_array())
      for (const Json& connection : connections)
        if (isTrue(connection, "visible")) {
          // Set only for a visible connection, so someone with two connections, both hidden, still
          // gets the connect button.
          any = true;
          b->addWidget(new ProfileConnection(deps_.texts, deps_.desktop, connection, body));
        }
    if (!any) {
      auto* connect = new KButton(QStringLiteral("connect"), [self] {
        if (!self) return;
        self->deps_.navigation.openSettings(QStringLiteral("connections"));
        // The callback is optional and is told after navigation has moved to the settings.
        if (self->deps_.changed) self->deps_.changed();
      }, KButton::Options{lineIcon(KLineGlyph::connections), true}, body);
      connect->setObjectName(QStringLiteral("profile-connect"));
      b->addWidget(connect, 0, Qt::AlignLeft);
    }
  } else if (tab_ == QLatin1String("activity")) {
    // This tab holds two parts, the person's activity and below it their collection.
    b->addWidget(new ProfileActivity(user_, body));
    b->addWidget(new ProfileCollection(deps_.api, user_, true, body));
  } else {
    // Reached for "collection" and equally for a tab value that matches neither of the two above.
    auto* wish = profileLabel(body, t(QStringLiteral("wishlistUnavailable")), &KTypography::bodyMedium, LabelTone::muted);
    wish->setContentsMargins(0, 28, 0, 28);
    b->addWidget(wish);
  }
  b->addStretch(1);
  c->addWidget(body, 1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("profile-scroll"));
  // The content follows the viewport's width, which is what resizes the header and so triggers its
  // placement.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The scroll area takes ownership of the phone widget, so deleting the returned widget frees the
  // whole tree.
  scroll->setWidget(phone);
  return scroll;
}

}  // namespace kivora
