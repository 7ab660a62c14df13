/*
 * Builds the panel of linked outside accounts from two sources: the provider list fetched from the
 * service and the signed-in user's record. build() frames the panel and keeps the asynchronous
 * list; once the list has arrived, providers() joins each provider with the record and lays out
 * its buttons. A press goes through run() into a coroutine. Changing visibility and unlinking end
 * in refresh(), which reads the user again and raises reload_, so that the next build() fetches
 * the list anew. After a wait the coroutines check that the panel still exists, and that the
 * account is the same before they show a result.
 */
#include "ui/settings/connection_settings.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/connection_providers.h"
#include "model/records/user.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_rules.h"

namespace kivora {

namespace {

const SettingsMetrics& cm = kSettingsMetrics;

// The brand tiles: the provider's initial on its colour.
QColor brandColour(const QString& key) {
  // Built once, on the first call. The values carry no alpha byte; QColor::fromRgb ignores alpha
  // and gives an opaque colour.
  static const QHash<QString, QRgb> colours = {
      {QStringLiteral("youtube"), 0xFF0033}, {QStringLiteral("twitch"), 0x9146FF},
      {QStringLiteral("steam"), 0x1B2838},   {QStringLiteral("xbox"), 0x107C10},
      {QStringLiteral("spotify"), 0x1DB954}, {QStringLiteral("github"), 0x24292F},
      {QStringLiteral("instagram"), 0xC13584}, {QStringLiteral("kick"), 0x53FC18},
      {QStringLiteral("playstation"), 0x003791}};
  const auto it = colours.constFind(key);
  // An invalid colour is the sign for "no known brand": branded() and paintEvent() both test it
  // with isValid(). The key has to match exactly, case included.
  return it == colours.constEnd() ? QColor() : QColor::fromRgb(*it);
}

// Paths built outside the coroutines: GCC 12 miscompiles a braced list in one.
QString connectionPath(const QString& key) { return apiPath({QStringLiteral("connections"), key}); }
QString startPath(const QString& key) { return apiPath({QStringLiteral("connections"), key, QStringLiteral("start")}); }
Json visibleBody(bool visible) {
  Json body = Json::object();
  body["visible"] = visible;
  return body;
}

}  // namespace

ConnectionMark::ConnectionMark(QString provider, int size, QWidget* parent)
    : QWidget(parent), provider_(std::move(provider)), size_(size) {
  setFixedSize(size, size);
  // Uses the member: the parameter of nearly the same name has been moved from by now.
  setAccessibleName(connectionName(provider_));
  setObjectName(QStringLiteral("connection-mark-") + provider_);
}

bool ConnectionMark::branded() const { return brandColour(provider_).isValid(); }

void ConnectionMark::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect());
  const QColor brand = brandColour(provider_);
  p.setPen(Qt::NoPen);
  // The white box becomes a rim around the brand tile; without a brand the box takes a theme
  // surface colour and carries the link icon instead.
  p.setBrush(brand.isValid() ? QColor(Qt::white) : KivoraSurfaces::ofTheme(theme).highest);
  p.drawRoundedRect(box, cm.markRadius, cm.markRadius);
  if (!brand.isValid()) {
    // The icon takes 60% of the mark and is centred: a 28 px mark gives 16.8 px with 5.6 px on
    // each side.
    const double icon = size_ * 0.6;
    KAdaptiveIcon::paint(p, QRectF((size_ - icon) / 2, (size_ - icon) / 2, icon, icon), lineIcon(KLineGlyph::link),
                         theme.colors.onSurfaceVariant, this);
    return;
  }
  // Three pixels of white stay visible on each side, so a 28 px mark has a 22 px tile. Its radius
  // is 2 smaller than the outer one to follow the curve.
  const QRectF inner = box.adjusted(3, 3, -3, -3);
  p.setBrush(brand);
  p.drawRoundedRect(inner, cm.markRadius - 2, cm.markRadius - 2);
  QFont font = theme.text.labelLarge.font();
  font.setBold(true);
  // The letter is half the mark's size, 14 px at 28, and no smaller than 8 px for marks under 16.
  font.setPixelSize(qMax(8, size_ / 2));
  p.setFont(font);
  // lightness() is the HSL value, midway between the strongest and weakest channel. 0x9146FF gives
  // (255 + 70) / 2, about 162, and takes a black letter; 0x53FC18 gives (252 + 24) / 2 = 138 and
  // takes a white one.
  p.setPen(brand.lightness() > 160 ? QColor(Qt::black) : QColor(Qt::white));
  p.drawText(inner, Qt::AlignCenter, connectionName(provider_).left(1));
}

ConnectionSettings::ConnectionSettings(SettingsPanelDeps deps, QWidget* parent)
    : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("connectionSettings"));
  followState();
  // Back from the browser: the link may have been finished meanwhile.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Runs on each return to the foreground, with or without a link pending; refresh() itself
    // drops the call when nobody is signed in or a read is under way.
    if (state == Qt::ApplicationActive) run([this] { return refresh(); });
  });
  rebuild();
}

// Takes a function rather than a started task, so the coroutine begins inside perform(). The
// buttons, the toggles and the return to the foreground all come through here.
void ConnectionSettings::run(std::function<QCoro::Task<void>()> action) {
  detach(perform(this, std::move(action)), "connections");
}

// May run many times over the panel's life. Everything is made anew except async_, which is kept
// while its account and reload count still match, so a plain rebuild costs no request.
void ConnectionSettings::build(QWidget* content, QVBoxLayout* column) {
  const std::optional<User>& user = deps_.session.user();
  const QString userId = user ? user->id() : QString();
  auto* head = new QWidget(content);
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  headRow->addWidget(settingsHint(t(QStringLiteral("connectionsProfileHint")), head), 1);
  // The callbacks below hold this guarded pointer, which turns null when the panel is destroyed,
  // and check it before they use the panel.
  QPointer<ConnectionSettings> self(this);
  auto* again = new KIcon(
      lineIcon(KLineGlyph::refresh), QStringLiteral("retry"),
      [self] {
        if (self) self->run([panel = self.data()] { return panel->refresh(); });
      },
      head);
  again->setObjectName(QStringLiteral("connections-refresh"));
  headRow->addWidget(again);
  QList<QWidget*> body{head};
  // Set by connectProvider() once the service has answered, and cleared by refresh() when a new
  // user record is in.
  if (pending_) {
    QWidget* waiting = settingsHint(t(QStringLiteral("connectionWaiting")), content);
    waiting->setObjectName(QStringLiteral("connections-waiting"));
    body << waiting;
  }
  // Keyed by the reload counter and the account: either loads the list again.
  if (!async_ || loadedFor_ != userId || property("loadedReload").toInt() != reload_) {
    // Both keys are stored along with the new list. After refresh() raises reload_ from 0 to 1 the
    // property still says 0, so the next build() lands here once and later ones reuse the list.
    loadedFor_ = userId;
    setProperty("loadedReload", reload_);
    HttpApi* api = &deps_.api;
    // The request needs just the api pointer, not the panel. The answer may come after the panel
    // has gone; the second callback then returns null instead of widgets.
    async_ = new AsyncContent<Json>(
        [api] { return api->request(QStringLiteral("GET"), QStringLiteral("/connections/providers")); },
        [self](QWidget* context, const Json& list) -> QWidget* { return self ? self->providers(context, list) : nullptr; },
        false, content);
    async_->setObjectName(QStringLiteral("connections-list"));
  } else {
    // Qt deletes children with their parent, so the kept list moves to the new content and does
    // not depend on the old one any longer.
    async_->setParent(content);
  }
  body << async_;
  PageFrame::Options options;
  options.maxWidth = cm.widePanelWidth;
  column->addWidget(new PageFrame(QStringLiteral("connections"), body, options, content));
  // setParent() hides a widget, so a reused list would stay invisible without this.
  async_->show();
}

// Turns the loaded list into one entry per provider. providerRow() decides from the provider and
// the user's record which line and buttons an entry gets; this method just lays them out.
QWidget* ConnectionSettings::providers(QWidget* context, const Json& list) {
  const std::optional<User>& user = deps_.session.user();
  // Signed out, an empty object stands in for the record, so providerRow() gets an object in
  // either case.
  const Json record = user ? user->json() : Json::object();
  auto* box = new QWidget(context);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(cm.blockGap);
  QPointer<ConnectionSettings> self(this);
  for (const Json& provider : objects(list)) {
    const ProviderRow row = providerRow(provider, record);
    const QString key = row.key;
    auto* entry = new QWidget(box);
    entry->setObjectName(QStringLiteral("connection-") + key);
    auto* lines = new QVBoxLayout(entry);
    lines->setContentsMargins(0, 0, 0, 0);
    auto* first = new QHBoxLayout;
    first->addWidget(new ConnectionMark(key, cm.markSize, entry));
    auto* names = new QVBoxLayout;
    auto* name = new QLabel(connectionName(key), entry);
    QFont strong = KivoraTheme::of(box).text.bodyLarge.font();
    strong.setWeight(QFont::DemiBold);
    name->setFont(strong);
    names->addWidget(name);
    if (!row.line.isEmpty()) {
      // The line is either a text key to translate or finished text to show as it is; lineIsKey
      // tells which.
      QWidget* line = settingsHint(row.lineIsKey ? t(row.line) : row.line, entry);
      line->setObjectName(QStringLiteral("connection-line-") + key);
      names->addWidget(line);
    }
    first->addLayout(names, 1);
    if (row.connect) {
      auto* link = new KButton(
          QStringLiteral("connect"),
          [self, key] {
            if (self) self->run([panel = self.data(), key] { return panel->connectProvider(key); });
          },
          secondaryButton(), entry);
      link->setObjectName(QStringLiteral("connect-") + key);
      first->addWidget(link);
    }
    lines->addLayout(first);
    if (!row.linked.is_null()) {
      if (row.open) {
        // The address and the opener are copied into the callback, because row lasts for one turn
        // of the loop and the press comes later.
        const QString url = stringAt(row.linked, "url");
        auto open = deps_.openExternal;
        KButton::Options options = secondaryButton();
        options.icon = lineIcon(KLineGlyph::external);
        auto* visit = new KButton(
            QStringLiteral("open"),
            [self, open, url] {
              if (self && open) self->run([open, url] { return open(url); });
            },
            options, entry);
        visit->setObjectName(QStringLiteral("open-") + key);
        lines->addWidget(visit, 0, Qt::AlignLeft);
      }
      // Starts from the linked account's stored flag. A flip is sent by setVisible(), and the
      // refresh after it rebuilds the toggle from the new record.
      auto* shown = new ToggleRow(
          QStringLiteral("showOnProfile"), isTrue(row.linked, "visible"), true,
          [self, key](bool on) {
            if (self) self->run([panel = self.data(), key, on] { return panel->setVisible(key, on); });
          },
          std::nullopt, entry);
      shown->setObjectName(QStringLiteral("visible-") + key);
      lines->addWidget(shown);
      auto* unlink = new KButton(
          QStringLiteral("disconnect"),
          [self, key] {
            if (self) self->run([panel = self.data(), key] { return panel->disconnectProvider(key); });
          },
          secondaryButton(), entry);
      unlink->setObjectName(QStringLiteral("disconnect-") + key);
      lines->addWidget(unlink, 0, Qt::AlignRight);
    }
    column->addWidget(entry);
    column->addWidget(settingsDivider(box));
  }
  return new Panel(box, kPanelMetrics.padding, context);
}

// Resolves without reading when signed out or already refreshing, so a caller that awaits it can't
// take its end as proof of a new record.
QCoro::Task<void> ConnectionSettings::refresh() {
  // One refresh at a time: the resume and the button together read once.
  if (refreshing_ || !deps_.session.user()) co_return;
  QPointer<ConnectionSettings> self(this);
  refreshing_ = true;
  // The account is noted before the wait and compared after it: someone else may have signed in
  // meanwhile, and this result must not change their view.
  const QString userId = deps_.session.user()->id();
  const std::optional<QString> family = deps_.session.sessionFamily();
  bool replaced = false;
  try {
    QCoro::Task<bool> reading = deps_.session.reloadUser();
    replaced = co_await std::move(reading);
  } catch (...) {
    // The flag has to drop on failure too, or each later refresh would return at once. The
    // exception goes on to the caller.
    if (self) self->refreshing_ = false;
    throw;
  }
  if (!self) co_return;
  self->refreshing_ = false;
  // Comes after the flag is cleared, so leaving here doesn't block the next refresh. Without a
  // replaced record the waiting line and the list stay as they are.
  if (!replaced || !self->sameAccount(userId, family)) co_return;
  if (self->deps_.changed) self->deps_.changed();
  self->pending_.reset();
  // Must be raised before the rebuild, as build() compares it with the count the list was loaded
  // for.
  ++self->reload_;
  self->scheduleRebuild();
}

// Takes the key by value: a coroutine's frame keeps its own copy, while a reference could dangle
// after the first wait.
QCoro::Task<void> ConnectionSettings::connectProvider(QString key) {
  QPointer<ConnectionSettings> self(this);
  const QString userId = deps_.session.user() ? deps_.session.user()->id() : QString();
  const std::optional<QString> family = deps_.session.sessionFamily();
  QCoro::Task<Json> starting = deps_.api.request(QStringLiteral("POST"), startPath(key));
  const Json answer = co_await std::move(starting);
  if (!self || !self->sameAccount(userId, family)) co_return;
  // Set after the service has answered; a request that throws leaves no waiting line behind.
  self->pending_ = key;
  self->scheduleRebuild();
  // A local copy keeps the opener alive through the wait below, even if the panel is destroyed
  // during it. The rebuild is already scheduled, so the waiting line appears without an opener
  // too.
  auto open = self->deps_.openExternal;
  if (!open) co_return;
  QCoro::Task<void> opening = open(stringAt(answer, "url"));
  co_await std::move(opening);
}

// This overload hides QWidget::setVisible(bool) by name: to show or hide the panel through this
// type, call show(), hide() or the qualified base method. The answer's body is dropped, since
// refresh() brings the state to display.
QCoro::Task<void> ConnectionSettings::setVisible(QString key, bool visible) {
  QPointer<ConnectionSettings> self(this);
  const QString userId = deps_.session.user() ? deps_.session.user()->id() : QString();
  const std::optional<QString> family = deps_.session.sessionFamily();
  QCoro::Task<Json> patching = deps_.api.request(QStringLiteral("PATCH"), connectionPath(key), visibleBody(visible));
  const Json answer = co_await std::move(patching);
  Q_UNUSED(answer);
  if (!self || !self->sameAccount(userId, family)) co_return;
  QCoro::Task<void> reading = self->refresh();
  co_await std::move(reading);
}

// Reads the user after the deletion has finished. If the deletion throws, the refresh is skipped
// and the entry stays as it was.
QCoro::Task<void> ConnectionSettings::disconnectProvider(QString key) {
  QPointer<ConnectionSettings> self(this);
  const QString userId = deps_.session.user() ? deps_.session.user()->id() : QString();
  const std::optional<QString> family = deps_.session.sessionFamily();
  QCoro::Task<void> deleting = deps_.api.deleteIfExists(connectionPath(key));
  co_await std::move(deleting);
  if (!self || !self->sameAccount(userId, family)) co_return;
  QCoro::Task<void> reading = self->refresh();
  co_await std::move(reading);
}

}  // namespace kivora
