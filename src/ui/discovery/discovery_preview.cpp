/*
 * Builds the preview of one directory server and runs what its buttons start. openDiscoveryGuild()
 * works out once how the user may enter the server, then shows a DiscoveryPreview in an anchored
 * popover or in a bottom sheet. Both hosts use the same actions and differ only in how they close.
 * Join and settings first close the preview and then run detached, on copies and under a guarded
 * pointer to the page. Copying the link leaves the preview open and is guarded by its own button.
 */
#include "ui/discovery/discovery_preview.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/discovery/discovery_rules.h"
#include "model/links/invite_links.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/discovery/discovery_banner.h"
#include "ui/discovery/discovery_metrics.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// Texts such as the description come from the server's data; plain text format shows markup in
// them as typed.
QLabel* previewLine(const QString& text, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  setThemedTextColor(label, [secondary](const KivoraTheme& t) {
    return secondary ? t.colors.onSurfaceVariant : t.colors.onSurface;
  });
  return label;
}

// A coroutine of its own, so the page and the server outlive the caller.
QCoro::Task<void> enterFromPreview(DiscoveryDeps deps, Json server) {
  QCoro::Task<Json> entering = deps.community.enterDiscoveredGuild(std::move(server));
  co_await std::move(entering);
}

// Takes its arguments by value, so they live in the coroutine frame and not in the lambda that
// started it.
QCoro::Task<void> openSettingsFromPreview(DiscoveryDeps deps, Json server) {
  QCoro::Task<void> opening = deps.navigation.openGuildSettings(Guild(std::move(server)));
  co_await std::move(opening);
}

// Awaits nothing; it is a coroutine only to have the form perform() is given. The link is copied
// even if the button has gone, but the toast needs a visible button to attach to.
QCoro::Task<void> copyPublicPageLink(QPointer<QWidget> button, QString link, ScreenTexts texts) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(link);
  if (button && button->isVisible()) showKToast(button, texts.t(QStringLiteral("mobileLinkCopied")));
  co_return;
}

}  // namespace

// siteHost has to be a bare host, as the scheme and the slash after it are added here.
QString publicPageLink(const QString& siteHost, const Json& server) {
  return QStringLiteral("https://") + siteHost + QStringLiteral("/community/") +
         encodeInviteComponent(stringAt(server, "id"));
}

KButton* publicPageButton(const DiscoveryDeps& deps, const Json& server, QWidget* parent) {
  const QString link = publicPageLink(deps.siteHost, server);
  // Created without an action, because the action needs a guarded pointer to the finished button;
  // setOnPressed() adds it below.
  auto* button = new KButton(QStringLiteral("copyLink"), nullptr, KButton::Options{std::nullopt, true}, parent);
  QPointer<QWidget> guard(button);
  ScreenTexts texts = deps.texts;
  button->setOnPressed([guard, link, texts] {
    // The guard is tested before perform() because the button is also the widget perform() works
    // for.
    if (!guard) return;
    detach(perform(guard, [guard, link, texts] { return copyPublicPageLink(guard, link, texts); }),
           "copy public page link");
  });
  return button;
}

// Parts that do not apply are left out instead of hidden, and entry and rights are read only here:
// an open preview does not follow later changes of the server or the user.
DiscoveryPreview::DiscoveryPreview(const DiscoveryDeps& deps, Json server, GuildEntry entry,
                                   DiscoveryPreviewActions actions, QWidget* parent)
    : QWidget(parent), entry_(entry) {
  setObjectName(QStringLiteral("discoveryPreview"));
  const auto t = deps.texts.t;
  const KivoraTheme& theme = KivoraTheme::of(parent ? parent : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* head = new QHBoxLayout;
  // The record is made from a copy of the JSON and answers the official, fan and editing
  // questions; the plain texts are read from the JSON itself.
  const Guild guild(server);
  head->addWidget(new OfficialGuildName(stringAt(server, "name"), t(QStringLiteral("officialCommunity")),
                                        guild.verifiedOfficial(), theme.text.titleLarge, 1, this),
                  1);
  auto* close = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), actions.close,
                          KIcon::Options{false, std::nullopt, 19}, this);
  close->setObjectName(QStringLiteral("discoveryPreviewClose"));
  head->addWidget(close);
  column->addLayout(head);
  column->addSpacing(12);
  column->addWidget(new DiscoveryBanner(server, this));
  column->addSpacing(16);
  column->addWidget(previewLine(stringAt(server, "description"), false, this));
  column->addSpacing(12);
  QLabel* counts = previewLine(discoveryCounts(server, t), true, this);
  counts->setObjectName(QStringLiteral("discoveryPreviewCounts"));
  column->addWidget(counts);
  // The order of these tests is the order of the lines: private, fan community, age.
  if (isTrue(server, "private")) flags_ << t(QStringLiteral("privateServer"));
  if (guild.fanCommunity()) flags_ << t(QStringLiteral("fanCommunity"));
  if (isText(field(server, "age_rating"), "adult")) flags_ << QStringLiteral("18+");
  // flags_ holds finished texts, so the fan line, which gets 12 pixels of extra space above it, is
  // found by comparing the translated text.
  for (const QString& flag : std::as_const(flags_)) {
    if (flag == t(QStringLiteral("fanCommunity"))) column->addSpacing(12);
    column->addWidget(previewLine(flag, false, this));
  }
  column->addSpacing(16);
  // An unavailable server gets no button. For GuildEntry::open only the label changes to
  // "joinedServer"; the button runs the same join action.
  if (entry_ != GuildEntry::unavailable) {
    join_ = new KButton(entry_ == GuildEntry::open ? QStringLiteral("joinedServer") : QStringLiteral("join"),
                        actions.join, this);
    join_->setObjectName(QStringLiteral("discoveryPreviewJoin"));
    column->addWidget(join_);
    column->addSpacing(8);
  }
  if (isTrue(server, "public_page")) {
    column->addWidget(publicPageButton(deps, server, this));
    column->addSpacing(8);
  }
  if (deps.community.canEditGuild(guild)) {
    auto* settings = new KButton(QStringLiteral("serverSettings"), actions.settings,
                                 KButton::Options{lineIcon(KLineGlyph::edit), true}, this);
    column->addWidget(settings);
  }
}

// Waits until the join has ended, not just started: the caller clears its busy flag after this.
// Without a page nothing is sent.
QCoro::Task<void> joinDiscoveryGuild(QPointer<QWidget> page, DiscoveryDeps deps, Json server) {
  if (!page) co_return;
  QCoro::Task<void> run = perform(page, [deps, server]() { return enterFromPreview(deps, server); });
  co_await std::move(run);
}

// All arguments are taken by value because the coroutine lasts as long as the preview is open.
// Without a signed-in user guildEntry() receives null.
QCoro::Task<void> openDiscoveryGuild(QPointer<QWidget> page, DiscoveryDeps deps, Json server, QRectF anchor) {
  if (!page) co_return;
  const std::optional<User>& user = deps.session.user();
  // Taken once per opening: a change of the user meanwhile does not move
  // the buttons under the pointer.
  const GuildEntry entry = guildEntry(server, user ? &*user : nullptr);
  // One join per opening, and only for a page still shown.
  auto joinBusy = std::make_shared<bool>(false);
  // Makes the three actions from the host's way of closing, so popover and sheet share one
  // behaviour. Each set of actions holds copies, and all copies of joinBusy point to the same
  // flag.
  const auto actions = [page, deps, server, joinBusy](std::function<void()> close) {
    DiscoveryPreviewActions out;
    out.close = close;
    out.join = [page, deps, server, joinBusy, close] {
      // Closing may take this button with it: what follows runs on copies.
      const QPointer<QWidget> p = page;
      const DiscoveryDeps d = deps;
      const Json s = server;
      const std::shared_ptr<bool> busy = joinBusy;
      close();
      // The preview closes on each press, but a second press during a running join goes no
      // further, nor does one whose page is hidden or gone.
      if (*busy || !p || !p->isVisible()) return;
      *busy = true;
      // The lambda captures nothing and gets everything as parameters. Captures would live in the
      // temporary lambda object, which ends with this statement, while parameters are copied into
      // the coroutine frame and survive the wait.
      detach(
          [](QPointer<QWidget> at, DiscoveryDeps with, Json guild, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            QCoro::Task<void> joining = joinDiscoveryGuild(at, with, guild);
            co_await std::move(joining);
            *flag = false;
          }(p, d, s, busy),
          "discovery join");
    };
    out.settings = [page, deps, server, close] {
      const QPointer<QWidget> p = page;
      const DiscoveryDeps d = deps;
      const Json s = server;
      close();
      // Settings need only an existing page, not a visible one, and have no busy flag.
      if (!p) return;
      detach(perform(p, [d, s]() { return openSettingsFromPreview(d, s); }), "server settings");
    };
    return out;
  };
  if (desktopPopovers(page)) {
    QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(
        page, anchor, [deps, server, entry, actions](KMenuHost& host) -> QWidget* {
          QPointer<KMenuHost> h(&host);
          // The host can go before the last copy of the close function does, so it is reached
          // through a guarded pointer.
          auto* content = new DiscoveryPreview(deps, server, entry, actions([h] {
                                                 if (h) h->dismiss();
                                               }),
                                               &host);
          return new KMenuPanel({content}, int(kDiscoveryMetrics.previewWidth));
        });
    // Waits until the popover closes. Its result is dropped, since the buttons have already
    // started their own work.
    co_await std::move(shown);
    co_return;
  }
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(
      [deps, server, entry, actions](KDialogHost& dialog) -> QWidget* {
        QPointer<KDialogHost> d(&dialog);
        dialog.setSheetShare(std::nullopt);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* content = new DiscoveryPreview(deps, server, entry, actions([d] {
                                               if (d) d->close(std::nullopt);
                                             }),
                                             &dialog);
        // The preview's layout has no margins of its own, so the sheet adds them here.
        content->setContentsMargins(16, 16, 16, 16);
        scroll->setWidget(content);
        // Limits the sheet by the dialog's height at this moment: 800 pixels give 704, and longer
        // content scrolls.
        scroll->setMaximumHeight(int(dialog.height() * kDiscoveryMetrics.previewSheetShare));
        return scroll;
      },
      page, true, KDialogPlacement::bottomSheet);
  co_await std::move(shown);
}

}  // namespace kivora
