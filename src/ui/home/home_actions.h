#pragma once
// What the home's entries do when pressed: open a server the user is in
// (its channel opened, or its voice room joined when asked), or show the
// preview of one the user is not in; and a hero item's call to action.
#include <QPointer>
#include <QRectF>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "model/home/home_feed.h"
#include "model/json.h"

class QWidget;

namespace kivora {

class CommunityArea;
class DesktopArea;
class HomeArea;
class NavigationArea;
class VoiceArea;

struct HomeActions {
  QPointer<HomeArea> home;
  QPointer<NavigationArea> navigation;
  QPointer<CommunityArea> community;
  QPointer<VoiceArea> voice;
  QPointer<DesktopArea> desktop;
  // The server directory's preview and join (a server object with at least
  // "id"); empty until the directory provides them, and then nothing shows.
  std::function<QCoro::Task<void>(QWidget* context, Json guild, QRectF anchor)> openDiscoveryGuild;
  std::function<QCoro::Task<void>(QWidget* context, Json guild)> joinDiscoveryGuild;

  bool isMember(const QString& guildId) const;
};

// Opens the server a pulse entry or a hero item names.
QCoro::Task<void> openPulseGuild(QWidget* context, HomeActions actions, QString guildId, QString channelId = {},
                                 bool joinVoice = false, Json preview = Json::object());

// Runs a hero item's call to action, after sending its click.
QCoro::Task<void> activateHomeItem(QWidget* context, HomeActions actions, HomeItem item);

}  // namespace kivora
