// Session acceptance, the gateway's token provider, the MFA lock text, the
// pending QR action, failure texts and the version verdicts, without a
// service.
#include <gtest/gtest.h>

#include "data/transport_error.h"
#include "model/format_error.h"
#include "state/messages/messages_area.h"
#include "state/state_harness_unit.h"
#include "support/await.h"

namespace kivora::test {
namespace {

QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString jwtWithPayload(const QByteArray& payload) {
  return base64Url("{\"alg\":\"HS256\"}") + QLatin1Char('.') + base64Url(payload) + QStringLiteral(".sig");
}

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
  const char* name;
  QString token;
  std::optional<qint64> expectedMs;  // none: now + 840 s
};

class AccessExpiry : public ::testing::TestWithParam<ExpiryCase> {};

TEST_P(AccessExpiry, ReadsTheTokensExpiryOrFallsBack) {
  UnitState u;
  await(u.state->acceptSession(sessionReply(QStringLiteral("1"), GetParam().token), false));
  ASSERT_TRUE(u.state->accessExpiry);
  const qint64 expected = GetParam().expectedMs.value_or(u.clock.nowMs() + 840'000);
  EXPECT_EQ(u.state->accessExpiry->toMSecsSinceEpoch(), expected);
}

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
  for (const Json& reply : {Json{{"user", {{"id", "1"}}}, {"refresh", "r"}},
                            Json{{"user", Json::object()}, {"access", "a"}}, Json::object()}) {
    UnitState u;
    EXPECT_THROW(await(u.state->acceptSession(reply, false)), FormatError);
    EXPECT_FALSE(u.state->api->accessToken());
  }
}

TEST(SessionAcceptance, StandingOnlyScopeSetsTheRestrictionAndTheHint) {
  UnitState u;
  await(u.state->acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a"), QStringLiteral("f"), "standing_only"), false));
  EXPECT_TRUE(u.state->restricted);
  EXPECT_TRUE(u.state->api->standingOnly());
  ASSERT_TRUE(u.state->sanction);
  EXPECT_EQ(*u.state->sanction, (Json{{"reason", "restrictionHint"}}));
}

TEST(SessionAcceptance, RefreshOfTheSameLineageKeepsTheAccountsWork) {
  UnitState u;
  KivoraState& s = *u.state;
  await(s.acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a1"), QStringLiteral("fam")), false));
  s.messages().saveDraft(s.messages().drafts().generation(), QStringLiteral("c"), QStringLiteral("draft"));
  const qint64 generation = s.messages().messageAccessGeneration();
  await(s.acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a2")), false));
  EXPECT_EQ(s.messages().drafts().draft(QStringLiteral("c")), QStringLiteral("draft"));
  EXPECT_EQ(s.messages().messageAccessGeneration(), generation);
  EXPECT_EQ(s.sessionFamily, std::optional<QString>(QStringLiteral("fam")));
  EXPECT_EQ(s.api->accessToken(), std::optional<QString>(QStringLiteral("a2")));
}

TEST(SessionAcceptance, AnotherLineageOrUserClearsTheAccountsWorkAndTheQrAction) {
  struct Case {
    QString user;
    std::optional<QString> family;
    std::optional<QString> expectedFamily;
  };
  for (const Case& c : {Case{QStringLiteral("1"), QStringLiteral("other"), QStringLiteral("other")},
                        Case{QStringLiteral("2"), std::nullopt, std::nullopt}}) {
    UnitState u;
    KivoraState& s = *u.state;
    await(s.acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a1"), QStringLiteral("fam")), false));
    s.messages().saveDraft(s.messages().drafts().generation(), QStringLiteral("c"), QStringLiteral("draft"));
    s._pendingQr = QStringLiteral("qr");
    s._pendingQrOwner = qMakePair(QStringLiteral("1"), s.sessionFamily);
    const qint64 generation = s.messages().messageAccessGeneration();
    await(s.acceptSession(sessionReply(c.user, QStringLiteral("a2"), c.family), false));
    EXPECT_TRUE(s.messages().drafts().empty());
    EXPECT_EQ(s.messages().messageAccessGeneration(), generation + 1);
    EXPECT_FALSE(s._pendingQr);
    EXPECT_EQ(s.sessionFamily, c.expectedFamily);
  }
}

TEST(SessionAcceptance, PersistWritesTheRefreshTokenToTheVault) {
  UnitState u;
  await(u.state->acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a")), true));
  EXPECT_EQ(u.vault->stored(), std::optional<QString>(QStringLiteral("refresh-token")));
}

TEST(SessionAcceptance, AFailedVaultWritePropagatesWithTheSessionInPlace) {
  UnitState u;
  u.vault->setFailWrites(true);
  u.state->authMode = QStringLiteral("mfa");
  EXPECT_THROW(await(u.state->acceptSession(sessionReply(QStringLiteral("1"), QStringLiteral("a")), true)), VaultError);
  EXPECT_TRUE(u.state->user);
  EXPECT_EQ(u.state->authMode, QStringLiteral("mfa"));
}

TEST(GatewayToken, AnswersTheAccessTokenWhileSignedIn) {
  UnitState u;
  u.signInLocally();
  u.state->accessExpiry = QDateTime::fromMSecsSinceEpoch(u.clock.nowMs() + 600'000);
  EXPECT_EQ(await(u.state->gatewayToken()), std::optional<QString>(QStringLiteral("access-1")));
}

TEST(GatewayToken, TwentySecondsBeforeExpiryARefreshRunsFirst) {
  UnitState u;
  u.signInLocally();
  u.state->accessExpiry = QDateTime::fromMSecsSinceEpoch(u.clock.nowMs() + 20'000);
  // Without a refresh token the refresh answers false: no token now, and the
  // gateway is not shut for good while the session is still usable.
  EXPECT_EQ(await(u.state->gatewayToken()), std::nullopt);
  EXPECT_TRUE(u.state->user);
}

TEST(GatewayToken, SignedOutOrRestrictedAnswersNone) {
  UnitState u;
  EXPECT_EQ(await(u.state->gatewayToken()), std::nullopt);
  u.signInLocally();
  u.state->restricted = true;
  EXPECT_EQ(await(u.state->gatewayToken()), std::nullopt);
}

TEST(Refresh, WithoutATokenIsFalseAndSendsNothing) {
  UnitState u;
  EXPECT_FALSE(await(u.state->refresh()));
}

struct LockCase {
  qint64 remainingMs;
  const char* shown;
};

class MfaLock : public ::testing::TestWithParam<LockCase> {};

TEST_P(MfaLock, CountsDownAsHoursMinutesSeconds) {
  UnitState u;
  u.state->_builtInTexts[QStringLiteral("en")][QStringLiteral("mfaLocked")] = QStringLiteral("wait {time}");
  if (GetParam().remainingMs != 0)
    u.state->mfaLockedUntil = QDateTime::fromMSecsSinceEpoch(u.clock.nowMs() + GetParam().remainingMs);
  EXPECT_EQ(u.state->mfaLockMessage(), QStringLiteral("wait ") + QString::fromLatin1(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(Spans, MfaLock,
                         ::testing::Values(LockCase{0, "00:00:00"}, LockCase{1'799'999, "00:29:59"},
                                           LockCase{1'200'000, "00:20:00"}, LockCase{86'400'000, "24:00:00"},
                                           LockCase{90'000'000, "24:00:00"}, LockCase{-5'000, "00:00:00"}));

TEST(MfaLock, SubmittingDuringTheLockSendsNothing) {
  UnitState u;
  u.state->mfaLockedUntil = QDateTime::fromMSecsSinceEpoch(u.clock.nowMs() + 1'800'000);
  u.clock.advance(600'000);
  await(u.state->auth(QStringLiteral("mfa"), Json{{"mfa_ticket", "t"}, {"code", "1"}}));
  EXPECT_EQ(u.state->failure, u.state->mfaLockMessage());
  EXPECT_FALSE(u.state->authBusy);
}

TEST(PendingQr, IsHandedOutOnceAndNeverToAnotherAccount) {
  UnitState u;
  KivoraState& s = *u.state;
  u.signInLocally(QStringLiteral("1"));
  s.sessionFamily = QStringLiteral("fam");
  s._pendingQr = QStringLiteral("kivora://qr/1");
  s._pendingQrOwner = qMakePair(QStringLiteral("1"), s.sessionFamily);
  EXPECT_EQ(s.takePendingQr(), std::optional<QString>(QStringLiteral("kivora://qr/1")));
  EXPECT_EQ(s.takePendingQr(), std::nullopt);
  s._pendingQr = QStringLiteral("kivora://qr/2");
  s._pendingQrOwner = qMakePair(QStringLiteral("1"), s.sessionFamily);
  u.signInLocally(QStringLiteral("2"));
  EXPECT_EQ(s.takePendingQr(), std::nullopt);
  EXPECT_FALSE(s._pendingQr);
}

struct ErrorCase {
  const char* code;
  int status;
  const char* key;
};

class ErrorTexts : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTexts, PicksTheKeyByCodeThenStatus) {
  UnitState u;
  const ApiError error(QString::fromLatin1(GetParam().code), QStringLiteral("service text, never shown"), GetParam().status);
  EXPECT_EQ(u.state->errorMessage(error), QString::fromLatin1(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTexts,
    ::testing::Values(ErrorCase{"http_error", 500, "error"}, ErrorCase{"http_error", 501, "error"},
                      ErrorCase{"http_error", 502, "offline"}, ErrorCase{"http_error", 503, "offline"},
                      ErrorCase{"http_error", 504, "offline"}, ErrorCase{"dm_blocked", 404, "dm_blocked"},
                      ErrorCase{"forbidden", 404, "resourceNotFound"}, ErrorCase{"forbidden", 401, "sessionRevoked"},
                      ErrorCase{"session_expired", 403, "sessionRevoked"}, ErrorCase{"offline", 429, "actionRateLimited"},
                      ErrorCase{"browser_unavailable", 0, "error"}, ErrorCase{"clip_pin_limit", 400, "liveClipLimit"},
                      ErrorCase{"clips_unavailable", 400, "liveClipsDisabled"}, ErrorCase{"not_found", 0, "resourceNotFound"},
                      ErrorCase{"forbidden", 0, "noPermission"}, ErrorCase{"offline", 0, "offline"},
                      ErrorCase{"profileImageSize", 400, "profileImageSize"},
                      ErrorCase{"guardian_must_verify", 403, "guardian_must_verify"},
                      ErrorCase{"voice_unavailable", 503, "voiceUnavailable"}, ErrorCase{"", 0, "error"}));

TEST(FailureTexts, NetworkKindsAreOfflineAndOthersAreError) {
  UnitState u;
  const auto text = [&](auto failure) { return u.state->failureMessage(std::make_exception_ptr(failure)); };
  EXPECT_EQ(text(TimeoutError(20000)), QStringLiteral("offline"));
  EXPECT_EQ(text(TransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"))), QStringLiteral("offline"));
  EXPECT_EQ(text(TransportError(QNetworkReply::SslHandshakeFailedError, QStringLiteral("tls"))), QStringLiteral("offline"));
  EXPECT_EQ(text(ApiError(QStringLiteral("x"), QStringLiteral("m"), 429)), QStringLiteral("actionRateLimited"));
  EXPECT_EQ(text(std::runtime_error("boom")), QStringLiteral("error"));
}

TEST(FailureTexts, AMalformedReplyIsNeverQuoted) {
  UnitState u;
  // A parse error's own message quotes what it read.
  std::exception_ptr failure;
  try {
    (void)Json::parse(std::string("{\"refresh\": \"secret-refresh-token\" oops"));
  } catch (...) {
    failure = std::current_exception();
  }
  ASSERT_TRUE(failure);
  QString logged;
  static QString* sink = nullptr;
  sink = &logged;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { *sink += message; });
  const QString shown = u.state->failureMessage(failure);
  qInstallMessageHandler(previous);
  EXPECT_EQ(shown, QStringLiteral("error"));
  EXPECT_FALSE(shown.contains(QStringLiteral("secret")));
  EXPECT_TRUE(logged.contains(QStringLiteral("Kivora unexpected failure")));
  EXPECT_FALSE(logged.contains(QStringLiteral("secret-refresh-token")));
}

TEST(ClientVersion, A426MakesTheClientUnsupportedWithTheGivenMinimum) {
  UnitState u;
  KivoraState& s = *u.state;
  s.clientVersion = ClientVersionInfo::fromJson(Json{{"minimum", "0.3.0"}, {"latest", "0.3.90"}});
  s._clientOutdated(Json{{"code", "client_outdated"}, {"minimum", "0.4.0"}, {"message", "  Update now  "}});
  EXPECT_EQ(s.clientVersion.status, ClientVersionStatus::unsupported);
  ASSERT_TRUE(s.clientVersion.minimum);
  EXPECT_EQ(s.clientVersion.minimum->label(), QStringLiteral("0.4.0+0"));
  ASSERT_TRUE(s.clientVersion.latest);
  EXPECT_EQ(s.clientVersion.latest->label(), QStringLiteral("0.3.90+0"));
  EXPECT_EQ(s.clientVersion.reason, QStringLiteral("Update now"));
  EXPECT_EQ(s.clientVersionRevision, 1);
  EXPECT_EQ(s._clientOutdatedGeneration, 1);
  // Without a usable minimum the previous one stays.
  s._clientOutdated(Json{{"code", "client_outdated"}});
  EXPECT_EQ(s.clientVersion.minimum->label(), QStringLiteral("0.4.0+0"));
}

struct UpdaterCase {
  const char* name;
  Json serviceVerdict;
  Json manifest;
  ClientVersionStatus status;
  const char* latest;
  int revisionSteps;
};

class UpdaterVersion : public ::testing::TestWithParam<UpdaterCase> {};

TEST_P(UpdaterVersion, TheVerifiedBuildRaisesTheVerdict) {
  UnitState u;
  KivoraState& s = *u.state;
  s.clientVersion = ClientVersionInfo::fromJson(GetParam().serviceVerdict);
  if (GetParam().status == ClientVersionStatus::unsupported) s._clientOutdated(Json{{"minimum", "0.9.0"}});
  const qint64 before = s.clientVersionRevision;
  u.updater->setManifest(GetParam().manifest);
  EXPECT_EQ(s.clientVersion.status, GetParam().status);
  ASSERT_TRUE(s.clientVersion.latest);
  EXPECT_EQ(s.clientVersion.latest->label(), QString::fromLatin1(GetParam().latest));
  EXPECT_EQ(s.clientVersionRevision - before, GetParam().revisionSteps);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterVersion,
    ::testing::Values(UpdaterCase{"NewerBuild", {{"minimum", "0.3.0"}, {"latest", "0.3.88+101"}},
                                  {{"version", "0.3.89"}, {"build", 102}}, ClientVersionStatus::outdated, "0.3.89+102", 1},
                      UpdaterCase{"RunningBuild", {{"minimum", "0.3.0"}, {"latest", "0.3.88+101"}},
                                  {{"version", "0.3.88"}, {"build", 101}}, ClientVersionStatus::current, "0.3.88+101", 0},
                      UpdaterCase{"Unsupported", {{"minimum", "0.3.0"}, {"latest", "0.3.88+101"}},
                                  {{"version", "0.4.0"}, {"build", 1}}, ClientVersionStatus::unsupported, "0.3.88+101", 0}),
    [](const auto& info) { return std::string(info.param.name); });


// ---- external addresses -------------------------------------------------------

struct ExternalCase {
  const char* name;
  QString url;
  bool reachesTheBrowser;
};

class ExternalAddress : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalAddress, OnlyWebPagesReachTheBrowser) {
  QStringList opened;
  UnitState u(QStringLiteral("en-US"), [&](KivoraServices& s) {
    s.openUrl = [&opened](QString url) -> QCoro::Task<bool> {
      opened << url;
      co_return true;
    };
  });
  const ExternalCase& c = GetParam();
  await(u.state->openExternal(c.url), 1000);
  EXPECT_EQ(opened, c.reachesTheBrowser ? QStringList{c.url} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ExternalAddress,
    ::testing::Values(ExternalCase{"https", QStringLiteral("https://kivora.app/en/legal/terms"), true},
                      ExternalCase{"httpsInCapitals", QStringLiteral("HTTPS://kivora.app/x"), true},
                      ExternalCase{"plainHttp", QStringLiteral("http://kivora.app/en/legal/terms"), false},
                      ExternalCase{"plainHttpToThisMachine", QStringLiteral("http://127.0.0.1:8080/en/legal/terms"), true},
                      ExternalCase{"file", QStringLiteral("file:///etc/passwd"), false},
                      ExternalCase{"javascript", QStringLiteral("javascript:alert(1)"), false},
                      ExternalCase{"ownScheme", QStringLiteral("kivora://invite/abc"), false},
                      ExternalCase{"noScheme", QStringLiteral("kivora.app/terms"), false},
                      ExternalCase{"empty", QString(), false},
                      ExternalCase{"unparsable", QStringLiteral("https://exa mple.com/"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExternalAddress, ABrowserThatDoesNotOpenFailsAsBrowserUnavailable) {
  UnitState u(QStringLiteral("en-US"), [](KivoraServices& s) {
    s.openUrl = [](QString) -> QCoro::Task<bool> { co_return false; };
  });
  try {
    await(u.state->openExternal(QStringLiteral("https://kivora.app/")), 1000);
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("browser_unavailable"));
    EXPECT_EQ(e.message(), QStringLiteral("error"));
    EXPECT_EQ(e.status(), 0);
  }
}

}  // namespace
}  // namespace kivora::test
