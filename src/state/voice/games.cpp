// The games the user registered: those the library found on this computer
// and those added by hand, and sharing one of them as the own "playing"
// activity. Only the newest scan counts. The store catalogue's cache is made
// here too, over the preference store.
#include <QDateTime>
#include <QSet>
#include <QTextBoundaryFinder>

#include "data/socket_gateway.h"
#include "model/text_rules.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// Sharing needs a signed-in user who is neither locked by a guardian nor a teen. The library scan
// tests the lock and the age on its own.
bool mayShowGames(const SessionArea& session) { return session.user() && !session.guardianLocked() && !session.teen(); }

}  // namespace

// Removes control and direction characters, trims, and cuts after kGameNameGraphemes visible
// characters. Counting graphemes keeps combined characters whole: a flag emoji counts as one
// although it moves the end by four UTF-16 units.
QString VoiceArea::cleanGameName(const QString& name) {
  QString kept = text::withoutControlsOrBidi(name).trimmed();
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
  int count = 0;
  qsizetype end = 0;
  while (count < kGameNameGraphemes) {
    const qsizetype next = graphemes.toNextBoundary();
    if (next < 0) break;
    end = next;
    ++count;
  }
  // A count below the limit means the loop reached the end of the text, so nothing is cut. At
  // exactly the limit, end lies behind the last counted character.
  return count < kGameNameGraphemes ? kept : kept.left(end);
}

// Built anew on each call: first what the last valid scan found, then the manual games from the
// settings. A game that is in both appears twice.
std::vector<InstalledGame> VoiceArea::registeredGames() const {
  std::vector<InstalledGame> out = installedGames_;
  for (const Json& manual : objects(field(root().desktop().settings(), "manual_games"))) {
    InstalledGame game;
    game.id = stringAt(manual, "id");
    game.name = stringAt(manual, "name");
    game.source = QStringLiteral("manual");
    out.push_back(std::move(game));
  }
  return out;
}

// A running scan is not interrupted. The raised generation makes it drop its result when it
// returns, so the list emptied here stays empty.
void VoiceArea::stopGameScan() {
  ++gameScanGeneration_;
  installedGames_.clear();
  scanningGames_ = false;
  publish();
}

// Each scan takes a generation number, and only the newest may store its result or end the
// scanning state. If scan 4 starts while 3 runs, the answer of 3 is dropped and the flag stays on
// until 4 is done. A failed scan leaves the earlier list alone and throws its error once the flag
// is settled.
QCoro::Task<void> VoiceArea::scanGameLibrary() {
  QPointer<VoiceArea> self(this);
  const qint64 generation = ++gameScanGeneration_;
  const SessionArea& session = root().session();
  const QString owner = session.user() ? session.user()->id() : QString();
  if (!isTrue(root().desktop().settings(), "games_scan") || session.guardianLocked() || session.teen()) {
    installedGames_.clear();
    // The switch went off while a scan ran: nothing scans any more.
    scanningGames_ = false;
    publish();
    co_return;
  }
  scanningGames_ = true;
  publish();
  std::vector<InstalledGame> found;
  std::exception_ptr failure;
  try {
    QCoro::Task<std::vector<InstalledGame>> scanning = gameLibrary_->scan();
    found = co_await std::move(scanning);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  const std::optional<User>& user = root().session().user();
  // The account or the setting may have changed during the scan, so the result is kept only for
  // the user who started it and only while the switch is still on.
  if (!failure && !root().disposed() && gameScanGeneration_ == generation && user && user->id() == owner &&
      isTrue(root().desktop().settings(), "games_scan"))
    installedGames_ = std::move(found);
  if (gameScanGeneration_ == generation) scanningGames_ = false;
  publish();
  if (failure) std::rethrow_exception(failure);
}

// An empty name, a full list and a name already added by hand are ignored without an error. Names
// are compared without case, so "chess" is not added next to "Chess"; games found by the scan are
// not compared.
QCoro::Task<void> VoiceArea::addManualGame(QString name) {
  const QString cleaned = cleanGameName(name);
  if (cleaned.isEmpty()) co_return;
  const std::vector<Json> stored = objects(field(root().desktop().settings(), "manual_games"));
  if (static_cast<int>(stored.size()) >= kManualGamesKept) co_return;
  const QString lowered = cleaned.toLower();
  for (const Json& game : stored)
    if (stringAt(game, "name").toLower() == lowered) co_return;
  Json list = Json::array();
  QSet<QString> taken;
  for (const Json& game : stored) {
    list.push_back(game);
    taken.insert(stringAt(game, "id"));
  }
  // Two games added within one tick of the clock still get ids of their
  // own: a removal by id must not take both.
  qint64 micros = root().clock().nowMs() * 1000;
  while (taken.contains(QStringLiteral("manual:%1").arg(micros))) ++micros;
  list.push_back(Json{{"id", "manual:" + std::to_string(micros)}, {"name", cleaned.toStdString()}});
  // The setting is written as a whole list, which is why the stored games were copied into it
  // before the new one.
  QCoro::Task<void> saving = root().desktop().updateSettings(Json{{"manual_games", std::move(list)}});
  co_await std::move(saving);
}

// An id that matches nothing saves the same list again.
QCoro::Task<void> VoiceArea::removeManualGame(QString id) {
  Json list = Json::array();
  for (const Json& game : objects(field(root().desktop().settings(), "manual_games")))
    if (stringAt(game, "id") != id) list.push_back(game);
  QCoro::Task<void> saving = root().desktop().updateSettings(Json{{"manual_games", std::move(list)}});
  co_await std::move(saving);
}

// Goes on only for a game whose id is among the registered ones, and only with "activity_enabled"
// on. The activity is sent over the gateway and then also entered into the presence held locally.
void VoiceArea::shareGameActivity(const InstalledGame& game) {
  KivoraState& state = root();
  const SessionArea& session = state.session();
  const Json& settings = state.desktop().settings();
  if (!mayShowGames(session) || !isTrue(settings, "activity_enabled")) return;
  bool registered = false;
  for (const InstalledGame& known : registeredGames()) registered = registered || known.id == game.id;
  if (!registered) return;
  const QString startedAt = state.clock().now().toUTC().toString(Qt::ISODateWithMs);
  Json activity = {{"type", "playing"}, {"name", game.name.toStdString()}, {"started_at", startedAt.toStdString()}};
  // The presence message carries the status along with the activity, so the chosen one is sent
  // again; without a stored status it is "online".
  const Json& status = field(settings, "status");
  state.gateway().send(QStringLiteral("presence"),
                       Json{{"status", status.is_null() ? Json("online") : status}, {"activity", activity}});
  const QString own = session.user()->id();
  // Starts from the own presence already held, so its other fields survive and only the user id
  // and the activity are set. This shows the game here without waiting for an event to come back.
  Json presence = object(state.community().presences().value(own));
  presence["user_id"] = own.toStdString();
  presence["activity"] = std::move(activity);
  state.community().receivePresence(presence);
  state.notifyListeners();
}

StoreCatalogCache& VoiceArea::storeCatalog() {
  if (!storeCatalog_) {
    // The store opens during start-up: until then nothing is read or kept.
    QPointer<KivoraState> state(&root());
    // Reader and writer look the preferences up on each call instead of holding them, so a cache
    // made before the store opened begins to work once it is there. The guard covers a state that
    // is already destroyed.
    StoreCatalogCache::Reader read = [state](const QString& key) -> std::optional<QString> {
      Preferences* preferences = state ? state->preferences() : nullptr;
      return preferences ? preferences->getString(key) : std::nullopt;
    };
    StoreCatalogCache::Writer write = [state](const QString& key, const QString& text) {
      if (Preferences* preferences = state ? state->preferences() : nullptr) preferences->setString(key, text);
    };
    storeCatalog_ = std::make_unique<StoreCatalogCache>(std::move(read), std::move(write));
  }
  return *storeCatalog_;
}

}  // namespace kivora
