// Session acceptance, the gateway's token provider, the MFA lock text, the
// pending QR action, failure texts and the version verdicts, without a
// service.
#include <gtest/gtest.h>

#include "data/loopback_server.h"
#include "data/transport_error.h"
#include "model/format_error.h"
#include "state/built_in_texts.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// JWT parts use the URL alphabet without padding, so both options are needed. Plain toBase64 could
// put '+', '/' or '=' into a token part.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The payload goes in as raw bytes, which lets a case pass a list or broken JSON. The third part
// is a fixed text, so an expiry read from such a token comes from the payload alone.
QString jwtWithPayload(const QByteArray& payload) {
  return base64Url("{\"alg\":\"HS256\"}") + QLatin1Char('.') + base64Url(payload) + QStringLiteral(".sig");
}

// A family or scope that is not given leaves its key out of the reply instead of writing null. The
// lineage tests depend on that, since a missing family is a case of its own. The refresh token is
// the same in each reply.
Json sessionReply(const QString& userId, const QString& access, std::optional<QString> family = std::nullopt,
                  const char* scope = nullptr) {
  Json s = {{"user", {{"id", userId.toStdString()}, {"age_group", "adult"}}},
            {"access", access.toStdString()},
            {"refresh", "refresh-token"}};
  if (family) s["session_family"] = family->toStdString();
  if (scope) s["access_scope"] = scope;
  return s;
}

struct ExpiryCase {
  // Becomes the last part of the test's name through the generator lambda, so it must be unique in
  // the list and hold just letters, digits and underscores, as GoogleTest demands.
  const char* name;
  QString token;
  std::optional<qint64> expectedMs;  // none: now + 840 s
};

class AccessExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(AccessExpiry, ReadsTheTokensExpiryOrFallsBack) {
  StateFixture u({.signedIn = false});
  await(u.state->session().acceptSession(sessionReply(QStringLiteral("1"), GetParam().token), false));
  ASSERT_TRUE(u.state->session().accessExpiry());
  // The fallback counts from the moment of acceptance. The comparison is exact to the millisecond
  // because the test reads the fixture's clock, which it has not advanced since then.
  const qint64 expected = GetParam().expectedMs.value_or(u.clock.nowMs() + 840'000);
  EXPECT_EQ(u.state->session().accessExpiry()->toMSecsSinceEpoch(), expected);
}

// exp is in seconds and the expiry in milliseconds: 1800000000 becomes 1800000000000, and
// 1800000000.9 gives the same because the fraction is dropped. An exp sent as text is not
// converted, even when it holds digits. That token, like one with no readable payload, gets the
// 840 s fallback instead of failing the sign-in.
INSTANTIATE_TEST_SUITE_P(
    Tokens, AccessExpiry,
    ::testing::Values(ExpiryCase{"NumericExp", jwtWithPayload("{\"exp\":1800000000}"), 1'800'000'000'000},
                      ExpiryCase{"FractionalExp", jwtWithPayload("{\"exp\":1800000000.9}"), 1'800'000'000'000},
                      ExpiryCase{"TextExp", jwtWithPayload("{\"exp\":\"1800000000\"}"), std::nullopt},
                      ExpiryCase{"SinglePart", QStringLiteral("opaque-token"), std::nullopt},
                      ExpiryCase{"PayloadIsAList", jwtWithPayload("[1,2]"), std::nullopt},
                      ExpiryCase{"PayloadNotJson", jwtWithPayload("{nope"), std::nullopt},
                      ExpiryCase{"BadBase64", QStringLiteral("a.!!!.c"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionAcceptance, AReplyWithoutAccessOrUserIdFails) {
  // In turn: no access token, a user without an id, and an empty object. The fixture is built anew
  // for each, so nothing one reply leaves behind can affect the next.
  for (const Json& reply : {Json{{"user", {{"id", "1"}}}, {"refresh", "r"}},
                            Json{{"user", Json::object()}, {"access", "a"}}, Json::object()}) {
    StateFixture u({.signedIn = false});
    EXPECT_THROW(await(u.state->session().acceptSession(reply, false)), FormatError);
    // The throw alone is not enough. A rejected reply must also leave the API client without a
    // token, even the first one, which does carry a user id.
    EXPECT_FALSE(u.state->api().accessToken());
  }
}

TEST(SessionAcceptance, StandingOnlyScopeSetsTheRestrictionAndTheHint) {
  StateFixture u({.signedIn = false});
  await(u.state->session().acceptSession(
      sessionReply(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("f"), "standing_only"), false));
  // The scope has to reach two places, the session area and the API client, and each keeps its own
  // flag.
  EXPECT_TRUE(u.state->session().restricted());
  EXPECT_TRUE(u.state->api().standingOnly());
  ASSERT_TRUE(u.state->session().sanction());
  // The reply names no sanction, so the session fills in one whose reason is the hint's key. The
  // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*u.state->session().sanction(), (Json{{"reason", "restrictionHint"}}));
}

TEST(SessionAcceptance, RefreshOfTheSameLineageKeepsTheAccountsWork) {
  StateFixture u({.signedIn = false});
  KivoraState& s = *u.state;
  await(
      s.session().acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a1"), QStringLiteral("fam")), false));
  s.messages().saveDraft(QStringLiteral("1"), QStringLiteral("c"), QStringLiteral("draft"),
                         s.messages().drafts().generation());
  // Read after the draft is saved and before the second acceptance, so a change seen below can
  // come from that acceptance alone.
  const qint64 generation = s.messages().messageAccessGeneration();
  // The same user with no family in the reply counts as the same lineage: the draft stays, the
  // generation does not move and the known family "fam" is kept. Only the access token is
  // replaced, from "a1" to "a2".
  await(s.session().acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a2")), false));
  EXPECT_EQ(s.messages().drafts().read(QStringLiteral("1"), QStringLiteral("c")), QStringLiteral("draft"));
  EXPECT_EQ(s.messages().messageAccessGeneration(), generation);
  EXPECT_EQ(s.session().sessionFamily(), std::optional<QString>(QStringLiteral("fam")));
  EXPECT_EQ(s.api().accessToken(), std::optional<QString>(QStringLiteral("a2")));
}

TEST(SessionAcceptance, AnotherLineageOrUserClearsTheAccountsWorkAndTheQrAction) {
  struct Case {
    QString user;
    std::optional<QString> family;
    std::optional<QString> expectedFamily;
  };
  // The first case keeps the user and names another family; the second changes the user and names
  // none. In the second the old "fam" must not be carried over, unlike a refresh for the same
  // user, so the expected family is none.
  for (const Case& c : {Case{QStringLiteral("1"), QStringLiteral("other"), QStringLiteral("other")},
                        Case{QStringLiteral("2"), std::nullopt, std::nullopt}}) {
    StateFixture u({.signedIn = false});
    KivoraState& s = *u.state;
    await(s.session().acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a1"), QStringLiteral("fam")),
                                    false));
    s.messages().saveDraft(QStringLiteral("1"), QStringLiteral("c"), QStringLiteral("draft"),
                           s.messages().drafts().generation());
    s.session().keepQrAction(QStringLiteral("qr"));
    const qint64 generation = s.messages().messageAccessGeneration();
    await(s.session().acceptSession(sessionReply(c.user, QStringLiteral("a2"), c.family), false));
    EXPECT_TRUE(s.messages().drafts().empty());
    // Exactly one step: the change of owner must be counted once, not once for each thing it
    // clears.
    EXPECT_EQ(s.messages().messageAccessGeneration(), generation + 1);
    EXPECT_FALSE(s.session().pendingQr());
    EXPECT_EQ(s.session().sessionFamily(), c.expectedFamily);
  }
}

TEST(SessionAcceptance, PersistWritesTheRefreshTokenToTheVault) {
  StateFixture u({.signedIn = false});
  // The last argument asks for the refresh token to be stored. Here it is true, so the token from
  // the reply must be found in the vault afterwards.
  await(u.state->session().acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a")), true));
  EXPECT_EQ(u.vault->stored(), std::optional<QString>(QStringLiteral("refresh-token")));
}

TEST(SessionAcceptance, AFailedVaultWritePropagatesWithTheSessionInPlace) {
  StateFixture u({.signedIn = false});
  u.vault->setFailWrites(true);
  // A recognisable mode, set beforehand so that the last check can tell whether the failed write
  // left it alone.
  u.state->session().chooseAuthMode(QStringLiteral("mfa"));
  EXPECT_THROW(await(u.state->session().acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a")), true)),
               VaultError);
  // The user is already in place when the error arrives. A caller that catches VaultError is
  // therefore signed in and must not treat the error as a refused sign-in.
  EXPECT_TRUE(u.state->session().user());
  EXPECT_EQ(u.state->session().authMode(), QStringLiteral("mfa"));
}

TEST(GatewayToken, AnswersTheAccessTokenWhileSignedIn) {
  StateFixture u({.signedIn = false});
  u.signInLocally();
  // The token without a readable expiry lives 840 s: 600 s are left.
  u.clock.advance(240'000);
  EXPECT_EQ(await(u.state->session().gatewayToken()), std::optional<QString>(QStringLiteral("access-1")));
}

TEST(GatewayToken, TwentySecondsBeforeExpiryARefreshRunsFirst) {
  StateFixture u({.signedIn = false});
  u.signInLocally();
  u.clock.advance(820'000);
  // 840 s less 820 s leaves 20 s, so the token has not expired yet. That rules out plain expiry as
  // the reason for the empty answer below and leaves the early refresh.
  ASSERT_EQ(u.state->session().accessExpiry()->toMSecsSinceEpoch(), u.clock.nowMs() + 20'000);
  // Without a refresh token the refresh answers false: no token now, and the
  // gateway is not shut for good while the session is still usable.
  EXPECT_EQ(await(u.state->session().gatewayToken()), std::nullopt);
  EXPECT_TRUE(u.state->session().user());
}

TEST(GatewayToken, SignedOutOrRestrictedAnswersNone) {
  StateFixture u({.signedIn = false});
  EXPECT_EQ(await(u.state->session().gatewayToken()), std::nullopt);
  u.signInLocally(QStringLiteral("1"), Json::object(), std::nullopt, "standing_only");
  // Confirms that a session exists and is restricted. Otherwise the second empty answer could just
  // repeat the signed-out case above.
  ASSERT_TRUE(u.state->session().restricted());
  EXPECT_EQ(await(u.state->session().gatewayToken()), std::nullopt);
}

TEST(Refresh, WithoutATokenIsFalseAndSendsNothing) {
  StateFixture u({.signedIn = false});
  // Having no refresh token is answered with false and not with an exception, which would fail
  // this test. gatewayToken relies on the same answer.
  EXPECT_FALSE(await(u.state->session().refresh()));
}

// Submits the MFA step to a service that answers it is locked for
// `seconds`.
void lockMfa(StateFixture& u, LoopbackServer& service, qint64 seconds) {
  const QByteArray body = R"({"error": {"code": "mfa_locked", "message": "Too many wrong codes.", "retry_after": )" +
                          QByteArray::number(seconds) + "}}";
  // The body is captured by value because the handler stays with the service after this function
  // has returned.
  service.onRequest(
      [body](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { exchange->respond(429, body); });
  // The 429 does not come out of auth as an exception; it turns into the lock time and the failure
  // text held by the session.
  await(u.state->session().auth(QStringLiteral("mfa"), Json{{"mfa_ticket", "t"}, {"code", "1"}}), 5000);
  // A fatal assertion leaves just the function it stands in, which must return void. The calling
  // test carries on after it.
  ASSERT_TRUE(u.state->session().mfaLockedUntil());
}

// A remainder of 0 means that no lock was ever set. A negative one means a lock that ended that
// many milliseconds ago.
struct MfaLockCase {
  qint64 remainingMs;
  const char* shown;
};

class MfaLock : public ::testing::TestWithParam<MfaLockCase> {};

TEST_P(MfaLock, CountsDownAsHoursMinutesSeconds) {
  LoopbackServer service;
  StateFixture u({.signedIn = false, .apiBase = service.apiBase(), .services = [](KivoraServices& services) {
                    // Gives the English texts a single short entry, so the expected message is
                    // "wait " plus the time and does not depend on the real wording. Other
                    // languages are empty, and assets outside l10n are still read from the bundle.
                    services.readAsset = [](QString name) -> QByteArray {
                      if (name == QLatin1String("l10n/app_en.arb")) return R"({"mfaLocked": "wait {time}"})";
                      if (name.startsWith(QLatin1String("l10n/"))) return "{}";
                      return readBundledAsset(name);
                    };
                  }});
  // Has to run before the message is asked for, because this is what reads the replaced asset.
  u.state->loadBundledTexts();
  if (GetParam().remainingMs != 0) {
    // The service locks the step for whole seconds; time then moves on to
    // leave the remainder the case asks for.
    const qint64 seconds = (std::max<qint64>(GetParam().remainingMs, 0) + 999) / 1000;
    lockMfa(u, service, seconds);
    // For 1'799'999 ms the lock is rounded up to 1800 s and the clock moves on 1 ms. For -5'000 ms
    // the lock is 0 s and the clock moves 5000 ms past its end.
    u.clock.advance(seconds * 1000 - GetParam().remainingMs);
    ASSERT_EQ(u.state->session().mfaLockedUntil()->toMSecsSinceEpoch(), u.clock.nowMs() + GetParam().remainingMs);
  }
  EXPECT_EQ(u.state->session().mfaLockMessage(), QStringLiteral("wait ") + QString::fromLatin1(GetParam().shown));
}

// Part seconds are dropped, so 1'799'999 ms shows 00:29:59 and not 00:30:00. The text stops at
// 24:00:00: 90'000'000 ms is 25 hours, and the lock itself does last that long, as the assertion
// on its end time shows. An ended lock shows zeros, not a negative time.
INSTANTIATE_TEST_SUITE_P(Spans, MfaLock,
                         ::testing::Values(MfaLockCase{0, "00:00:00"}, MfaLockCase{1'799'999, "00:29:59"},
                                           MfaLockCase{1'200'000, "00:20:00"}, MfaLockCase{86'400'000, "24:00:00"},
                                           MfaLockCase{90'000'000, "24:00:00"}, MfaLockCase{-5'000, "00:00:00"}));

// Sharing the name with the parameterised class works because GoogleTest registers those cases
// under Spans/MfaLock.
TEST(MfaLock, SubmittingDuringTheLockSendsNothing) {
  LoopbackServer service;
  StateFixture u({.signedIn = false, .apiBase = service.apiBase()});
  lockMfa(u, service, 1800);
  // 600 s of the 1800 s lock pass, so 1200 s remain and the second submission falls well inside
  // it.
  u.clock.advance(600'000);
  await(u.state->session().auth(QStringLiteral("mfa"), Json{{"mfa_ticket", "t"}, {"code", "1"}}));
  EXPECT_EQ(u.state->session().failure(), u.state->session().mfaLockMessage());
  // Turning the submission away early must not leave the form marked as busy, or the user could
  // not try again once the lock ends.
  EXPECT_FALSE(u.state->session().authBusy());
  // The one request is the one lockMfa sent to bring the lock about.
  EXPECT_EQ(service.count("POST", "/api/v1/auth/mfa"), 1);
}

TEST(PendingQr, IsHandedOutOnceAndNeverToAnotherAccount) {
  StateFixture u({.signedIn = false});
  KivoraState& s = *u.state;
  u.signInLocally(QStringLiteral("1"), Json::object(), QStringLiteral("fam"));
  s.session().keepQrAction(QStringLiteral("kivora://qr/1"));
  // Taking the action also removes it, so the second call finds nothing and the same code cannot
  // be acted on twice.
  EXPECT_EQ(s.session().takePendingQr(), std::optional<QString>(QStringLiteral("kivora://qr/1")));
  EXPECT_EQ(s.session().takePendingQr(), std::nullopt);
  s.session().keepQrAction(QStringLiteral("kivora://qr/2"));
  // The action kept for user 1 has not been taken yet. Signing in as user 2 must drop it rather
  // than hand it over.
  u.signInLocally(QStringLiteral("2"));
  EXPECT_EQ(s.session().takePendingQr(), std::nullopt);
  EXPECT_FALSE(s.session().pendingQr());
  // A new sign-in lineage announced by READY is another owner too.
  s.session().keepQrAction(QStringLiteral("kivora://qr/3"));
  s.session().receiveReady(Json{{"session_family", "other"}});
  EXPECT_EQ(s.session().takePendingQr(), std::nullopt);
  EXPECT_FALSE(s.session().pendingQr());
  // Signed out nothing is kept.
  await(s.logout(false));
  s.session().keepQrAction(QStringLiteral("kivora://qr/4"));
  EXPECT_FALSE(s.session().pendingQr());
}

struct ErrorCase {
  const char* code;
  int status;
  const char* key;
};

class ErrorTexts : public ::testing::TestWithParam<ErrorCase> {};

// No texts are loaded in this fixture, so the message comes back as its key, and the table can
// compare keys instead of translated wording.
TEST_P(ErrorTexts, PicksTheKeyByCodeThenStatus) {
  StateFixture u({.signedIn = false});
  const ApiError error(QString::fromLatin1(GetParam().code), QStringLiteral("service text, never shown"),
                       GetParam().status);
  EXPECT_EQ(u.state->errorMessage(error), QString::fromLatin1(GetParam().key));
}

// A specific code wins over the status: dm_blocked keeps its own text at 404, and
// voice_unavailable at 503 is not reported as offline. General codes give way to it: forbidden is
// resourceNotFound at 404, sessionRevoked at 401 and noPermission with status 0. For http_error,
// 502 to 504 count as offline, while 500 and 501 do not.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTexts,
    ::testing::Values(ErrorCase{"http_error", 500, "error"}, ErrorCase{"http_error", 501, "error"},
                      ErrorCase{"http_error", 502, "offline"}, ErrorCase{"http_error", 503, "offline"},
                      ErrorCase{"http_error", 504, "offline"}, ErrorCase{"dm_blocked", 404, "dm_blocked"},
                      ErrorCase{"forbidden", 404, "resourceNotFound"}, ErrorCase{"forbidden", 401, "sessionRevoked"},
                      ErrorCase{"session_expired", 403, "sessionRevoked"},
                      ErrorCase{"offline", 429, "actionRateLimited"}, ErrorCase{"browser_unavailable", 0, "error"},
                      ErrorCase{"clip_pin_limit", 400, "liveClipLimit"},
                      ErrorCase{"clips_unavailable", 400, "liveClipsDisabled"},
                      ErrorCase{"not_found", 0, "resourceNotFound"}, ErrorCase{"forbidden", 0, "noPermission"},
                      ErrorCase{"offline", 0, "offline"}, ErrorCase{"profileImageSize", 400, "profileImageSize"},
                      ErrorCase{"guardian_must_verify", 403, "guardian_must_verify"},
                      ErrorCase{"voice_unavailable", 503, "voiceUnavailable"}, ErrorCase{"", 0, "error"}));

TEST(FailureTexts, NetworkKindsAreOfflineAndOthersAreError) {
  StateFixture u({.signedIn = false});
  // Taking the failure by value with auto keeps its concrete type in the exception pointer, and
  // the choice of text depends on that type.
  const auto text = [&](auto failure) { return u.state->failureMessage(std::make_exception_ptr(failure)); };
  EXPECT_EQ(text(TimeoutError(20000)), QStringLiteral("offline"));
  EXPECT_EQ(text(TransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"))),
            QStringLiteral("offline"));
  EXPECT_EQ(text(TransportError(QNetworkReply::SslHandshakeFailedError, QStringLiteral("tls"))),
            QStringLiteral("offline"));
  // An ApiError follows its own rules by code and status: the code "x" is unknown, so 429 decides.
  EXPECT_EQ(text(ApiError(QStringLiteral("x"), QStringLiteral("m"), 429)), QStringLiteral("actionRateLimited"));
  EXPECT_EQ(text(std::runtime_error("boom")), QStringLiteral("error"));
}

TEST(FailureTexts, AMalformedReplyIsNeverQuoted) {
  StateFixture u({.signedIn = false});
  // A parse error's own message quotes what it read.
  std::exception_ptr failure;
  try {
    [[maybe_unused]] const Json parsed = Json::parse(std::string("{\"refresh\": \"secret-refresh-token\" oops"));
  } catch (...) {
    failure = std::current_exception();
  }
  ASSERT_TRUE(failure);
  QString logged;
  // Qt takes a plain function pointer as its handler, so the lambda cannot capture anything and
  // reaches the text through this static. It is set in a separate statement because a static's
  // initialiser runs once, while the test may be repeated in one process.
  static QString* sink = nullptr;
  sink = &logged;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) { *sink += message; });
  const QString shown = u.state->failureMessage(failure);
  // The former handler goes back before the checks, so later messages are not written to a local
  // string that is about to disappear.
  qInstallMessageHandler(previous);
  EXPECT_EQ(shown, QStringLiteral("error"));
  EXPECT_FALSE(shown.contains(QStringLiteral("secret")));
  // The log must still record that something failed. Without this check, logging nothing at all
  // would also pass the next one.
  EXPECT_TRUE(logged.contains(QStringLiteral("Kivora unexpected failure")));
  EXPECT_FALSE(logged.contains(QStringLiteral("secret-refresh-token")));
}

// The verdict the service gives the version check.
void checkVersionAgainst(StateFixture& u, LoopbackServer& service, Json verdict) {
  const QByteArray body = QByteArray::fromStdString(dumpJson(verdict));
  service.onRequest(
      [body](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { exchange->respond(200, body); });
  await(u.state->session().checkClientVersion(), 5000);
}

TEST(ClientVersion, A426MakesTheClientUnsupportedWithTheGivenMinimum) {
  LoopbackServer service;
  StateFixture u({.signedIn = false, .apiBase = service.apiBase()});
  KivoraState& s = *u.state;
  checkVersionAgainst(u, service, Json{{"minimum", "0.3.0"}, {"latest", "0.3.90"}});
  // Taken after the first verdict, so the step that verdict may have caused is not counted below.
  const qint64 revision = s.session().clientVersionRevision();
  s.session()._clientOutdated(Json{{"code", "client_outdated"}, {"minimum", "0.4.0"}, {"message", "  Update now  "}});
  EXPECT_EQ(s.session().clientVersion().status, ClientVersionStatus::unsupported);
  ASSERT_TRUE(s.session().clientVersion().minimum);
  // A version given without a build number gets build 0 in its label.
  EXPECT_EQ(s.session().clientVersion().minimum->label(), QStringLiteral("0.4.0+0"));
  ASSERT_TRUE(s.session().clientVersion().latest);
  // The 426 names no latest version, so the one from the earlier check stays.
  EXPECT_EQ(s.session().clientVersion().latest->label(), QStringLiteral("0.3.90+0"));
  // The surrounding spaces are trimmed from the service's message.
  EXPECT_EQ(s.session().clientVersion().reason, QStringLiteral("Update now"));
  EXPECT_EQ(s.session().clientVersionRevision(), revision + 1);
  // Without a usable minimum the previous one stays.
  s.session()._clientOutdated(Json{{"code", "client_outdated"}});
  EXPECT_EQ(s.session().clientVersion().minimum->label(), QStringLiteral("0.4.0+0"));
}

TEST(ClientVersion, ACheckAnsweredAfterA426DoesNotUndoIt) {
  LoopbackServer service;
  StateFixture u({.signedIn = false, .apiBase = service.apiBase()});
  KivoraState& s = *u.state;
  std::shared_ptr<LoopbackExchange> held;
  service.onRequest([&held](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) { held = exchange; });
  // Started but not awaited, so that the check stays open while the 426 arrives.
  QCoro::Task<void> check = s.session().checkClientVersion();
  // The order matters: the request must have reached the service before the 426 is reported.
  // Otherwise this would test a check begun after it.
  ASSERT_TRUE(waitUntil([&] { return held != nullptr; }, 5000));
  s.session()._clientOutdated(Json{{"code", "client_outdated"}, {"minimum", "0.4.0"}});
  // This answer alone would lower the minimum to 0.3.0. It comes last, yet the verdict of the 426
  // has to stand.
  held->respond(200, R"({"minimum": "0.3.0", "latest": "0.3.90"})");
  await(std::move(check), 5000);
  EXPECT_EQ(s.session().clientVersion().status, ClientVersionStatus::unsupported);
  EXPECT_EQ(s.session().clientVersion().minimum->label(), QStringLiteral("0.4.0+0"));
}

struct UpdaterCase {
  const char* name;
  Json serviceVerdict;
  Json manifest;
  ClientVersionStatus status;
  const char* latest;
  // How far the revision may move once the manifest is set. A 0 states that nothing changed, so no
  // new revision is announced.
  int revisionSteps;
};

class UpdaterVersion : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(UpdaterVersion, TheVerifiedBuildRaisesTheVerdict) {
  LoopbackServer service;
  StateFixture u({.signedIn = false, .apiBase = service.apiBase()});
  KivoraState& s = *u.state;
  checkVersionAgainst(u, service, GetParam().serviceVerdict);
  // Done before the revision is read, so the step made by the 426 itself is not counted as the
  // manifest's.
  if (GetParam().status == ClientVersionStatus::unsupported) s.session()._clientOutdated(Json{{"minimum", "0.9.0"}});
  const qint64 before = s.session().clientVersionRevision();
  // The state follows the updater directly: the checks come right after this call, with nothing
  // awaited in between.
  u.updater->setManifest(GetParam().manifest);
  EXPECT_EQ(s.session().clientVersion().status, GetParam().status);
  ASSERT_TRUE(s.session().clientVersion().latest);
  EXPECT_EQ(s.session().clientVersion().latest->label(), QString::fromLatin1(GetParam().latest));
  EXPECT_EQ(s.session().clientVersionRevision() - before, GetParam().revisionSteps);
}

// Build 102 of 0.3.89 is above 0.3.88+101, so latest rises and the status turns outdated in one
// step. An equal build changes nothing. In the unsupported case even 0.4.0+1 leaves latest at
// 0.3.88+101, because the manifest does not alter that verdict.
INSTANTIATE_TEST_SUITE_P(Cases, UpdaterVersion,
                         ::testing::Values(UpdaterCase{"NewerBuild",
                                                       {{"minimum", "0.3.0"}, {"latest", "0.3.88+101"}},
                                                       {{"version", "0.3.89"}, {"build", 102}},
                                                       ClientVersionStatus::outdated,
                                                       "0.3.89+102",
                                                       1},
                                           UpdaterCase{"RunningBuild",
                                                       {{"minimum", "0.3.0"}, {"latest", "0.3.88+101"}},
                                                       {{"version", "0.3.88"}, {"build", 101}},
                                                       ClientVersionStatus::current,
                                                       "0.3.88+101",
                                                       0},
                                           UpdaterCase{"Unsupported",
                                                       {{"minimum", "0.3.0"}, {"latest", "0.3.88+101"}},
                                                       {{"version", "0.4.0"}, {"build", 1}},
                                                       ClientVersionStatus::unsupported,
                                                       "0.3.88+101",
                                                       0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- external addresses -------------------------------------------------------

struct ExternalCase {
  const char* name;
  QString url;
  // Whether the browser gets it from a development build, and from a
  // release build.
  bool inDevelopment;
  bool inRelease;
};

// Given by the build to this file alone, as it is to the rule's own file.
#ifndef KIVORA_EXPECT_DEVELOPMENT_BUILD
#define KIVORA_EXPECT_DEVELOPMENT_BUILD 0
#endif

TEST(ExternalLinks, ThisProgramKnowsWhetherItIsADevelopmentBuild) {
  EXPECT_EQ(DesktopArea::developmentBuild(), KIVORA_EXPECT_DEVELOPMENT_BUILD != 0);
}

class ExternalLinks : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalLinks, OnlyWebPagesReachTheBrowser) {
  const ExternalCase& c = GetParam();
  // The kind of build is passed in, so one test program can check both columns of the table
  // whatever kind it is itself.
  EXPECT_EQ(DesktopArea::opensExternally(c.url, true), c.inDevelopment) << "development build";
  EXPECT_EQ(DesktopArea::opensExternally(c.url, false), c.inRelease) << "release build";
  // And what this program does with it.
  StateFixture u({.signedIn = false});
  // A refused address is dropped quietly: an exception here would fail the test. The sole sign of
  // the refusal is that the list of opened addresses stays empty.
  await(u.state->desktop().openExternal(c.url), 1000);
  const bool opens = DesktopArea::developmentBuild() ? c.inDevelopment : c.inRelease;
  EXPECT_EQ(u.openedUrls, opens ? QStringList{c.url} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ExternalLinks,
    ::testing::Values(
        ExternalCase{"https", QStringLiteral("https://kivora.app/en/legal/terms"), true, true},
        ExternalCase{"httpsInCapitals", QStringLiteral("HTTPS://kivora.app/x"), true, true},
        ExternalCase{"httpsToThisMachine", QStringLiteral("https://127.0.0.1:8443/x"), true, true},
        ExternalCase{"plainHttp", QStringLiteral("http://kivora.app/en/legal/terms"), false, false},
        ExternalCase{"plainHttpToThisMachine", QStringLiteral("http://127.0.0.1:8080/en/legal/terms"), true, false},
        ExternalCase{"plainHttpToLocalhost", QStringLiteral("http://localhost:8080/en/help"), true, false},
        ExternalCase{"plainHttpToTheLoopbackV6", QStringLiteral("http://[::1]:8080/"), true, false},
        ExternalCase{"plainHttpToANameEndingInLocalhost", QStringLiteral("http://localhost.example.com/"), false,
                     false},
        ExternalCase{"file", QStringLiteral("file:///etc/passwd"), false, false},
        ExternalCase{"javascript", QStringLiteral("javascript:alert(1)"), false, false},
        ExternalCase{"ownScheme", QStringLiteral("kivora://invite/abc"), false, false},
        ExternalCase{"noScheme", QStringLiteral("kivora.app/terms"), false, false},
        ExternalCase{"empty", QString(), false, false},
        ExternalCase{"unparsable", QStringLiteral("https://exa mple.com/"), false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalLinks, ABrowserThatDoesNotOpenFailsAsBrowserUnavailable) {
  StateFixture u({.signedIn = false});
  u.browserOpens = false;
  try {
    await(u.state->desktop().openExternal(QStringLiteral("https://kivora.app/")), 1000);
    // Reached when openExternal returns normally, which would mean the refusal by the browser went
    // unnoticed.
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("browser_unavailable"));
    EXPECT_EQ(e.message(), QStringLiteral("error"));
    // The failure arose on this machine and not in a reply, so it carries status 0.
    EXPECT_EQ(e.status(), 0);
  }
}

// ---- social sign-in -------------------------------------------------------------

QCoro::Task<bool> browserOpeningAfter(Clock* clock, qint64 ms) {
  // Stands for a browser that takes a while and then opens. It waits on the fixture's clock, so it
  // finishes when the test advances that clock by at least ms.
  QCoro::Task<void> waiting = clock->sleep(ms);
  co_await std::move(waiting);
  co_return true;
}

TEST(SocialSignIn, AStartForgottenWhileTheBrowserOpensEndsWithoutASocialPage) {
  LoopbackServer service;
  service.onRequest([](const LoopbackRequest&, std::shared_ptr<LoopbackExchange> exchange) {
    exchange->respond(
        200, R"({"provider": "google", "url": "https://kivora.app/social", "state": "s-1", "poll_key": "k-1"})");
  });
  StateFixture u({.apiBase = service.apiBase(), .services = [](KivoraServices& services) {
                    Clock* clock = services.clock;
                    // The pointer is copied out of services first, because the lambda runs after
                    // the setup call has ended. It then goes on as an argument, which the
                    // coroutine keeps in its own frame.
                    services.openUrl = [clock](QString) { return browserOpeningAfter(clock, 1'000); };
                  }});
  QCoro::Task<std::optional<Json>> starting = u.state->session().beginSocial();
  // Once the login exists, the start has the service's reply, and the clock has not moved to let
  // the browser finish. That is the gap the new session has to fall into.
  ASSERT_TRUE(waitUntil([&] { return u.state->session().socialLogin() != nullptr; }, 5000));
  // Another account's session arrives while the browser opens.
  await(u.state->session().acceptSession(
      Json{{"user", {{"id", "2"}, {"age_group", "adult"}}}, {"access", "access-2"}, {"refresh", "refresh-2"}}, false));
  ASSERT_EQ(u.state->session().socialLogin(), nullptr);
  // Lets the browser report success. The start must notice that its login is gone and answer with
  // none, without switching to the social page or leaving the session busy.
  u.clock.advance(1'000);
  EXPECT_FALSE(await(std::move(starting), 5000).has_value());
  EXPECT_NE(u.state->session().authMode(), QStringLiteral("social"));
  EXPECT_FALSE(u.state->session().authBusy());
}

}  // namespace
}  // namespace kivora::test
