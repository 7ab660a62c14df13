/*
 * Builds the page for a server opened by link out of the state's preview record, and lets the user
 * retry a failed load or enter the server. Revision signals of the community and session areas and
 * a change of language lead to rebuild(), which fingerprints its inputs and replaces the whole
 * column when they differ. The join and retry buttons hand their work to the community area
 * through perform(), detached from the click, and the page then reads the state again. The joining
 * flag is part of the fingerprint, which is how a press disables the button and completion enables
 * it.
 */
#include "ui/discovery/guild_access_preview_page.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/discovery/discovery_rules.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/discovery/discovery_banner.h"
#include "ui/discovery/discovery_metrics.h"
#include "ui/discovery/discovery_preview.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// Takes its arguments by value: they are copied into the coroutine's frame, so they stay valid
// across the await even if the closure that started it is gone.
QCoro::Task<void> enterPreviewedGuild(DiscoveryDeps deps, Json preview) {
  QCoro::Task<Json> entering = deps.community.enterDiscoveredGuild(std::move(preview));
  co_await std::move(entering);
}

QCoro::Task<void> retryGuildPreview(DiscoveryDeps deps, QString id) {
  QCoro::Task<void> loading = deps.community.openGuildPreview(std::move(id));
  co_await std::move(loading);
}

QCoro::Task<void> joinFromPreviewPage(QPointer<GuildAccessPreviewPage> page, DiscoveryDeps deps, Json preview,
                           std::function<void()> done) {
  QCoro::Task<void> run = perform(page, [deps, preview] { return enterPreviewedGuild(deps, preview); });
  co_await std::move(run);
  // The page can be destroyed while the request is awaited. The QPointer is null then and `done`
  // is skipped.
  if (page) done();
}

}  // namespace

GuildAccessPreviewPage::GuildAccessPreviewPage(DiscoveryDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("guildAccessPreviewPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  body_ = new QWidget(holder);
  body_->setMaximumWidth(int(kDiscoveryMetrics.previewPageWidth));
  centre->addWidget(body_, 1, Qt::AlignTop | Qt::AlignHCenter);
  column_ = new QVBoxLayout(body_);
  column_->setContentsMargins(16, 16, 16, 16);
  // The column adds no gaps of its own; rebuild() places each one with addSpacing().
  column_->setSpacing(0);
  scroll->setWidget(holder);
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  if (deps_.texts.follow) deps_.texts.follow(this, [this] {
    // A new language changes none of the fingerprinted inputs, so rebuild() would return early.
    // The fingerprint itself is never empty, so clearing the stored one forces new texts.
    builtFrom_.clear();
    rebuild();
  });
  rebuild();
}

QStringList GuildAccessPreviewPage::lines() const {
  QStringList out;
  for (QLabel* label : body_->findChildren<QLabel*>())
    if (!label->text().isEmpty()) out << label->text();
  return out;
}

void GuildAccessPreviewPage::rebuild() {
  const std::optional<Json>& preview = deps_.community.guildPreview();
  const std::optional<User>& user = deps_.session.user();
  // Joins the preview, the user and the joining flag with bars. With no preview, no user and no
  // join under way it is "||0". The user belongs in it because guildEntry() below depends on the
  // user.
  const QString from = (preview ? QString::fromStdString(dumpJson(*preview)) : QString()) + QLatin1Char('|') +
                       (user ? QString::fromStdString(dumpJson(user->json())) : QString()) + QLatin1Char('|') +
                       (joining_ ? QLatin1Char('1') : QLatin1Char('0'));
  // A signal that changed none of these inputs ends here, so the existing widgets stay, along with
  // their focus.
  if (from == builtFrom_) return;
  builtFrom_ = from;
  while (QLayoutItem* item = column_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // rebuild() can run inside the click of a button in this very column (join() calls it), so
      // the widget must not be deleted on the spot. It is hidden now and deleted by the event
      // loop.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands the layout item to the caller. Deleting the item leaves its widget alone.
    delete item;
  }
  // Cleared before the early return below, so the accessors give null rather than a button
  // awaiting deletion when there is no preview.
  join_ = nullptr;
  retry_ = nullptr;
  if (!preview) return;
  const auto t = deps_.texts.t;
  const Json& server = *preview;
  const QString name = stringAt(server, "name");
  const QString error = stringAt(server, "preview_error");
  const GuildEntry entry = guildEntry(server, user ? &*user : nullptr);
  // A record without a name gets no join button, whatever guildEntry() says.
  const bool canEnter = !name.isEmpty() && entry != GuildEntry::unavailable;
  const auto text = [this](const QString& value, bool secondary) {
    auto* label = new QLabel(value, body_);
    // The texts passed here include the server's own description, so markup in them is shown as
    // typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setThemedTextColor(label, [secondary](const KivoraTheme& th) {
      return secondary ? th.colors.onSurfaceVariant : th.colors.onSurface;
    });
    column_->addWidget(label);
  };
  NavigationArea& navigation = deps_.navigation;
  auto* close = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"),
                          [&navigation] { navigation.open(QStringLiteral("explore")); },
                          KIcon::Options{false, std::nullopt, 19}, body_);
  close->setObjectName(QStringLiteral("guildPreviewClose"));
  column_->addWidget(close, 0, Qt::AlignRight);
  if (!name.isEmpty()) {
    column_->addWidget(new OfficialGuildName(name, t(QStringLiteral("officialCommunity")),
                                             Guild(server).verifiedOfficial(), KivoraTheme::of(this).text.titleLarge,
                                             1, body_));
    column_->addSpacing(12);
    column_->addWidget(new DiscoveryBanner(server, body_));
    column_->addSpacing(12);
    text(stringAt(server, "description"), false);
    text(discoveryCounts(server, t), true);
  }
  if (isTrue(server, "private")) text(t(QStringLiteral("privateServer")), false);
  if (!error.isEmpty()) {
    text(error, false);
    // `server` refers into the state, where the record can be replaced. The handler therefore
    // keeps its own copy of the id.
    const QString id = stringAt(server, "id");
    const DiscoveryDeps deps = deps_;
    retry_ = new KButton(QStringLiteral("retry"), [this, deps, id] {
      if (id.isEmpty()) return;
      detach(perform(this, [deps, id] { return retryGuildPreview(deps, id); }), "guild preview");
    }, body_);
    column_->addWidget(retry_, 0, Qt::AlignLeft);
  } else if (!isTrue(server, "joined")) {
    column_->addSpacing(12);
    text(t(QStringLiteral("serverNotMember")), true);
  }
  if (canEnter) {
    column_->addSpacing(16);
    // An entry of `open` gets the "joinedServer" label; the others that reach this point get
    // "join". Both lead to join().
    join_ = new KButton(entry == GuildEntry::open ? QStringLiteral("joinedServer") : QStringLiteral("join"),
                        [this] { join(); }, body_);
    join_->setObjectName(QStringLiteral("guildPreviewJoin"));
    join_->setEnabled(!joining_);
    column_->addWidget(join_, 0, Qt::AlignLeft);
    if (isTrue(server, "public_page")) {
      column_->addSpacing(8);
      column_->addWidget(publicPageButton(deps_, server, body_), 0, Qt::AlignLeft);
    }
  }
  column_->addStretch(1);
}

void GuildAccessPreviewPage::join() {
  const std::optional<Json>& preview = deps_.community.guildPreview();
  // Ignores a press while a join runs, and one that arrives after the preview has gone.
  if (joining_ || !preview) return;
  joining_ = true;
  // The fingerprint's last character goes from 0 to 1, so this call really rebuilds and the new
  // button starts disabled.
  rebuild();
  QPointer<GuildAccessPreviewPage> self(this);
  detach(joinFromPreviewPage(self, deps_, *preview,
                  [self] {
                    if (!self) return;
                    // The flag has to drop before rebuild(), which reads it for both the
                    // fingerprint and the button.
                    self->joining_ = false;
                    self->rebuild();
                  }),
         "guild preview join");
}

}  // namespace kivora
