#pragma once
// What the server settings, the create-or-join page and the invite panel
// read and call: the navigation and community areas, the session, the REST
// client the state holds now, the file chooser, the clock, the language,
// the root's change, and the tab bodies other screens provide.
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

#include "model/json.h"
#include "platform/file_picker.h"
#include <qcoro/qcorotask.h>
#include "ui/screen_texts.h"

class QWidget;

namespace kivora {

class Clock;
class CommunityArea;
class FilePicker;
class HttpApi;
class NavigationArea;
class SessionArea;

// What a tab body is built for: the open server's id and record, and the
// editor's or loader's extra value (the auto-moderation reply).
struct GuildTabInput {
  QString guildId;
  Json guild;
  Json value;
};
// Builds the body of one tab; registered by key ("overview", "channels",
// "onboarding", "automod" ...). A key without a body shows its placeholder.
using GuildTabBody = std::function<QWidget*(const GuildTabInput& input, QWidget* parent)>;

struct GuildAdminDeps {
  NavigationArea& navigation;
  CommunityArea& community;
  const SessionArea& session;
  // The REST client the state holds at this moment.
  std::function<HttpApi&()> api;
  Clock& clock;
  ScreenTexts texts;
  // The root's changed(): every screen redraws.
  std::function<void()> changed;
  // None: the desktop's chooser.
  FilePicker* filePicker = nullptr;
  QHash<QString, GuildTabBody> bodies = {};
};

// The text of a key in the deps' language (the key itself without one).
QString guildText(const GuildAdminDeps& deps, const QString& key);
// The chooser the deps name, else the desktop's.
FilePicker& guildFilePicker(const GuildAdminDeps& deps);
// A picked file's bytes (read off the interface thread from disk).
QCoro::Task<QByteArray> pickedFileBytes(PickedFile file);

}  // namespace kivora
