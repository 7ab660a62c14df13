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
      presenceSignal_(new ValueSignal<int>(0, this)),
      typingSignal_(new ValueSignal<int>(0, this)),
      unreadSignal_(new ValueSignal<int>(0, this)),
      session_(new SessionArea(*this)),
      navigation_(new NavigationArea(*this)),
      messages_(new MessagesArea(*this)),
      community_(new CommunityArea(*this, services_.typingStyle)),
      voice_(new VoiceArea(*this, std::move(voiceIn), services_)),
      desktop_(new DesktopArea(*this, services_.desktopChannel, services_.openUrl)) {
  deviceLocaleTag_ = services_.systemLocaleTag ? services_.systemLocaleTag() : QLocale::system().name();

  alerts_ = services_.alerts ? std::move(services_.alerts) : std::make_unique<StandbyDesktopAlerts>();
  updater_ = services_.updater ? std::move(services_.updater) : std::make_unique<StandbyUpdater>();

  subscriptions_.append(QObject::connect(gateway_.get(), &SocketGateway::events, this,
                                         [this](const Json& event) { _gateway(event); }));
  subscriptions_.append(
      QObject::connect(gateway_.get(), &SocketGateway::online, this, [this](bool live) { desktop().onlineChanged(live); }));

  QPointer<KivoraState> self(this);
  // The coroutines capture nothing: the API and the gateway may replace the
  // callable while a refresh it started still waits.
  auto refresh = [](QPointer<KivoraState> self) -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->session().refresh();
  };
  api_->setOnRefresh([refresh, self] { return refresh(self); });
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
  if (disposed_) return;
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
  if (disposed_) return;
  // The typing-style controller goes while the services it calls still run.
  community().dispose();
  // From here on nothing notifies, so what the steps below close reaches
  // no screen.
  disposed_ = true;
  gatewayFrameCallback_.reset();
  // The signals stay alive as children (screens may still hold them) but
  // stop notifying.
  pendingSignals_.clear();
  for (ValueSignal<int>* s : {presenceSignal_, typingSignal_, unreadSignal_}) s->blockSignals(true);
  for (const auto& c : std::as_const(subscriptions_)) QObject::disconnect(c);
  subscriptions_.clear();
  detach(gateway_->close(), "gateway close");
  alerts_->dispose();
  // After disposed_, so the engines' closing notifications reach nobody, and
  // before the API client ends.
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

QString normalizeLanguageTag(const QString& tag) { return I18nCentral::normalizar(tag); }

QString deviceLanguage(const QString& tag) {
  const QString first = tag.toLower().replace(QLatin1Char('_'), QLatin1Char('-')).section(QLatin1Char('-'), 0, 0);
  static const QStringList known = {QStringLiteral("en"), QStringLiteral("pt"), QStringLiteral("ja"),
                                    QStringLiteral("es"), QStringLiteral("ko"), QStringLiteral("vi"),
                                    QStringLiteral("tl"), QStringLiteral("fil"), QStringLiteral("zh")};
  if (known.contains(first)) return normalizeLanguageTag(tag);
  return QStringLiteral("en");
}

QString KivoraState::language() const {
  if (auto chosen = _languageOf(*this)) return *chosen;
  return deviceLanguage(deviceLocaleTag_);
}

QString KivoraState::t(const QString& key) const {
  const auto english = builtInTexts_.constFind(QStringLiteral("en"));
  if (auto text = _translate(*this, key, english != builtInTexts_.cend() ? english->value(key, key) : key))
    return *text;
  const auto own = builtInTexts_.constFind(language());
  if (own != builtInTexts_.cend() && own->contains(key)) return own->value(key);
  if (english != builtInTexts_.cend() && english->contains(key)) return english->value(key);
  return key;
}

QPair<QString, QString> KivoraState::locale() const {
  const QString code = language();
  if (code == QLatin1String("zh-Hans")) return {QStringLiteral("zh"), QStringLiteral("Hans")};
  if (code == QLatin1String("tl")) return {QStringLiteral("fil"), QString()};
  return {code, QString()};
}

void KivoraState::setExitHandler(std::function<QCoro::Task<void>()> handler) { exitHandler_ = std::move(handler); }

void KivoraState::_languageChanged() {
  ++languageRevision_;
  api_->setLanguage(language());
  notifyListeners();
}

}  // namespace kivora
