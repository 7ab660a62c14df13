// The service's side of peer-to-peer media: signals relayed only between the
// members of a call or a peer-to-peer voice room, heartbeats and reports kept,
// the move to the media server told to everybody once, and the knobs that
// order a peer about or lose its signals.
#include <gtest/gtest.h>
#include <memory>

#include "devservice/integration/gateway_client.h"
#include "support/dev_service_process.h"
#include "support/dev_service_suite.h"

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

// callWithMarina and the missed-call test place their calls in this conversation.
constexpr const char* kDemoAndMarinaDm = "300000000000000901";
// Used for a call that nobody accepts, so the person who placed it is the one participant who has
// joined.
constexpr const char* kWeekendGroup = "300000000000000902";
// Joined with p2p set to true. The room's session takes this same id, so it also appears in the
// signalling paths and in the call_id of relayed signals.
constexpr const char* kLoungeVoiceRoom = "300000000000000105";

// The offer is compared whole after the relay, so its CRLF line ends and the final one have to
// come through unchanged.
const char* const kOffer = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n";

// One user's REST token together with the gateway connection opened under it. The unique_ptr makes
// it movable but not copyable. After a failed login both members stay empty and gateway is null.
struct SignedIn {
  QString access;
  std::unique_ptr<GatewayClient> gateway;
};

class DevServicePeerSession : public DevServiceSuite {
 protected:
  // Signs in over REST, then takes a new gateway connection through hello, identify and READY
  // before returning, so what a test does next happens with the user already connected. Problems
  // are recorded with ADD_FAILURE because the ASSERT macros need a function that returns void.
  SignedIn signIn(const char* email, const char* password) {
    SignedIn out;
    const Json session = service->login(QString::fromLatin1(email), QString::fromLatin1(password));
    if (!session.is_object()) {
      ADD_FAILURE() << "no sign-in for " << email;
      return out;
    }
    out.access = QString::fromStdString(session["access"].get<std::string>());
    out.gateway = std::make_unique<GatewayClient>(service->gatewayUrl());
    // The identify frame goes out after the service's hello, and the token in it ties this
    // connection to the account that has just logged in.
    if (!out.gateway->waitForOp("hello")) ADD_FAILURE() << "no hello";
    out.gateway->send(
        {{"op", "identify"},
         {"d", {{"token", out.access.toStdString()}, {"device", {{"platform", "linux"}, {"name", "test"}}}}}});
    if (!out.gateway->waitForEvent("READY")) ADD_FAILURE() << "no READY";
    return out;
  }
  // Without a body argument this still sends an empty JSON object. A test that needs a request
  // with no body at all calls service->api with nullptr instead.
  DevServiceProcess::Response post(const SignedIn& who, const QString& path, const Json& body = Json::object()) {
    return service->api("POST", path, &body, who.access);
  }
  // Demo places a call in its direct messages with Marina, who accepts it.
  QString callWithMarina(const SignedIn& demoUser, const SignedIn& marina, QString* demoOwnership = nullptr) {
    const auto placed = post(demoUser, QStringLiteral("/calls"), {{"channel_id", kDemoAndMarinaDm}});
    EXPECT_EQ(placed.status, 200) << placed.body.toStdString();
    QString id = QString::fromStdString(placed.json["call"]["id"].get<std::string>());
    // This ownership id comes from the answer to placing the call, so it belongs to Demo's device.
    // Marina's answer to the accept is checked for its status alone.
    if (demoOwnership) *demoOwnership = QString::fromStdString(placed.json["media_ownership_id"].get<std::string>());
    // Accepting makes Marina a joined participant. While she is still ringing, signals addressed
    // to her would be refused, as the group call further down shows.
    const auto accepted = post(marina, QStringLiteral("/calls/%1/accept").arg(id));
    EXPECT_EQ(accepted.status, 200) << accepted.body.toStdString();
    return id;
  }
  // Fetches the service's state anew on each call and returns one session's entry by value, so a
  // result kept in a variable does not follow later requests. Keys are "call:" plus the call id or
  // "voice:" plus the channel id.
  Json peerLog(const std::string& key) { return service->state()["areas"]["voice"]["peer_sessions"][key]; }
};

// Sends an offer and then a candidate from Demo to Marina, and compares what she receives with
// what was posted: the sender is replaced, the description is kept as it was and the candidate is
// reduced to known fields.
TEST_F(DevServicePeerSession, ACallSignalReachesOnlyItsRecipientFromTheSignedInSender) {
  SignedIn demoUser = signIn(demo::kEmail, demo::kPassword);
  SignedIn marina = signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  QString ownership;
  const QString id = callWithMarina(demoUser, marina, &ownership);
  // The number of frames so far marks where the search starts, so events from setting up the call
  // cannot satisfy the waits below.
  const size_t from = marina.gateway->frames.size();
  const size_t ownFrom = demoUser.gateway->frames.size();

  // "from" in the body is not the sender: the signed-in user is.
  const auto sent = post(demoUser, QStringLiteral("/calls/%1/signal").arg(id),
                         {{"to", demo::kFriendMarinaId},
                          {"type", "offer"},
                          {"from", "999"},
                          {"media_ownership_id", ownership.toStdString()},
                          {"sdp", kOffer}});
  ASSERT_EQ(sent.status, 204) << sent.body.toStdString();
  const auto offer = marina.gateway->waitForEvent("CALL_SIGNAL", 5000, from);
  ASSERT_TRUE(offer);
  const Json& d = (*offer)["d"];
  EXPECT_EQ(d["call_id"], id.toStdString());
  // The body claimed "999", so finding Demo's id here shows that the sender is taken from the
  // access token.
  EXPECT_EQ(d["from"], demo::kUserId);
  EXPECT_EQ(d["type"], "offer");
  EXPECT_EQ(d["media_ownership_id"], ownership.toStdString());
  EXPECT_EQ(d["sdp"], kOffer);

  // A new mark is needed because both signals arrive as CALL_SIGNAL. Searching from the old one
  // would find the offer again.
  const size_t afterOffer = marina.gateway->frames.size();
  // This signal names no ownership and is still accepted, so the field is optional. The candidate
  // carries a null sdpMid and an unknown key to show what the relay does with them.
  const auto ice = post(demoUser, QStringLiteral("/calls/%1/signal").arg(id),
                        {{"to", demo::kFriendMarinaId},
                         {"type", "ice"},
                         {"candidate",
                          {{"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"},
                           {"sdpMid", nullptr},
                           {"sdpMLineIndex", 0},
                           {"extra", "kept out"}}}});
  ASSERT_EQ(ice.status, 204) << ice.body.toStdString();
  const auto candidate = marina.gateway->waitForEvent("CALL_SIGNAL", 5000, afterOffer);
  ASSERT_TRUE(candidate);
  // The whole object is compared, so an additional key would fail the test. Of the four keys sent,
  // the null sdpMid and "extra" are gone, while an sdpMLineIndex of 0 is kept and not taken for a
  // missing value.
  EXPECT_EQ((*candidate)["d"]["candidate"],
            Json({{"candidate", "candidate:1 1 udp 1 127.0.0.1 5000 typ host"}, {"sdpMLineIndex", 0}}));
  // The search starts before the first signal, so an echo of either the offer or the candidate
  // would be found.
  EXPECT_FALSE(demoUser.gateway->waitForEvent("CALL_SIGNAL", 200, ownFrom)) << "the sender hears nothing back";
  // One offer and one candidate make two relayed signals.
  EXPECT_EQ(peerLog("call:" + id.toStdString())["relayed_signals"], 2);
}

// A call that ends while someone is still being rung is a missed call for
// them: they are told, with the conversation to call back from; whoever
// declined is not.
TEST_F(DevServicePeerSession, ACallerWhoLeavesBeforeTheAnswerLeavesAMissedCall) {
  SignedIn demoUser = signIn(demo::kEmail, demo::kPassword);
  SignedIn marina = signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  // Marina places the call here, unlike in callWithMarina, so Demo is the one being rung and the
  // one who can miss it.
  const auto placed = post(marina, QStringLiteral("/calls"), {{"channel_id", kDemoAndMarinaDm}});
  ASSERT_EQ(placed.status, 200) << placed.body.toStdString();
  const QString id = QString::fromStdString(placed.json["call"]["id"].get<std::string>());
  const std::string ownership = placed.json["media_ownership_id"].get<std::string>();
  const size_t from = demoUser.gateway->frames.size();
  const size_t callerFrom = marina.gateway->frames.size();
  // The caller leaves while Demo has neither accepted nor declined. The leave names the ownership
  // id she was given when the call was placed.
  ASSERT_EQ(post(marina, QStringLiteral("/calls/%1/leave").arg(id), {{"media_ownership_id", ownership}}).status, 204);
  const auto missed = demoUser.gateway->waitForEvent("NOTIFICATION", 5000, from);
  ASSERT_TRUE(missed);
  const Json& d = (*missed)["d"];
  EXPECT_EQ(d["kind"], "missed_call");
  EXPECT_EQ(d["channel_id"], kDemoAndMarinaDm);
  EXPECT_EQ(d["call_id"], id.toStdString());
  // The notification's author is the caller who gave up, not the user who receives it.
  EXPECT_EQ(d["author"]["id"], demo::kFriendMarinaId);
  EXPECT_FALSE(marina.gateway->waitForEvent("NOTIFICATION", 200, callerFrom)) << "the caller missed nothing";

  // A second call in the same conversation, this time ended by the person being rung, for contrast
  // with the first.
  const auto again = post(marina, QStringLiteral("/calls"), {{"channel_id", kDemoAndMarinaDm}});
  ASSERT_EQ(again.status, 200) << again.body.toStdString();
  const QString second = QString::fromStdString(again.json["call"]["id"].get<std::string>());
  const size_t beforeDecline = demoUser.gateway->frames.size();
  ASSERT_EQ(post(demoUser, QStringLiteral("/calls/%1/decline").arg(second)).status, 204);
  // Waiting for CALL_END first means the decline has taken effect before the short wait for an
  // absent notification starts. Otherwise that check could pass simply because nothing had
  // happened yet.
  ASSERT_TRUE(demoUser.gateway->waitForEvent("CALL_END", 5000, beforeDecline));
  // The mark was taken after the first call's notification had arrived, so that one cannot be
  // mistaken for a second.
  EXPECT_FALSE(demoUser.gateway->waitForEvent("NOTIFICATION", 200, beforeDecline)) << "a declined call is no missed one";
}

// Runs faulty signals against a live call and tells the refusals apart by status: 403 for the
// recipient, 400 for the shape of the body, 409 for the ownership, 404 for the call or the sender
// and 401 for a missing sign-in.
TEST_F(DevServicePeerSession, SignalsOutsideTheCallOrMalformedAreRefused) {
  SignedIn demoUser = signIn(demo::kEmail, demo::kPassword);
  SignedIn marina = signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  SignedIn tomas = signIn(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  const QString id = callWithMarina(demoUser, marina);
  const QString path = QStringLiteral("/calls/%1/signal").arg(id);
  // A well-formed offer, so where it is refused below the cause is the path, the sender or the
  // missing token, not the body.
  const Json offerToMarina = {{"to", demo::kFriendMarinaId}, {"type", "offer"}, {"sdp", kOffer}};

  // The text in what is printed with a failed expectation and tells which row of the table went
  // wrong.
  struct Case {
    const char* what;
    Json body;
    int status;
  };
  // Every row is posted by Demo, a joined member of the call. A missing recipient gives 403 like a
  // wrong one, not the 400 used for malformed fields. The last row's description is 300 * 1024 =
  // 307200 characters long.
  const std::vector<Case> cases = {
      {"to oneself", {{"to", demo::kUserId}, {"type", "offer"}, {"sdp", kOffer}}, 403},
      {"to someone outside the call", {{"to", demo::kFriendTomasId}, {"type", "offer"}, {"sdp", kOffer}}, 403},
      {"without a recipient", {{"type", "offer"}, {"sdp", kOffer}}, 403},
      {"a type only the service sends", {{"to", demo::kFriendMarinaId}, {"type", "restart"}}, 400},
      {"an offer without a description", {{"to", demo::kFriendMarinaId}, {"type", "offer"}}, 400},
      {"a description that is not a text", {{"to", demo::kFriendMarinaId}, {"type", "answer"}, {"sdp", 5}}, 400},
      {"a candidate that is not an object", {{"to", demo::kFriendMarinaId}, {"type", "ice"}, {"candidate", "x"}}, 400},
      {"a candidate index out of range",
       {{"to", demo::kFriendMarinaId}, {"type", "ice"}, {"candidate", {{"candidate", ""}, {"sdpMLineIndex", -1}}}},
       400},
      {"an ownership that is not a text",
       {{"to", demo::kFriendMarinaId}, {"type", "offer"}, {"sdp", kOffer}, {"media_ownership_id", 7}},
       400},
      {"an ownership this device does not hold",
       {{"to", demo::kFriendMarinaId}, {"type", "offer"}, {"sdp", kOffer}, {"media_ownership_id", "own-999"}},
       409},
      {"a huge description",
       {{"to", demo::kFriendMarinaId}, {"type", "offer"}, {"sdp", std::string(std::size_t(300) * 1024, 'a')}},
       400},
  };
  // Taken before the first refused request, so the silence checked at the end covers the whole
  // table and the three requests after it.
  const size_t from = marina.gateway->frames.size();
  // EXPECT lets the loop go on after a mismatch, so one run reports every row that differs.
  for (const Case& c : cases) EXPECT_EQ(post(demoUser, path, c.body).status, c.status) << c.what;
  EXPECT_EQ(post(demoUser, QStringLiteral("/calls/404/signal"), offerToMarina).status, 404) << "an unknown call";
  // Tomas gets the same 404 as for a call that does not exist, so the status does not tell an
  // outsider that this call is real.
  EXPECT_EQ(post(tomas, path, offerToMarina).status, 404) << "a sender outside the call";
  // No access token is passed here, and that is answered with 401 although the call exists and the
  // body is valid.
  EXPECT_EQ(service->api("POST", path, &offerToMarina).status, 401);
  EXPECT_FALSE(marina.gateway->waitForEvent("CALL_SIGNAL", 300, from)) << "nothing refused was relayed";

  // A participant still ringing has not joined the session's signalling.
  const auto group = post(demoUser, QStringLiteral("/calls"), {{"channel_id", kWeekendGroup}});
  ASSERT_EQ(group.status, 200) << group.body.toStdString();
  const QString groupId = QString::fromStdString(group.json["call"]["id"].get<std::string>());
  // Nobody has accepted the group call, so Tomas is refused with the same 403 as a person outside
  // the call.
  EXPECT_EQ(post(demoUser, QStringLiteral("/calls/%1/signal").arg(groupId),
                 {{"to", demo::kFriendTomasId}, {"type", "offer"}, {"sdp", kOffer}})
                .status,
            403);
}

// First loses a signal through the fault setting, then has the admin endpoint send signals in
// Demo's name. The two parts share one call.
TEST_F(DevServicePeerSession, TheDropKnobLosesSignalsToAUserAndTheAdminSendsRestartAndBye) {
  SignedIn demoUser = signIn(demo::kEmail, demo::kPassword);
  SignedIn marina = signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  QString ownership;
  const QString id = callWithMarina(demoUser, marina, &ownership);
  // The fault takes a list of recipients' user ids. It is set once the call is established, so it
  // cannot touch the setup.
  service->setFaults({{"p2p.drop_signals_to", Json::array({demo::kFriendMarinaId})}});
  const size_t from = marina.gateway->frames.size();
  // The sender is still answered with 204, so a client cannot learn from the status that its
  // signal was lost.
  EXPECT_EQ(post(demoUser, QStringLiteral("/calls/%1/signal").arg(id),
                 {{"to", demo::kFriendMarinaId}, {"type", "offer"}, {"sdp", kOffer}})
                .status,
            204);
  EXPECT_FALSE(marina.gateway->waitForEvent("CALL_SIGNAL", 300, from));
  // The loss is counted apart from relayed_signals, which lets a test tell a dropped signal from
  // one that was never posted.
  EXPECT_EQ(peerLog("call:" + id.toStdString())["dropped_signals"], 1);
  // Cleared before the admin part, which addresses the same recipient and needs its signals to
  // arrive.
  service->clearFaults();

  // The admin endpoint is authorised by its own header instead of a user's access token, so the
  // body has to name the sender as well as the recipient.
  const auto admin = [&](const Json& body) {
    return service->request("POST", QStringLiteral("/_dev/p2p/signal"), &body,
                            {{"X-Dev-Admin-Token", service->adminToken().toUtf8()}});
  };
  for (const char* type : {"restart", "bye"}) {
    // Taken anew for each type, so the wait for "bye" cannot be satisfied by the "restart" before
    // it.
    const size_t before = marina.gateway->frames.size();
    const auto ordered =
        admin({{"call_id", id.toStdString()}, {"from", demo::kUserId}, {"to", demo::kFriendMarinaId}, {"type", type}});
    ASSERT_EQ(ordered.status, 204) << ordered.body.toStdString();
    const auto got = marina.gateway->waitForEvent("CALL_SIGNAL", 5000, before);
    ASSERT_TRUE(got) << type;
    EXPECT_EQ((*got)["d"]["type"], type);
    EXPECT_EQ((*got)["d"]["from"], demo::kUserId);
    // The admin body names no ownership, yet the signal carries the one Demo got when placing the
    // call: the service fills it in for the named sender.
    EXPECT_EQ((*got)["d"]["media_ownership_id"], ownership.toStdString());
  }
  // The endpoint takes restart and bye but refuses an offer, which is a type the peers send
  // themselves.
  EXPECT_EQ(
      admin({{"call_id", id.toStdString()}, {"from", demo::kUserId}, {"to", demo::kFriendMarinaId}, {"type", "offer"}})
          .status,
      400);
  // A recipient outside the call gives 400 here, where the members' own signal path answers 403.
  EXPECT_EQ(
      admin({{"call_id", id.toStdString()}, {"from", demo::kUserId}, {"to", demo::kFriendTomasId}, {"type", "bye"}})
          .status,
      400);
  // The same content as the "bye" accepted above, so the 403 comes from the missing admin header
  // alone.
  const Json plain = {
      {"call_id", id.toStdString()}, {"from", demo::kUserId}, {"to", demo::kFriendMarinaId}, {"type", "bye"}};
  EXPECT_EQ(service->request("POST", QStringLiteral("/_dev/p2p/signal"), &plain).status, 403)
      << "only with the admin token";
}

// Mixes valid and refused heartbeats and reports, then reads the session's log to see what was
// counted, for whom, and how many reports it holds.
TEST_F(DevServicePeerSession, HeartbeatsAndReportsAreKeptPerSession) {
  SignedIn demoUser = signIn(demo::kEmail, demo::kPassword);
  SignedIn marina = signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  QString ownership;
  const QString id = callWithMarina(demoUser, marina, &ownership);
  EXPECT_EQ(
      post(demoUser, QStringLiteral("/calls/%1/heartbeat").arg(id), {{"media_ownership_id", ownership.toStdString()}})
          .status,
      204);
  // Uses service->api directly because the post helper would send an empty object instead of no
  // body.
  EXPECT_EQ(service->api("POST", QStringLiteral("/calls/%1/heartbeat").arg(id), nullptr, demoUser.access).status, 204)
      << "a heartbeat without an ownership has no body";
  EXPECT_EQ(post(marina, QStringLiteral("/calls/%1/heartbeat").arg(id)).status, 204);
  // An ownership that is not a string is refused, and the count checked below shows that this
  // heartbeat is not added.
  EXPECT_EQ(post(demoUser, QStringLiteral("/calls/%1/heartbeat").arg(id), {{"media_ownership_id", 3}}).status, 400);
  const Json report = {{"peer_id", demo::kFriendMarinaId}, {"path", "p2p"}, {"rtt_ms", 12}};
  EXPECT_EQ(post(demoUser, QStringLiteral("/calls/%1/stats").arg(id), report).status, 204);
  // A report has to be a JSON object. This array is refused and must not appear in the log.
  const Json notAReport = Json::array({1});
  EXPECT_EQ(service->api("POST", QStringLiteral("/calls/%1/stats").arg(id), &notAReport, demoUser.access).status, 400);

  const Json log = peerLog("call:" + id.toStdString());
  // Demo sent three heartbeats: one with an ownership, one without a body and one refused, which
  // leaves 2.
  EXPECT_EQ(log["heartbeats"][demo::kUserId], 2);
  EXPECT_EQ(log["heartbeats"][demo::kFriendMarinaId], 1);
  // One entry, because the refused array was not stored.
  ASSERT_EQ(log["stats"].size(), 1u);
  EXPECT_EQ(log["stats"][0]["user_id"], demo::kUserId);
  // The report comes back unchanged, with the service's user_id beside it rather than mixed into
  // it.
  EXPECT_EQ(log["stats"][0]["report"], report);

  // With Demo's earlier report this makes 71. Keeping 64 drops the oldest 7, which are Demo's
  // report and Marina's n = 0 to 5, so n = 6 to 69 remain.
  for (int i = 0; i < 70; ++i) post(marina, QStringLiteral("/calls/%1/stats").arg(id), {{"n", i}});
  const Json bounded = peerLog("call:" + id.toStdString())["stats"];
  ASSERT_EQ(bounded.size(), 64u) << "only the latest reports are kept";
  // New reports are appended at the end, so the last entry is the latest one.
  EXPECT_EQ(bounded.back()["report"]["n"], 69);
}

// Moves a call to the media server, repeats the request from the other side to show that it
// changes nothing further, then looks inside the token a member is given for the server.
TEST_F(DevServicePeerSession, ACallMovesToTheMediaServerOnceForEveryone) {
  SignedIn demoUser = signIn(demo::kEmail, demo::kPassword);
  SignedIn marina = signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  SignedIn tomas = signIn(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  const QString id = callWithMarina(demoUser, marina);
  // Someone outside the call cannot move it, and is told 404 as in the signalling test.
  EXPECT_EQ(post(tomas, QStringLiteral("/calls/%1/escalate").arg(id)).status, 404);
  const size_t demoFrom = demoUser.gateway->frames.size();
  const size_t marinaFrom = marina.gateway->frames.size();
  // Marina accepted the call rather than placing it, so moving it is not reserved for the caller.
  const auto escalated = post(marina, QStringLiteral("/calls/%1/escalate").arg(id));
  ASSERT_EQ(escalated.status, 200) << escalated.body.toStdString();
  EXPECT_EQ(escalated.json["call"]["mode"], "sfu");
  EXPECT_EQ(escalated.json["call"]["id"], id.toStdString());
  // The default in value() covers frames without a "t", such as hello. The type is compared first,
  // so "d" is read just for frames that are call updates.
  const auto isSfuUpdate = [](const Json& f) {
    return f.value("t", "") == "CALL_UPDATE" && f["d"]["call"]["mode"] == "sfu";
  };
  EXPECT_TRUE(demoUser.gateway->waitFor(isSfuUpdate, 5000, demoFrom));
  EXPECT_TRUE(marina.gateway->waitFor(isSfuUpdate, 5000, marinaFrom));

  // Taken after Demo's first update has arrived, so a second one would be noticed.
  const size_t again = demoUser.gateway->frames.size();
  // Asking again succeeds and reports the mode already reached, so both peers may ask without
  // agreeing on who does.
  EXPECT_EQ(post(demoUser, QStringLiteral("/calls/%1/escalate").arg(id)).json["call"]["mode"], "sfu");
  EXPECT_FALSE(demoUser.gateway->waitFor(isSfuUpdate, 300, again)) << "the move is told once";
  EXPECT_EQ(service->api("GET", QStringLiteral("/calls/active"), nullptr, demoUser.access).json["calls"][0]["mode"],
            "sfu");

  const auto token = post(demoUser, QStringLiteral("/calls/%1/sfu-token").arg(id));
  ASSERT_EQ(token.status, 200) << token.body.toStdString();
  EXPECT_FALSE(token.json["url"].get<std::string>().empty());
  EXPECT_TRUE(token.json["limits"].is_object());
  // The token has the three dot-separated parts of a JWT: header, claims and signature. The claims
  // are read here and the signature is not checked.
  const QList<QByteArray> parts = QByteArray::fromStdString(token.json["token"].get<std::string>()).split('.');
  ASSERT_EQ(parts.size(), 3);
  // JWT parts use the URL-safe base64 alphabet. Exceptions are switched off in the parser, so
  // unreadable claims give a discarded value instead of throwing.
  const Json claims =
      Json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString(), nullptr, false);
  EXPECT_EQ(claims["sub"], demo::kUserId);
  // The media room's name is derived from the call, so a call with id 7 would use "call-7" and
  // both members meet in the same room.
  EXPECT_EQ(claims["video"]["room"], "call-" + id.toStdString());
  EXPECT_EQ(post(tomas, QStringLiteral("/calls/%1/sfu-token").arg(id)).status, 404);
}

// Repeats the signalling and the move for a voice room, where membership comes from joining
// instead of accepting, and where paths and events are named by the channel.
TEST_F(DevServicePeerSession, APeerToPeerRoomSignalsAndMovesToTheMediaServerForItsMembers) {
  SignedIn demoUser = signIn(demo::kEmail, demo::kPassword);
  SignedIn marina = signIn(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
  SignedIn tomas = signIn(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  const auto joined = post(demoUser, QStringLiteral("/voice/join"), {{"channel_id", kLoungeVoiceRoom}, {"p2p", true}});
  ASSERT_EQ(joined.status, 200) << joined.body.toStdString();
  EXPECT_EQ(joined.json["id"], kLoungeVoiceRoom) << "the room's session is named by its channel";
  EXPECT_EQ(joined.json["mode"], "p2p");
  ASSERT_EQ(post(marina, QStringLiteral("/voice/join"), {{"channel_id", kLoungeVoiceRoom}, {"p2p", true}}).status, 200);
  // Ends in a slash so that each action's name can be appended directly.
  const QString base = QStringLiteral("/voice/p2p/%1/").arg(QLatin1String(kLoungeVoiceRoom));

  const size_t from = marina.gateway->frames.size();
  ASSERT_EQ(post(demoUser, base + QStringLiteral("signal"),
                 {{"to", demo::kFriendMarinaId}, {"type", "offer"}, {"sdp", kOffer}})
                .status,
            204);
  const auto offer = marina.gateway->waitForEvent("VOICE_SIGNAL", 5000, from);
  ASSERT_TRUE(offer);
  EXPECT_EQ((*offer)["d"]["channel_id"], kLoungeVoiceRoom);
  // A room has no separate call id, so call_id repeats the channel id.
  EXPECT_EQ((*offer)["d"]["call_id"], kLoungeVoiceRoom);
  EXPECT_EQ((*offer)["d"]["from"], demo::kUserId);
  // The offer named no ownership, so this is the one the service issued when Demo joined.
  EXPECT_EQ((*offer)["d"]["media_ownership_id"], joined.json["media_ownership_id"]);
  EXPECT_EQ(post(demoUser, base + QStringLiteral("signal"),
                 {{"to", demo::kFriendTomasId}, {"type", "offer"}, {"sdp", kOffer}})
                .status,
            403)
      << "Tomas is not in the room";
  EXPECT_EQ(post(tomas, base + QStringLiteral("heartbeat")).status, 404);
  EXPECT_EQ(post(demoUser, base + QStringLiteral("heartbeat")).status, 204);
  const auto ice = service->api("GET", base + QStringLiteral("ice"), nullptr, demoUser.access);
  ASSERT_EQ(ice.status, 200);
  // The whole answer is compared: an empty server list and no other key.
  EXPECT_EQ(ice.json, Json({{"ice_servers", Json::array()}}));
  EXPECT_EQ(service->api("GET", base + QStringLiteral("ice"), nullptr, tomas.access).status, 404);

  const size_t beforeMove = marina.gateway->frames.size();
  const auto escalated = post(demoUser, base + QStringLiteral("escalate"));
  ASSERT_EQ(escalated.status, 200);
  EXPECT_EQ(escalated.json["call"]["mode"], "sfu");
  const auto moved = marina.gateway->waitForEvent("VOICE_TRANSPORT_UPDATE", 5000, beforeMove);
  ASSERT_TRUE(moved);
  EXPECT_EQ((*moved)["d"]["id"], kLoungeVoiceRoom);
  EXPECT_EQ((*moved)["d"]["channel_id"], kLoungeVoiceRoom);
  EXPECT_EQ((*moved)["d"]["mode"], "sfu");
  // Checked after Marina has received the update, so the move has already been announced when this
  // wait begins.
  EXPECT_FALSE(tomas.gateway->waitForEvent("VOICE_TRANSPORT_UPDATE", 300)) << "only the room hears of it";
  // One heartbeat from Demo was accepted, and the count can still be read after the room has
  // moved.
  EXPECT_EQ(peerLog(std::string("voice:") + kLoungeVoiceRoom)["heartbeats"][demo::kUserId], 1);

  // Whoever joins later asking for a peer room lands on the media server.
  const auto late = post(tomas, QStringLiteral("/voice/join"), {{"channel_id", kLoungeVoiceRoom}, {"p2p", true}});
  ASSERT_EQ(late.status, 200) << late.body.toStdString();
  EXPECT_EQ(late.json["mode"], "sfu");
  // The join itself hands out a token, so a latecomer needs no separate request for one.
  EXPECT_TRUE(late.json["token"].is_string());
}

}  // namespace
}  // namespace kivora::test
