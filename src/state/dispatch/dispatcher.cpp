// The gateway event dispatcher: every event, pushed or built by the voice
// side, takes the same steps. It drops what arrives while nobody is signed
// in, resets the loading state an event may make stale, runs the one handler
// the event's row in the event table names (event_table.cpp), and ends with
// the closing steps. Screen updates are coalesced into one flush per frame.
#include <QDebug>

#include "data/socket_gateway.h"
#include "model/ascii_text.h"
#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/event_handlers.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace dispatch {

// Takes one gateway event from raw JSON to at most one screen update per frame. _gateway
// normalises the name and payload, looks up the table row, discards history that is about to
// become unreadable, runs the handler and then repairs the open thread and message context.
// Handlers and closing steps do not notify directly: they call _scheduleGateway, which collects
// signals in frame_ until _flushGateway delivers them. The id helpers accept missing or oddly
// typed payload values without throwing, so handlers can pass fields straight in.
const Json& emptyMap() {
  static const Json empty = Json::object();
  return empty;
}

namespace {

// The first argument must hold a text, as get_ref throws on any other type; callers check this
// first. A null on the other side matches only the empty text.
bool textMatches(const Json& text, const Json& other) {
  const std::string& s = text.get_ref<const std::string&>();
  if (other.is_string()) return s == other.get_ref<const std::string&>();
  if (other.is_null()) return s.empty();
  return QString::fromStdString(s) == string(other);
}

}  // namespace

bool sameId(const Json& payloadValue, const Json& storedId) {
  // The null test comes first because textMatches would treat an empty payload text and a null
  // stored id as equal.
  if (!payloadValue.is_string() || storedId.is_null()) return false;
  return textMatches(payloadValue, storedId);
}

bool sameId(const Json& payloadValue, const QString& storedId) {
  if (!payloadValue.is_string()) return false;
  const std::string& s = payloadValue.get_ref<const std::string&>();
  // Ids are ASCII; compare those without building a QString.
  if (!isAscii(s)) return QString::fromStdString(s) == storedId;
  // Latin-1 and UTF-8 agree only on ASCII. A two-byte character such as "é" would read here as two
  // characters, which is why other texts take the conversion above.
  return QLatin1StringView(s.data(), static_cast<qsizetype>(s.size())) == storedId;
}

bool sameText(const Json& a, const Json& b) {
  if (a.is_string()) return textMatches(a, b);
  if (b.is_string()) return textMatches(b, a);
  return string(a) == string(b);
}

const Json& idOr(const Json& d, std::string_view primary, std::string_view fallback) {
  const Json& first = field(d, primary);
  // Only null or missing selects the fallback; an empty text in the primary field is returned as
  // it is.
  return first.is_null() ? field(d, fallback) : first;
}

bool namesOpenChannel(const KivoraState& state, const Json& payloadValue) {
  const QString& open = state.navigation().channelId();
  // Without the emptiness test, an empty payload text would count as naming a channel when none is
  // open.
  return !open.isEmpty() && sameId(payloadValue, open);
}

bool namesOpenGuild(const KivoraState& state, const Json& payloadValue) {
  const QString& open = state.navigation().guildId();
  return !open.isEmpty() && sameId(payloadValue, open);
}

const Json& signedInUserId(const KivoraState& state) {
  static const Json none;
  const std::optional<User>& user = state.session().user();
  return user ? field(user->json(), "id") : none;
}

const QString& textInto(QString& buffer, const Json& value) {
  if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    if (isAscii(s)) {
      buffer.resize(static_cast<qsizetype>(s.size()));
      // Taken after the resize, which may move the storage; the non-const data() also detaches
      // from any copy still sharing it.
      QChar* out = buffer.data();
      for (std::size_t i = 0; i < s.size(); ++i) out[i] = QLatin1Char(s[i]);
      return buffer;
    }
  }
  buffer = string(value);
  return buffer;
}

// The merge is one level deep, and nulls overwrite too: {"a":1,"b":2} with {"b":null} gives
// {"a":1,"b":null}. A base or overlay that is no map counts as empty.
Json mergedOver(const Json& base, const Json& over) {
  Json out = base.is_object() ? base : Json::object();
  if (over.is_object())
    for (auto it = over.begin(); it != over.end(); ++it) out[it.key()] = it.value();
  return out;
}

namespace {

// The name decides which id is compared: channel events and MESSAGE_DELETE look at the open
// channel, everything else at the open guild. A MESSAGE_CREATE carrying the open guild's id
// therefore touches, whichever channel it is in.
bool touchesOpenPlace(const KivoraState& state, std::string_view t, const Json& d) {
  if (t.substr(0, 8) == "CHANNEL_") return namesOpenChannel(state, idOr(d, "id", "channel_id"));
  if (t == "MESSAGE_DELETE") return namesOpenChannel(state, field(d, "channel_id"));
  return namesOpenGuild(state, idOr(d, "guild_id", "id"));
}

// Finds the channels through the stored guild list, so it must run while the guild is still there;
// an unknown id discards nothing.
void discardGuildHistory(KivoraState& state, const Json& guildIdValue) {
  const QString guildId = string(guildIdValue);
  for (const Guild& g : state.community().guilds()) {
    if (g.id() != guildId) continue;
    for (const Channel& c : g.channels()) detach(state.messages()._discardChannelHistory(c.id()), "history discard");
  }
}

}  // namespace

void discardDeletedChannel(KivoraState& s, const Json& d) {
  detach(s.messages()._discardChannelHistory(stringAt(d, "id")), "history discard");
}

void discardLeftRecipientChannel(KivoraState& s, const Json& d) {
  if (sameId(field(d, "user_id"), signedInUserId(s)))
    detach(s.messages()._discardChannelHistory(stringAt(d, "channel_id")), "history discard");
}

void discardDeletedGuild(KivoraState& s, const Json& d) { discardGuildHistory(s, idOr(d, "guild_id", "id")); }

void discardLeftMemberGuild(KivoraState& s, const Json& d) {
  const Json& removedId = idOr(d, "user_id", "member");
  // Without a user_id, removedId is the member object and the id is read from inside it:
  // {"member":{"user":{"id":"7"}}} yields "7".
  const Json& removed = field(d, "user_id").is_null() ? field(field(removedId, "user"), "id") : removedId;
  // The null test matters because sameText reads null as empty, so a missing id could otherwise
  // match a missing signed-in user.
  if (!removed.is_null() && sameText(removed, signedInUserId(s))) discardGuildHistory(s, idOr(d, "guild_id", "id"));
}

}  // namespace dispatch

void KivoraState::_gateway(const Json& event) {
  using namespace dispatch;
  if (life_.disposed || !session().signedIn()) return;

  // The name is read as text; a missing one is the empty text.
  const Json& rawName = field(event, "t");
  // Declared outside the branch because t is only a view: a converted name must outlive every use
  // of t and of the frame below.
  std::string nameStorage;
  std::string_view t;
  if (rawName.is_string()) {
    t = rawName.get_ref<const std::string&>();
  } else if (!rawName.is_null()) {
    nameStorage = string(rawName).toStdString();
    t = nameStorage;
  }
  const Json& rawData = field(event, "d");
  const Json& d = rawData.is_object() ? rawData : emptyMap();

  // An unknown name has no row. It gets no flags, discard or handler, but still passes through the
  // closing steps.
  const EventRow* row = findEvent(t);
  Frame frame{t, d};
  frame.access = row && row->is(EventRow::access);
  frame.session = row && row->is(EventRow::session);
  frame.touches = touchesOpenPlace(*this, t, d);
  const bool removal = row && row->is(EventRow::removal);
  const bool accessHere = frame.access && frame.touches;

  std::optional<QString> reopenTarget;
  // Read before accessChanged and the handler run, since either may alter the message context this
  // target comes from.
  if (t == "READY" || accessHere) reopenTarget = messages().messageContextTarget();
  const bool reopenRemembered = t == "READY" || accessHere;

  if (frame.session || (frame.touches && (frame.access || removal))) {
    messages().accessChanged();
    if (frame.access || frame.session) community().forgetAttention();
    // READY clears the typing state in applyReady, and a deleted message leaves it alone.
    if (t != "READY" && t != "MESSAGE_DELETE") {
      community()._clearTyping();
      community().invalidateTypingStyles();
    }
  }

  // A poll or announcement in the open channel changes its attention record.
  if (namesOpenChannel(*this, field(d, "channel_id"))) {
    const bool carriesAttention = field(d, "poll").is_object() || field(d, "announcement").is_object();
    if (((t == "MESSAGE_CREATE" || t == "MESSAGE_UPDATE") && carriesAttention) ||
        (t == "MESSAGE_DELETE" && isTrue(d, "affects_attention")))
      detach(community().loadChatAttention(stringAt(d, "channel_id")), "attention reload");
  }

  // Has to precede the handler, because the guild discards look up channels in the list the
  // handler may change.
  if (row && row->discard) row->discard(*this, d);

  const bool closing = row ? row->handler(*this, frame) : true;
  if (!closing || life_.disposed) return;

  // Closing steps.
  if (ThreadConversation* thread = community().activeThread()) {
    const QString rootChannel = thread->root.channelId();
    // An access change in the open place closes the thread even if its channel is still readable.
    if (!messages()._readableChannel(rootChannel) || accessHere) community().setActiveThread(nullptr);
  }
  if (messages().messageContext()) {
    // A copy, since the id is still needed after calls that may replace or drop the context.
    const QString w = messages().messageContext()->channelId;
    if (!messages()._readableChannel(w)) {
      detach(messages()._discardChannelHistory(w), "history discard");
    } else if (reopenRemembered && reopenTarget) {
      Json reference = {{"id", reopenTarget->toStdString()}, {"channel_id", w.toStdString()}};
      detach(messages().openMessageContext(std::move(reference)), "context reopen");
    }
  }
  desktop().updateBadge();
  _scheduleGateway();
  const QString& openChannel = navigation().channelId();
  if (accessHere && !openChannel.isEmpty()) detach(community().loadChatAttention(openChannel), "attention reload");
}

void KivoraState::_scheduleGateway(ValueSignal<int>* signal) {
  if (life_.disposed) return;
  if (signal) {
    // Each signal is kept once per frame. Three calls with the same signal and two without one end
    // in a single step and a single notification.
    if (!frame_.pendingSignals.contains(signal)) frame_.pendingSignals.append(signal);
  } else {
    frame_.pendingNotify = true;
  }
  // A frame is already requested, so this call's entry simply goes out with it.
  if (frame_.callback) return;
  if (!frame_.scheduler) {
    frame_.scheduler = std::make_unique<FrameScheduler>(*clock_);
    QPointer<KivoraState> self(this);
    frame_.slot = frame_.scheduler->add([self] {
      if (self) self->_flushGateway();
    });
  }
  frame_.scheduler->request(frame_.slot);
  frame_.callback = frame_.slot;
}

void KivoraState::_flushGateway() {
  // Cleared before anything is delivered, so that work scheduled by a listener during this flush
  // requests a new frame.
  frame_.callback.reset();
  // Called directly (tests, shutdown): the scheduled frame has nothing left.
  if (frame_.scheduler) frame_.scheduler->clear();
  if (life_.disposed) return;
  messages().flushFrame();
  // The pending list is emptied before the loop: a signal added during a step lands in the fresh
  // list for the next frame instead of altering the one being walked.
  const QList<ValueSignal<int>*> signalsDue = std::exchange(frame_.pendingSignals, {});
  const bool notifyDue = std::exchange(frame_.pendingNotify, false);
  for (ValueSignal<int>* s : signalsDue) s->step();
  if (notifyDue) notifyListeners();
}

}  // namespace kivora
