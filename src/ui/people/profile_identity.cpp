/*
 * Builds the handle row and the identity card, and runs what their buttons start. The row's copy
 * button puts the handle on the clipboard, while its share button calls showProfileIdentity, which
 * wraps profileIdentityCard in an anchored menu or a mobile sheet. Inside the card both buttons
 * can end in copyProfileText, since sharing falls back to copying when shareProfileUrl answers
 * false. Callbacks and coroutines may run after a widget has gone, so they hold QPointers and
 * their own copies of the strings.
 */
#include "ui/people/profile_identity.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/build_settings.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_qr_code.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/mobile_sheet.h"
#include "ui/kit/perform.h"
#include "ui/people/profile_labels.h"
#include "ui/people/profile_metrics.h"
#include "ui/people/profile_rules.h"

namespace kivora {

namespace {

const IdentityCardMetrics& identityM = kIdentityCard;

// The link is made from the user name, not the id. The card calls this once and uses the result
// for the QR code, the text and both buttons, so they cannot differ.
QString identityLinkOf(const User& user) { return profileUrl(BuildSettings::current().siteBase, user.username()); }

// A successful share ends here and leaves the clipboard alone. Otherwise the link is copied,
// unless the view was destroyed during the wait; that is why it comes in as a QPointer and the
// strings by value.
QCoro::Task<void> identityShareOrCopy(QPointer<QWidget> view, QString link, QString copied) {
  QCoro::Task<bool> sharing = shareProfileUrl(link);
  const bool shared = co_await std::move(sharing);
  if (shared || !view) co_return;
  QCoro::Task<void> copying = copyProfileText(view, link, copied);
  co_await std::move(copying);
}

}  // namespace

QCoro::Task<void> copyProfileText(QWidget* context, QString text, QString copiedText) {
  // A null or hidden context loses just the toast: the text has been put on the clipboard before
  // the view is tested.
  QPointer<QWidget> view(context);
  QGuiApplication::clipboard()->setText(text);
  if (view && view->isVisible()) showKToast(view->window(), copiedText);
  co_return;
}

QCoro::Task<bool> shareProfileUrl(QString url) {
  Q_UNUSED(url);
  co_return false;
}

ProfileIdentity::ProfileIdentity(ScreenTexts texts, User user, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)), user_(std::move(user)) {
  setObjectName(QStringLiteral("profile-identity"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const QString handle = QLatin1Char('@') + user_.username();
  auto* label = profileLabel(this, handle, &KTypography::bodyMedium, LabelTone::muted);
  label->setObjectName(QStringLiteral("profile-handle"));
  // With the Ignored policy the text's own width does not count, and the stretch of 1 gives the
  // label what the two icons leave. A long handle is therefore cut off instead of widening the
  // page.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(0);
  row->addWidget(label, 1);
  QPointer<ProfileIdentity> self(this);
  auto* copy = new KIcon(lineIcon(KLineGlyph::copy), QStringLiteral("copyHandle"), [self, handle] {
    if (!self) return;
    // Looked up at the click, so the toast uses the texts of that moment and not those of when the
    // row was built.
    const QString copied = self->texts_.t(QStringLiteral("identityCopied"));
    detach(perform(self, [self, handle, copied] { return copyProfileText(self, handle, copied); }), "copy handle");
  }, this);
  copy->setObjectName(QStringLiteral("copy-profile-") + user_.id());
  row->addWidget(copy);
  auto* share = new KIcon(lineIcon(KLineGlyph::share), QStringLiteral("shareProfile"), nullptr, this);
  // The icon is made without a callback because the callback needs the icon itself: its rectangle
  // at the time of the click is where the card is anchored.
  QPointer<KIcon> shareButton(share);
  share->setOnPressed([self, shareButton] {
    if (!self || !shareButton) return;
    detach(showProfileIdentity(self->texts_, self, self->user_, anchorRectOf(shareButton)), "identity card");
  });
  share->setObjectName(QStringLiteral("share-profile-") + user_.id());
  row->addWidget(share);
}

// Without a parent the card belongs to the caller, as in showProfileIdentity, which hands it on to
// the menu panel or returns it to the sheet.
QWidget* profileIdentityCard(ScreenTexts texts, User user, QWidget* parent) {
  auto* card = new QWidget(parent);
  card->setObjectName(QStringLiteral("identity-card"));
  card->setFixedWidth(identityM.cardWidth);
  auto* c = new QVBoxLayout(card);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(identityM.gap);
  c->addWidget(profileLabel(card, texts.t(QStringLiteral("myProfileQr")), &KTypography::titleMedium));
  auto* who = new QHBoxLayout;
  who->setSpacing(identityM.gap);
  Avatar::Options ao;
  ao.image = user.avatar();
  who->addWidget(new Avatar(user.name(), identityM.avatar, ao, card));
  auto* names = new QVBoxLayout;
  names->setSpacing(0);
  names->addWidget(profileLabel(card, user.name(), &KTypography::titleSmall, LabelTone::normal, 700));
  names->addWidget(profileLabel(card, QLatin1Char('@') + user.username(), &KTypography::bodySmall, LabelTone::muted));
  who->addLayout(names, 1);
  c->addLayout(who);
  const QString link = identityLinkOf(user);
  auto* qr = new KQrCode(link, identityM.qr, identityM.quietZone, card);
  qr->setObjectName(QStringLiteral("identity-qr"));
  c->addWidget(qr, 0, Qt::AlignHCenter);
  auto* linkText = profileLabel(card, link, &KTypography::bodySmall);
  linkText->setObjectName(QStringLiteral("identity-link"));
  linkText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  linkText->setAlignment(Qt::AlignHCenter);
  linkText->setWordWrap(true);
  c->addWidget(linkText);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(identityM.gap);
  buttons->addStretch(1);
  QPointer<QWidget> view(card);
  // Resolved while the card is built, because the button callbacks capture this string and not the
  // ScreenTexts.
  const QString copied = texts.t(QStringLiteral("identityCopied"));
  auto* copy = new KButton(
      QStringLiteral("copyProfileLink"),
      [view, link, copied] {
        if (view) detach(perform(view, [view, link, copied] { return copyProfileText(view, link, copied); }), "copy link");
      },
      KButton::Options{std::nullopt, true});
  copy->setObjectName(QStringLiteral("identity-copy"));
  buttons->addWidget(copy);
  auto* share = new KButton(QStringLiteral("shareProfile"), [view, link, copied] {
    if (view) detach(perform(view, [view, link, copied] { return identityShareOrCopy(view, link, copied); }), "share link");
  });
  share->setObjectName(QStringLiteral("identity-share"));
  buttons->addWidget(share);
  buttons->addStretch(1);
  c->addLayout(buttons);
  return card;
}

QCoro::Task<void> showProfileIdentity(ScreenTexts texts, QWidget* context, User user, QRectF anchor) {
  if (!context) co_return;
  if (desktopPopovers(context)) {
    // The builder owns copies of the texts and the user, so it does not depend on how long the
    // arguments of this coroutine live.
    KMenuBuilder builder = [texts, user](KMenuHost&) -> QWidget* {
      auto* panel = new KMenuPanel({profileIdentityCard(texts, user)}, identityM.panelWidth);
      panel->setObjectName(QStringLiteral("identity-menu"));
      return panel;
    };
    AnchoredMenuOptions options;
    options.placement = KMenuPlacement::above;
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
    co_await std::move(shown);
    co_return;
  }
  KMobileSheetBuilder body = [texts, user](KDialogHost&) -> QWidget* { return profileIdentityCard(texts, user); };
  // The sheet takes no position, so `anchor` has no effect on this path. As with the menu, the
  // result is dropped and just the closing is awaited.
  QCoro::Task<std::optional<std::any>> shown = showMobileSheet(context, texts.t(QStringLiteral("myProfileQr")), body);
  co_await std::move(shown);
}

}  // namespace kivora
