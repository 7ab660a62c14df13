// Gateway faults and load for the tests (admin token required):
//   POST   /_dev/gateway/drop  {"close_code"?, "reason"?}: every open gateway
//          connection is closed with that code, or without one reset at once
//          as a network blip would; answers {"dropped": n}
//   POST   /_dev/gateway/send  {"frames": [...]}: raw frames to every open
//          connection, in order; each frame is one of
//            {"text": "..."}            a text frame as given (need not be JSON)
//            {"json": value}            the value printed
//            {"binary_base64": "..."}   a binary frame
//            {"text_bytes": n, "single_frame"?: bool}
//                                       a JSON text frame of exactly n bytes
//            {"event_seq": s}           the recorded event s again, with its
//                                       own "s" (a duplicate or an older one)
//   POST   /_dev/gateway/emit  {"count", "type"?, "drops"?, "seed"?,
//          "per_turn"?, "interval_ms"?, "drop_jitter_ms"?}: emits "count"
//          events {"n": 0..count-1} to everyone, "per_turn" every
//          "interval_ms", and resets the connections "drops" times at random
//          events; a drop that falls due while no client is identified waits
//          until one is (plus a random 0.."drop_jitter_ms"), so every drop
//          hits a live connection
//   GET    /_dev/gateway/emit  {"emitted", "count", "drops", "drops_planned",
//          "done", "first_seq", "last_seq"}
//   DELETE /_dev/gateway/emit  stops the emission
// Named knobs read here (POST /_dev/faults):
//   "gateway.refuse_connections": true or a count: the upgrade is accepted
//          and the connection reset at once, before "hello"
//   "gateway.silent": true or a count: the connection stays open and the
//          service says nothing and reads nothing on it
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <random>

#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

constexpr qint64 kMaxRawFrameBytes = 256ll * 1024 * 1024;

// A JSON text frame of exactly `bytes` bytes (at least the envelope's size).
QString paddedFrame(qint64 bytes) {
  const QByteArray head = R"({"t":"PADDING","d":")";
  const QByteArray tail = R"("})";
  const qint64 fill = std::max<qint64>(0, bytes - head.size() - tail.size());
  QByteArray frame;
  frame.reserve(head.size() + fill + tail.size());
  frame.append(head).append(QByteArray(fill, 'x')).append(tail);
  return QString::fromLatin1(frame);
}

// Sends one raw frame description to a session; false with a reason when the
// description is not understood.
bool sendRaw(DevService& s, GatewaySession& session, const Json& frame, QString* error) {
  QWebSocket* socket = session.socket();
  if (!session.open()) return true;
  if (frame.contains("text")) {
    socket->sendTextMessage(text(frame, "text"));
  } else if (frame.contains("json")) {
    socket->sendTextMessage(QString::fromUtf8(dump(member(frame, "json"))));
  } else if (frame.contains("binary_base64")) {
    socket->sendBinaryMessage(QByteArray::fromBase64(text(frame, "binary_base64").toLatin1()));
  } else if (frame.contains("text_bytes")) {
    const qint64 bytes =
        member(frame, "text_bytes").is_number_integer() ? member(frame, "text_bytes").get<qint64>() : -1;
    if (bytes < 0 || bytes > kMaxRawFrameBytes) {
      *error = QStringLiteral("\"text_bytes\" must be a size up to 256 MiB.");
      return false;
    }
    const bool single = member(frame, "single_frame") == true;
    const quint64 previous = socket->outgoingFrameSize();
    if (single)
      socket->setOutgoingFrameSize(std::min<quint64>(std::max<qint64>(bytes, 1), socket->maxOutgoingFrameSize()));
    socket->sendTextMessage(paddedFrame(bytes));
    if (single) socket->setOutgoingFrameSize(previous);
  } else if (frame.contains("event_seq")) {
    const Json& seq = member(frame, "event_seq");
    if (!seq.is_number_integer()) {
      *error = QStringLiteral("\"event_seq\" must be a sequence number.");
      return false;
    }
    const qint64 wanted = seq.get<qint64>();
    if (auto after = s.store().events().after(wanted - 1, session.userId, session.sessionFamily)) {
      for (const GatewayEvent* e : *after) {
        if (e->seq == wanted) session.sendEvent(*e);
        if (e->seq >= wanted) break;
      }
    }
  } else {
    *error = QStringLiteral("A frame needs \"text\", \"json\", \"binary_base64\", \"text_bytes\" or \"event_seq\".");
    return false;
  }
  return true;
}

// Numbered events for the soak test and the benchmark, with connection resets
// at random moments in between.
class Emitter : public QObject {
 public:
  explicit Emitter(DevService& s) : QObject(&s), s_(s) {
    timer_.callOnTimeout(this, [this] { turn(); });
  }

  bool start(const Json& body, QString* error) {
    const Json& count = member(body, "count");
    if (!count.is_number_integer() || count.get<qint64>() < 0) {
      *error = QStringLiteral("\"count\" must be a whole number.");
      return false;
    }
    stop();
    count_ = count.get<qint64>();
    type_ = text(body, "type");
    if (type_.isEmpty()) type_ = QStringLiteral("DEV_NUMBERED");
    perTurn_ = std::max<qint64>(1, integer(body, "per_turn", 50));
    dropJitterMs_ = std::max<qint64>(0, integer(body, "drop_jitter_ms", 30));
    rng_.seed(static_cast<std::mt19937_64::result_type>(integer(body, "seed", 1)));
    drops_.clear();
    const qint64 plannedDrops = std::max<qint64>(0, integer(body, "drops", 0));
    if (count_ > 1) {
      std::uniform_int_distribution<qint64> at(1, count_ - 1);
      for (qint64 i = 0; i < plannedDrops; ++i) drops_.push_back(at(rng_));
      std::sort(drops_.begin(), drops_.end());
    }
    next_ = 0;
    nextDrop_ = 0;
    dropped_ = 0;
    firstSeq_ = lastSeq_ = 0;
    liveSinceMs_ = -1;
    done_ = count_ == 0;
    elapsed_.start();
    timer_.start(static_cast<int>(std::clamp<qint64>(integer(body, "interval_ms", 1), 0, 60000)));
    return true;
  }

  void stop() {
    timer_.stop();
    done_ = true;
  }

  Json status() const {
    return Json{{"emitted", next_},    {"count", count_},
                {"drops", dropped_},   {"drops_planned", static_cast<qint64>(drops_.size())},
                {"done", done_},       {"first_seq", firstSeq_},
                {"last_seq", lastSeq_}};
  }

 private:
  static qint64 integer(const Json& body, std::string_view key, qint64 fallback) {
    const Json& v = member(body, key);
    return v.is_number_integer() ? v.get<qint64>() : fallback;
  }

  void turn() {
    for (qint64 sent = 0; sent < perTurn_ && next_ < count_;) {
      if (nextDrop_ < drops_.size() && drops_[nextDrop_] <= next_) {
        if (!dropWhenLive()) return;
        continue;
      }
      const GatewayEvent& e = s_.gateway().dispatch(type_, Json{{"n", next_}});
      if (next_ == 0) firstSeq_ = e.seq;
      lastSeq_ = e.seq;
      ++next_;
      ++sent;
    }
    if (next_ >= count_) {
      timer_.stop();
      done_ = true;
    }
  }

  // Resets every connection once a client has been identified for a random
  // moment; false while waiting for that.
  bool dropWhenLive() {
    bool live = false;
    for (GatewaySession* session : s_.gateway().sessions()) live = live || session->identified;
    if (!live) {
      liveSinceMs_ = -1;
      return false;
    }
    if (liveSinceMs_ < 0) {
      liveSinceMs_ = elapsed_.elapsed();
      dropDelayMs_ = dropJitterMs_ > 0 ? std::uniform_int_distribution<qint64>(0, dropJitterMs_)(rng_) : 0;
    }
    if (elapsed_.elapsed() - liveSinceMs_ < dropDelayMs_) return false;
    for (GatewaySession* session : s_.gateway().sessions()) session->socket()->abort();
    ++dropped_;
    ++nextDrop_;
    liveSinceMs_ = -1;
    return true;
  }

  DevService& s_;
  QTimer timer_;
  QElapsedTimer elapsed_;
  std::mt19937_64 rng_;
  QString type_;
  qint64 count_ = 0;
  qint64 next_ = 0;
  qint64 perTurn_ = 50;
  qint64 dropJitterMs_ = 30;
  std::vector<qint64> drops_;
  size_t nextDrop_ = 0;
  qint64 dropped_ = 0;
  qint64 firstSeq_ = 0;
  qint64 lastSeq_ = 0;
  qint64 liveSinceMs_ = -1;
  qint64 dropDelayMs_ = 0;
  bool done_ = true;
};

RouteModule gatewayFaultsRoutes("gateway_faults", [](DevService& s) {
  s.route(
      "POST", "/_dev/gateway/drop",
      [](RequestContext& ctx) {
        const Json& code = member(ctx.body, "close_code");
        if (!code.is_null() && (!code.is_number_integer() || code.get<int>() < 1000 || code.get<int>() > 4999))
          return Reply::badRequest(QStringLiteral("\"close_code\" must be 1000..4999."));
        const QString reason = text(ctx.body, "reason");
        qint64 dropped = 0;
        for (GatewaySession* session : ctx.service.gateway().sessions()) {
          if (code.is_null()) {
            session->socket()->abort();
          } else {
            session->close(code.get<int>(), reason);
          }
          ++dropped;
        }
        return Reply::json(Json{{"dropped", dropped}});
      },
      Access::Admin);

  s.route(
      "POST", "/_dev/gateway/send",
      [](RequestContext& ctx) {
        const Json& frames = member(ctx.body, "frames");
        if (!frames.is_array()) return Reply::badRequest(QStringLiteral("\"frames\" must be a list."));
        qint64 reached = 0;
        for (GatewaySession* session : ctx.service.gateway().sessions()) {
          for (const Json& frame : frames) {
            QString error;
            if (!sendRaw(ctx.service, *session, frame, &error)) return Reply::badRequest(error);
          }
          ++reached;
        }
        return Reply::json(Json{{"connections", reached}});
      },
      Access::Admin);

  auto* emitter = new Emitter(s);
  s.route(
      "POST", "/_dev/gateway/emit",
      [emitter](RequestContext& ctx) {
        QString error;
        if (!emitter->start(ctx.body, &error)) return Reply::badRequest(error);
        return Reply::json(emitter->status());
      },
      Access::Admin);
  s.route(
      "GET", "/_dev/gateway/emit", [emitter](RequestContext&) { return Reply::json(emitter->status()); },
      Access::Admin);
  s.route(
      "DELETE", "/_dev/gateway/emit",
      [emitter](RequestContext&) {
        emitter->stop();
        return Reply::json(emitter->status());
      },
      Access::Admin);

  s.gateway().addAcceptFilter([&s](std::unique_ptr<QWebSocket>& socket) {
    if (s.knobs().consume(QStringLiteral("gateway.refuse_connections"))) {
      socket->abort();
      socket.release()->deleteLater();
      return true;
    }
    if (s.knobs().consume(QStringLiteral("gateway.silent"))) {
      // Held open and never read: the client's own limits must end it.
      QWebSocket* held = socket.release();
      held->setParent(&s);
      QObject::connect(held, &QWebSocket::disconnected, held, &QObject::deleteLater);
      return true;
    }
    return false;
  });
});

}  // namespace

}  // namespace kivora::devservice
