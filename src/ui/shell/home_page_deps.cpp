/*
 * Assembles the home page's sections from the state: pulse, hero, learning banner, missions and
 * featured guilds. Data and widgets are made on demand by callbacks that test a guarded pointer
 * first. A click on a featured card leads to previewOf, which opens the guild's preview at the
 * card's position.
 */
#include "ui/shell/home_page_deps.h"

#include "data/http_api.h"
#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "ui/discovery/discovery_guild_card.h"
#include "ui/discovery/discovery_preview.h"
#include "ui/kit/anchor_rect.h"
#include "ui/learning/learning_mission_card.h"
#include "ui/shell/discovery_deps.h"
#include "ui/shell/learning_screen_deps.h"
#include "ui/shell/missions_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

QCoro::Task<Json> featuredGuildsOf(QPointer<KivoraState> root) {
  // A missing state answers with an empty object instead of an error, so the section simply has
  // nothing to list.
  if (!root) co_return Json::object();
  QCoro::Task<Json> asking =
      root->api().request(QStringLiteral("GET"), QStringLiteral("/discovery/guilds"), std::nullopt,
                          QueryMap{{QStringLiteral("section"), QStringLiteral("featured")},
                                   {QStringLiteral("limit"), QStringLiteral("6")}});
  co_return co_await std::move(asking);
}

QCoro::Task<void> previewOf(QPointer<KivoraState> root, QPointer<QWidget> card, Json guild, QRectF anchor) {
  // The card is the anchor and parent context of the preview, so there is nothing to open once it
  // is gone.
  if (!root || !card) co_return;
  QCoro::Task<void> showing = openDiscoveryGuild(card, discoveryDeps(*root), std::move(guild), anchor);
  co_await std::move(showing);
}

}  // namespace

HomePageDeps homePageDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  HomePageDeps deps;
  deps.pulse = PulseSectionDeps{homeActions(state), screenTexts(state), &state.session(), &state.clock()};
  deps.hero = homeHeroDeps(state);
  deps.learningBanner = [root](QWidget* parent) -> QWidget* {
    return root ? new LearningBanner(learningDeps(*root), parent) : nullptr;
  };
  // Read again at each call; an empty list stands in when the state is gone.
  deps.missions = [root] { return root ? missionTasksOf(*root) : QList<MissionTask>{}; };
  deps.featured = [root] { return featuredGuildsOf(root); };
  deps.guildCard = [root](const Json& guild, QWidget* parent) -> QWidget* {
    if (!root) return nullptr;
    auto* card = new DiscoveryGuildCard(guild, {}, false, screenTexts(*root).t, parent);
    QPointer<QWidget> view(card);
    // The parameter is a reference that may end with this call, whereas the click comes later, so
    // the handler keeps its own copy.
    const Json server = guild;
    // With the card as receiver, the connection ends when the card does. The anchor is measured at
    // the click, so it follows a card that has moved or scrolled.
    QObject::connect(card, &QAbstractButton::clicked, card, [root, view, server] {
      if (view) detach(previewOf(root, view, server, anchorRectOf(view)),
                       "home featured preview");
    });
    return card;
  };
  deps.presenceSignal = state.presenceSignal();
  return deps;
}

}  // namespace kivora
