// Construction, ownership, change notification, dispose and the language
// helpers of the application state.
#include "state/kivora_state.h"

#include <QDebug>
#include <QLocale>
#include <QUrl>

#include "data/http_api.h"
#include "data/i18n_central.h"
#include "data/socket_gateway.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "platform/preferences.h"
#include "platform/token_vault.h"
#include "state/language_link.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/home/home_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

KivoraState::KivoraState(std::unique_ptr<HttpApi> apiIn, std::unique_ptr<SocketGateway> gatewayIn,
                         std::unique_ptr<TokenVault> vaultIn, std::unique_ptr<AdaptiveVoice> voiceIn,
                         KivoraServices services, QObject* parent)
    : QObject(parent),
      api_(std::move(apiIn)),
      gateway_(std::move(gatewayIn)),
      vault_(std::move(vaultIn)),
      clock_(services.clock ? services.clock : &Clock::system()),
      services_(std::move(services)),
      frame_{.presence = new ValueSignal<int>(0, this),
             .typing = new ValueSignal<int>(0, this),
             .unread = new ValueSignal<int>(0, this)},
      session_(new SessionArea(*this)),
      navigation_(new NavigationArea(*this)),
      messages_(new MessagesArea(*this)),
      community_(new CommunityArea(*this, services_.typingStyle)),
      voice_(new VoiceArea(*this, std::move(voiceIn), services_)),
      desktop_(new DesktopArea(*this, services_.desktopChannel, services_.openUrl)),
      home_(new HomeArea(*this)) {
  language_.deviceLocaleTag = services_.systemLocaleTag ? services_.systemLocaleTag() : QLocale::system().name();
  language_.deviceLanguageCode = deviceLanguage(language_.deviceLocaleTag);

  alerts_ = services_.alerts ? std::move(services_.alerts) : std::make_unique<StandbyDesktopAlerts>();
  updater_ = services_.updater ? std::move(services_.updater) : std::make_unique<StandbyUpdater>();

  subscriptions_.append(
      QObject::connect(gateway_.get(), &SocketGateway::events, this, [this](const Json& event) { _gateway(event); }));
  subscriptions_.append(QObject::connect(gateway_.get(), &SocketGateway::online, this,
                                         [this](bool live) { desktop().onlineChanged(live); }));

  QPointer<KivoraState> self(this);
  // The coroutines capture nothing: the API and the gateway may replace the
  // callable while a refresh it started still waits.
  auto refresh = [](QPointer<KivoraState> self) -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->session().refresh();
  };
  api_->setOnRefresh([refresh, self] { return refresh(self); });
  // A toast's press acts only while the account it was shown to holds the
  // session.
  alerts_->currentOwner = [self] { return self ? self->desktop().toastOwner() : QString(); };
  api_->setOnClientOutdated([self](const Json& error) {
    if (self) self->session()._clientOutdated(error);
  });
  QObject::connect(updater_.get(), &DesktopUpdater::notified, session_, &SessionArea::_updaterVersionChanged);
  auto token = [](QPointer<KivoraState> self) -> QCoro::Task<std::optional<QString>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->session().gatewayToken();
  };
  gateway_->tokenProvider = [token, self] { return token(self); };
}

KivoraState::~KivoraState() {
  // A state destroyed without dispose (tests, a failed start) must not be
  // called back by the services it owned.
  for (const auto& c : std::as_const(subscriptions_)) QObject::disconnect(c);
  subscriptions_.clear();
  if (api_) {
    api_->setOnRefresh({});
    api_->setOnClientOutdated({});
  }
  if (gateway_) gateway_->tokenProvider = {};
}

void KivoraState::notifyListeners() {
  if (life_.disposed) return;
  // A clip that may no longer play (the channel was left, the status went
  // to do-not-disturb) stops with the change that forbids it.
  voice().syncSoundboardPolicy();
  desktop().syncDesktopTray();
  emit notified();
}

void KivoraState::changed() {
  desktop().invalidate();
  community().touchLists();
  voice().invalidate();
  notifyListeners();
}

void KivoraState::dispose() {
  if (life_.disposed) return;
  // The typing-style controller goes while the services it calls still run.
  community().dispose();
  // From here on nothing notifies, so what the steps below close reaches
  // no screen.
  life_.disposed = true;
  frame_.callback.reset();
  // The signals stay alive as children (screens may still hold them) but
  // stop notifying.
  frame_.pendingSignals.clear();
  for (ValueSignal<int>* s : {frame_.presence, frame_.typing, frame_.unread}) s->blockSignals(true);
  for (const auto& c : std::as_const(subscriptions_)) QObject::disconnect(c);
  subscriptions_.clear();
  detach(gateway_->close(), "gateway close");
  // The pulse's refresh stops before the API client ends; its last reply
  // reaches nobody.
  home().dispose();
  alerts_->dispose();
  // After the dispose mark, so the engines' closing notifications reach
  // nobody, and before the API client ends.
  voice().dispose();
  _disposeLanguage(*this);
  QObject::disconnect(updater_.get(), &DesktopUpdater::notified, session_, &SessionArea::_updaterVersionChanged);
  api_->setOnClientOutdated({});
  updater_->dispose();
  api_->dispose();
  desktop().dispose();
  messages().dispose();
  navigation().dispose();
  session().dispose();
}

// ---- language ---------------------------------------------------------------

QString KivoraState::language() const {
  if (auto chosen = _languageOf(*this)) return *chosen;
  return language_.deviceLanguageCode;
}

QString KivoraState::t(const QString& key) const {
  const auto& tables = language_.builtInTexts;
  const auto english = tables.constFind(QStringLiteral("en"));
  if (auto text = _translate(*this, key, english != tables.cend() ? english->value(key, key) : key)) return *text;
  const auto own = tables.constFind(language());
  if (own != tables.cend() && own->contains(key)) return own->value(key);
  if (english != tables.cend() && english->contains(key)) return english->value(key);
  return key;
}

QPair<QString, QString> KivoraState::locale() const {
  const QString code = language();
  if (code == QLatin1String("zh-Hans")) return {QStringLiteral("zh"), QStringLiteral("Hans")};
  if (code == QLatin1String("tl")) return {QStringLiteral("fil"), QString()};
  return {code, QString()};
}

void KivoraState::setExitHandler(std::function<QCoro::Task<void>()> handler) { life_.exitHandler = std::move(handler); }

void KivoraState::_languageChanged() {
  ++language_.revision;
  api_->setLanguage(language());
  notifyListeners();
}

}  // namespace kivora
