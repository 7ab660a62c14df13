/*
 * Builds a complete client state for a test and gives the test handles to watch and steer it. The
 * constructor creates the parts, keeps plain pointers to the doubles, hands ownership to the state
 * and hooks into the gateway before anything connects. A test then calls initialize() and
 * signIn(), and reads the collected events, opened URLs and request log. The free functions below
 * work on the service's side through its admin routes, without passing through the client.
 */
#pragma once
// A KivoraState wired to a fresh development service: the real REST client
// and gateway over loopback, an in-memory token vault, a preference file in a
// temporary folder and recording doubles of the desktop services.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/fake/fake_token_vault.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fakes/fake_activity_service.h"
#include "support/fakes/fake_desktop_alerts.h"
#include "support/fakes/fake_desktop_updater.h"

namespace kivora::test {

// The service is held by reference and must outlive the harness. Callbacks capture this, so the
// harness has to stay at one address.
struct StateHarness {
  explicit StateHarness(DevServiceProcess& service, std::optional<QString> storedToken = std::nullopt,
                        Clock* clock = nullptr)
      : service(service) {
    auto api = std::make_unique<HttpApi>(service.apiBase());
    auto gw = std::make_unique<SocketGateway>(service.gatewayUrl());
    auto vaultOwned = std::make_unique<FakeTokenVault>(std::move(storedToken));
    // The plain pointer is taken before the move; the state owns the vault, so the pointer is good
    // only as long as the state lives.
    vault = vaultOwned.get();
    KivoraServices services;
    services.clock = clock;
    auto alertsOwned = std::make_unique<FakeDesktopAlerts>();
    alerts = alertsOwned.get();
    services.alerts = std::move(alertsOwned);
    auto updaterOwned = std::make_unique<FakeDesktopUpdater>();
    updater = updaterOwned.get();
    services.updater = std::move(updaterOwned);
    // activity stays null until the state asks for the service, and a second request would point
    // it at the newer double.
    services.activityService = [this](ActivityService::OnActivity) {
      auto a = std::make_unique<FakeActivityService>();
      activity = a.get();
      return a;
    };
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    services.openPreferences = [path] { return std::make_unique<Preferences>(path, QStringLiteral("kivora.")); };
    services.systemLocaleTag = [] { return QStringLiteral("en-US"); };
    // The URL is recorded even when browserOpens is false. The flag is read at the call, so a test
    // may change it after construction.
    services.openUrl = [this](QString url) -> QCoro::Task<bool> {
      openedUrls << url;
      co_return browserOpens;
    };
    services.qaProfile = [] { return true; };
    state = std::make_unique<KivoraState>(std::move(api), std::move(gw), std::move(vaultOwned),
                                          std::make_unique<StandbyVoice>(), std::move(services));
    QObject::connect(&state->gateway(), &SocketGateway::events, state.get(),
                     [this](const Json& e) { events.push_back(e); });
    // Only changes to online are counted, so a drop and a return make 2, the number
    // waitUntilReconnected() waits for.
    QObject::connect(&state->gateway(), &SocketGateway::online, state.get(), [this](bool live) {
      if (live) ++onlineCount;
    });
  }
  // Members are destroyed in reverse order, so events would go before state. Disposing here stops
  // the state while the members its callbacks write to still exist.
  ~StateHarness() {
    if (state && !state->disposed()) state->dispose();
  }

  void initialize() { await(state->initialize(), 15000); }

  // The outcome is not returned; callers read user(), authMode() or failure() afterwards.
  void signIn(const char* email, const char* password) {
    Json body = Json::object();
    body["email"] = email;
    body["password"] = password;
    await(state->session().auth(QStringLiteral("login"), body), 15000);
  }

  bool sawEvent(const char* type) const {
    for (const Json& e : events)
      if (isText(field(e, "t"), type)) return true;
    return false;
  }
  int countEvents(const char* type) const {
    int n = 0;
    for (const Json& e : events)
      if (isText(field(e, "t"), type)) ++n;
    return n;
  }
  // Events are kept for the harness's whole life, so waiting for a second READY takes a count of
  // 2, not 1.
  bool waitForReady(int count = 1, int ms = 10000) {
    return waitUntil([&] { return countEvents("READY") >= count; }, ms);
  }

  // A second live connection after the first.
  bool waitUntilReconnected(int ms = 10000) {
    return waitUntil([&] { return onlineCount >= 2; }, ms);
  }

  // The requests the service saw, as "METHOD /path" without "/api/v1".
  QStringList requests() {
    QStringList out;
    for (const Json& entry : service.requestLog()) {
      QString path = QString::fromStdString(entry.value("path", std::string()));
      // The prefix has seven characters: "/api/v1/auth/mfa" becomes "/auth/mfa", while
      // "/_dev/auth" stays as it is.
      if (path.startsWith(QLatin1String("/api/v1"))) path = path.mid(7);
      out << QString::fromStdString(entry.value("method", std::string())) + QLatin1Char(' ') + path;
    }
    return out;
  }

  Preferences& prefs() { return *state->preferences(); }

  DevServiceProcess& service;
  QTemporaryDir dir;
  FakeTokenVault* vault = nullptr;
  FakeDesktopAlerts* alerts = nullptr;
  FakeDesktopUpdater* updater = nullptr;
  FakeActivityService* activity = nullptr;
  QStringList openedUrls;
  bool browserOpens = true;
  std::unique_ptr<KivoraState> state;
  std::vector<Json> events;
  int onlineCount = 0;
};

// Sets members of a user's record in the service.
inline void patchUser(DevServiceProcess& service, const QString& userId, const Json& members) {
  auto r = service.request("POST", QStringLiteral("/_dev/users/") + userId, &members,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  // ASSERT leaves this helper only; the calling test runs on.
  ASSERT_EQ(r.status, 200) << r.body.toStdString();
}

// An admin request that must succeed; its decoded answer.
inline Json adminCall(DevServiceProcess& service, const QByteArray& method, const QString& path,
                      const Json& body = Json::object()) {
  // A GET is sent without a body, so a body passed with it is ignored.
  auto r = service.request(method, path, method == "GET" ? nullptr : &body,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  // ASSERT needs a void function, so this one uses EXPECT and still returns the answer after a
  // failure.
  EXPECT_EQ(r.status, 200) << method.toStdString() << " " << path.toStdString() << ": " << r.body.toStdString();
  return r.json;
}

// The sign-in areas' memory: tickets, codes and what each route received.
inline Json authState(DevServiceProcess& service) { return adminCall(service, "GET", QStringLiteral("/_dev/auth")); }

// Takes the user's id, so sessions are chosen by account and not by device.
inline void revokeSessionsOf(DevServiceProcess& service, const QString& userId) {
  const Json body = {{"user_id", userId.toStdString()}};
  auto r = service.request("POST", QStringLiteral("/_dev/sessions/revoke"), &body,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  ASSERT_EQ(r.status, 200) << r.body.toStdString();
}

}  // namespace kivora::test
