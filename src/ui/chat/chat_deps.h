#pragma once
// What the conversation view reads and calls of the application state: the
// areas it shows and the few things of the root it needs. The shell makes
// it from the one state (ui/shell/screen_deps.cpp); tests make it from a
// fixture's state.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include <QRectF>

#include "model/records/channel.h"
#include "services/media/soundboard_player_interface.h"
#include "model/records/user.h"
#include "ui/kit/menu_action.h"
#include "ui/screen_texts.h"

class QWidget;

namespace kivora {

class CommunityArea;
class FilePicker;
class PhotoEditorHandOff;
class DesktopArea;
class HttpApi;
class MessagePlayers;
class MessagesArea;
class NavigationArea;
class Preferences;
class SessionArea;

struct ChatDeps {
  SessionArea& session;
  NavigationArea& navigation;
  MessagesArea& messages;
  CommunityArea& community;
  DesktopArea& desktop;
  HttpApi& api;
  ScreenTexts texts;
  // The root's change notifier: every change of the state, and the
  // language's revision.
  QObject* notifier = nullptr;
  std::function<qint64()> languageRevision = {};
  // The root's changed(): the revisions the chat page rebuilds on.
  std::function<void()> changed = {};
  std::function<Preferences*()> preferences = {};
  // Starts a direct call in a conversation.
  std::function<QCoro::Task<void>(Channel)> startCall = {};
  // The players of message media; none: sounds and videos do not play.
  MessagePlayers* players = nullptr;
  // Whether the user deafened themselves (a playback stops then).
  std::function<bool()> selfDeaf = {};
  // A soundboard clip player for a library sound (the voice area's kind,
  // sharing its one slot), and the application's volume it plays at.
  std::function<std::unique_ptr<SoundboardPlayer>(SoundboardPolicy)> soundboardPlayers = {};
  std::function<double()> appVolume = {};
  // Opens a user's profile: the card next to `anchor` (a rectangle of the
  // window), the full profile without one.
  std::function<void(QWidget* context, User user, QRectF anchor)> showProfile = {};
  // The user menu of a person the conversation shows (an author, a
  // mention); none: a person has no menu of their own.
  std::function<std::vector<MenuAction>(QWidget* context, User user)> personActions = {};
  // The system's file chooser; null: the desktop's dialog.
  FilePicker* filePicker = nullptr;
  // Where photos go to be edited before they are sent; null: the review
  // dialog that sends them as they are.
  PhotoEditorHandOff* photoEditor = nullptr;
};

}  // namespace kivora
