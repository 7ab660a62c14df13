#pragma once
// What the events calendar's screens need of the application: the texts,
// the service, the open server and the signed-in user, the browser and the
// system's launcher for calendar addresses, the clipboard and the clock.
// The shell makes it from the state (eventsDeps); tests make their own.
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "data/http_api.h"
#include "model/events/event_time.h"
#include "model/json.h"
#include "model/records/guild.h"
#include "model/records/user.h"
#include "ui/screen_texts.h"

namespace kivora {

struct EventsDeps {
  ScreenTexts texts;
  // One request to the service (HttpApi::request).
  std::function<QCoro::Task<Json>(QString method, QString path, std::optional<Json> body,
                                  std::optional<QueryMap> query)>
      request;
  // The open server, absent on the home side.
  std::function<std::optional<Guild>()> guild;
  // The signed-in user, absent when signed out.
  std::function<std::optional<User>()> user;
  // Opens an https address in the browser; fails with the browser's error.
  std::function<QCoro::Task<void>(QString url)> openExternal;
  // Hands an address (webcal) to the system's launcher; true when something
  // opened it.
  std::function<QCoro::Task<bool>(QString url)> launchUrl;
  std::function<void(QString text)> copyText;
  std::function<Instant()> now;

  QString t(const QString& key) const { return texts.t ? texts.t(key) : key; }
  QString language() const { return texts.language ? texts.language() : QString(); }
};

}  // namespace kivora
