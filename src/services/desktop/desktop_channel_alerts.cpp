/*
 * Turns notification requests into toasts and their presses into actions, and sends the badge and
 * tray state over a method channel. notify runs showToast, which loads pictures, stores the
 * callbacks under a local id and, once the toast service answers, files the toast in shown_ under
 * the service's id. A press travels back from that id through activate to the router or the stored
 * callback. Coroutines hold a QPointer to context_ and test it after a wait before touching the
 * object again. Toasts show only after init has started the service.
 */
#include "services/desktop/desktop_channel_alerts.h"

#include <stdexcept>

#include "engine/encodable_json.h"
#include "model/async/detach.h"
#include "services/desktop/notification_activation.h"

namespace kivora {

namespace {

// The ids of the channels the summary lists as read.
EncodableList readChannelIds(const Json& channels) {
  // Only a numeric zero counts as read; an entry without a number is skipped, not taken as read.
  // [{"id":"a","unread":0},{"id":"b","unread":2},{"id":"c"}] gives just "a".
  EncodableList ids;
  if (!channels.is_array()) return ids;
  for (const Json& channel : channels) {
    const Json& unread = field(channel, "unread");
    if (!unread.is_number() || unread.get<double>() != 0) continue;
    const Json& id = field(channel, "id");
    if (id.is_string()) ids.push_back(EncodableValue(string(id)));
  }
  return ids;
}

// For calls whose failure must not reach the caller: the badge update and the tray removal.
QCoro::Task<void> ignoringFailure(QCoro::Task<EncodableValue> call) {
  try {
    co_await std::move(call);
  } catch (...) {
  }
}

QCoro::Task<void> sendBadge(MethodChannel channel, EncodableMap arguments) {
  QCoro::Task<void> sent = ignoringFailure(channel.invokeMethod(QStringLiteral("setBadge"), std::move(arguments)));
  co_await std::move(sent);
}

// The sound a toast of this type plays after it showed.
QString soundOf(const QString& type) {
  // Types outside the two groups pass through unchanged: "dm" gives "message", "reminder" gives
  // "mention", "system" stays "system". sound() then drops names that are not in soundNames(), so
  // such a toast is silent.
  static const QStringList message = {
      QStringLiteral("dm"),     QStringLiteral("friend_request"), QStringLiteral("friend_accept"),
      QStringLiteral("invite"), QStringLiteral("reply"),          QStringLiteral("golive"),
      QStringLiteral("live"),   QStringLiteral("missed_call")};
  if (message.contains(type)) return QStringLiteral("message");
  if (type == QLatin1String("reminder") || type == QLatin1String("security")) return QStringLiteral("mention");
  return type;
}

bool messageBoundOf(const NotifyRequest& request) {
  const Json& messageId = field(request.routing, "message_id");
  // The id may be a string or another JSON value: an empty string and null do not count, while a
  // number does. Failing that, a message object, or a server and channel named together, is
  // enough.
  if (messageId.is_string() ? !messageId.get_ref<const std::string&>().empty() : !messageId.is_null()) return true;
  if (field(request.routing, "message").is_object()) return true;
  return !request.guild.isEmpty() && !request.channel.isEmpty();
}

}  // namespace

const QStringList& DesktopChannelAlerts::trayLabelKeys() {
  // configureTray sends the translated texts as a bare list without these keys, so the order here
  // is what tells one label from another.
  static const QStringList keys = {QStringLiteral("open"),   QStringLiteral("status"),    QStringLiteral("mute"),
                                   QStringLiteral("deafen"), QStringLiteral("leaveCall"), QStringLiteral("logoutApp")};
  return keys;
}

DesktopChannelAlerts::DesktopChannelAlerts(MethodChannel channel, DesktopAlertsParts parts)
    : channel_(std::move(channel)),
      toasts_(std::move(parts.toasts)),
      audio_(std::move(parts.audio)),
      images_(std::make_shared<NotificationImages>(std::move(parts.imageFolder))),
      clock_(parts.clock ? *parts.clock : Clock::system()),
      context_(std::make_unique<QObject>()) {
  // context_ is the receiver of these connections, so destroying it cuts the lambdas that capture
  // this.
  if (toasts_) {
    QObject::connect(toasts_.get(), &ToastService::actionInvoked, context_.get(),
                     [this](quint32 id, const QString& key) { onAction(id, key); });
    QObject::connect(toasts_.get(), &ToastService::replied, context_.get(),
                     [this](quint32 id, const QString& text) { onReplied(id, text); });
    QObject::connect(toasts_.get(), &ToastService::closed, context_.get(), [this](quint32 id) { shown_.remove(id); });
    // The ids belong to the server that gave them.
    QObject::connect(toasts_.get(), &ToastService::serverReplaced, context_.get(), [this] { shown_.clear(); });
  }
}

DesktopChannelAlerts::~DesktopChannelAlerts() {
  // First of all, so that the signal connections end and waiting coroutines find their guard null
  // before the players go. The players were released from their unique_ptr when created and are
  // owned through these raw pointers.
  context_.reset();
  for (const OneShot& shot : oneShots_) delete shot.player;
  delete ringPlayer_;
}

QString DesktopChannelAlerts::t(const QString& key) const {
  // A missing translator or an empty translation falls back to the key, so a label is never empty
  // unless its key is.
  if (!translator_) return key;
  const QString text = translator_(key);
  return text.isEmpty() ? key : text;
}

QCoro::Task<void> DesktopChannelAlerts::init() {
  QPointer<QObject> guard(context_.get());
  // A failed start, like an absent toast service, is only remembered here; the exception follows
  // once the tray has been configured.
  bool started = false;
  if (toasts_) {
    try {
      QCoro::Task<void> starting = toasts_->start();
      co_await std::move(starting);
      started = true;
    } catch (...) {
    }
    // The object may have been destroyed or disposed during the wait; the guard comes first
    // because disposed_ cannot be read after destruction.
    if (!guard || disposed_) co_return;
  }
  initialized_ = started;
  // A desktop may have a tray but no notification server: the tray still
  // gets its menu now, before the start decides whether to hide the window
  // in it.
  QCoro::Task<void> tray = configureTray();
  co_await std::move(tray);
  // Tests the local rather than initialized_, since the object may be gone after the wait for the
  // tray.
  if (!started) throw std::runtime_error("Local notifications initialization failed");
}

void DesktopChannelAlerts::setCallbacks(Router router, Translator translator, ImageFetcher images) {
  router_ = std::move(router);
  translator_ = std::move(translator);
  fetcher_ = std::move(images);
}

void DesktopChannelAlerts::setWindowRaiser(std::function<void()> raise) { raiseWindow_ = std::move(raise); }

void DesktopChannelAlerts::raiseWindow() {
  if (raiseWindow_) raiseWindow_();
}

QCoro::Task<void> DesktopChannelAlerts::configureTray() {
  EncodableList labels;
  for (const QString& key : trayLabelKeys()) labels.push_back(EncodableValue(t(key)));
  // The copy lives in the coroutine frame, so the call does not depend on the object while it is
  // awaited.
  const MethodChannel channel = channel_;
  QCoro::Task<EncodableValue> configured =
      channel.invokeMethod(QStringLiteral("configureTray"),
                           EncodableMap{{"inCall", false},
                                        {"description", EncodableValue(QString::fromLatin1(kTrayDescription))},
                                        {"labels", std::move(labels)}});
  co_await std::move(configured);
}

// Reads the switches and the clock afresh at each call, so showToast gets a new answer when
// do-not-disturb is turned on while a picture loads.
bool DesktopChannelAlerts::allowed(const NotifyRequest& request, bool messageBound) const {
  NotificationFacts facts;
  facts.type = request.type;
  facts.channel = request.channel;
  facts.guild = request.guild;
  facts.doNotDisturb = doNotDisturb;
  facts.mention = request.mention;
  facts.everyone = request.everyone;
  facts.messageBound = messageBound;
  return notificationPasses(policy, catalogue, mutedChannels, clock_.nowMs(), facts);
}

QCoro::Task<void> DesktopChannelAlerts::notify(NotifyRequest request, OpenAction onOpen, ActionHandler onAction) {
  QCoro::Task<void> run =
      showToast(QPointer<QObject>(context_.get()), this, std::move(request), std::move(onOpen), std::move(onAction));
  co_await std::move(run);
}

// After every wait the account, the decision and (for a call) the ringing are
// asked again: a toast of a signed-out account, of a channel muted meanwhile
// or of a call that stopped ringing never shows.
QCoro::Task<void> DesktopChannelAlerts::showToast(QPointer<QObject> guard, DesktopChannelAlerts* self,
                                                  NotifyRequest request, OpenAction onOpen, ActionHandler onAction) {
  const bool messageBound = messageBoundOf(request);
  if (self->disposed_ || !self->allowed(request, messageBound)) co_return;
  const bool call = request.type == QLatin1String("call");
  const bool hidden = self->streamerMode;
  const QString author = stringAt(field(request.routing, "author"), "display_name");
  const QString sender = author.isEmpty() ? request.title : author;

  // Snapshots to compare after each wait: clearPrivateCache raises the first generation and
  // stopRinging the second. With 3 taken here, a sign-out during a download makes the member 4 and
  // the toast is dropped.
  const int privacy = self->privacyGeneration_;
  const int id = self->nextId_++;
  const int ringGeneration = self->ringGeneration_;
  // The guard is tested before self is read. The image loader gets this check too, so it can ask
  // whether the result is still wanted.
  auto current = [guard, self, privacy] { return guard && self->privacyGeneration_ == privacy; };

  // Pictures of contacts never show in private mode.
  std::optional<QString> picture;
  std::optional<QString> serverPicture;
  const std::shared_ptr<NotificationImages> images = self->images_;
  const DesktopAlerts::ImageFetcher fetch = self->fetcher_;
  if (!hidden) {
    // Without a sender's picture the server's address is drawn under the sender's name.
    const QString address = request.image.isEmpty() ? request.serverImage : request.image;
    QCoro::Task<std::optional<QString>> drawing = images->avatar(address, sender, fetch, current);
    picture = co_await std::move(drawing);
    if (!guard) co_return;
    if (!request.serverImage.isEmpty()) {
      const QString guildName = stringAt(field(request.routing, "guild"), "name");
      QCoro::Task<std::optional<QString>> server = images->avatar(request.serverImage, guildName, fetch, current);
      serverPicture = co_await std::move(server);
      if (!guard) co_return;
    }
  }
  if (!current() || self->disposed_ || !self->allowed(request, messageBound)) co_return;
  if (call && self->ringGeneration_ != ringGeneration) co_return;

  // No wait separates this from the ring check above, so a ring already stopped cannot leave its
  // id here. If the ring stops before the toast is in shown_, withdrawToast finds nothing and the
  // check after show closes it instead.
  if (call) self->ringToastId_ = id;
  // Registered before the toast shows, so each later exit that leaves the object alive without a
  // toast has to erase the entry again. onAction is copied, not moved, because the choice of
  // buttons below still tests it.
  self->callbacks_[id] = ToastCallback{privacy, call, request.owner, std::move(onOpen), onAction};
  while (int(self->callbacks_.size()) > kMaxCallbacks) self->callbacks_.erase(self->callbacks_.begin());

  std::optional<QString> preview;
  if (request.type == QLatin1String("live") && !hidden) {
    QCoro::Task<std::optional<QString>> loading =
        images->livePreview(stringAt(request.routing, "image_url"), fetch, current);
    preview = co_await std::move(loading);
    if (!guard) co_return;
  }
  if (!current() || self->disposed_ || !self->allowed(request, messageBound)) {
    self->callbacks_.erase(id);
    co_return;
  }

  const bool routed = request.routing.is_object();
  // Two forms that activate tells apart: with a routing object the argument carries the routing
  // itself, otherwise it names this toast's local id and its callback.
  auto argument = [&](const QString& action) {
    return routed ? notificationActivation(request.routing, action) : toastActivation(id, action);
  };
  ToastRequest toast;
  toast.title = hidden ? QStringLiteral("Kivora") : request.title;
  toast.body = hidden ? self->t(QStringLiteral("privateNotification")) : request.body;
  // The server shows one picture: the sender's, else the stream's or the
  // server's.
  toast.imagePath = picture.value_or(preview.value_or(serverPicture.value_or(QString())));
  toast.urgent = call;
  // Keeps what this toast offers, so that onAction and onReplied can refuse a key or a reply it
  // never had.
  ShownToast shown;
  shown.toastId = id;
  shown.launch = argument(QStringLiteral("open"));
  // The toast carries only the fixed default key; the real argument stays in shown.launch and is
  // looked up when the toast is pressed.
  toast.actions.push_back({QString::fromLatin1(ToastRequest::kDefaultKey), self->t(QStringLiteral("open"))});
  auto button = [&](const QString& labelKey, const QString& action) {
    const QString key = argument(action);
    toast.actions.push_back({key, self->t(labelKey)});
    shown.buttons.insert(key);
  };
  if (call) {
    button(QStringLiteral("answerCall"), QStringLiteral("answer"));
    button(QStringLiteral("declineCall"), QStringLiteral("decline"));
  } else if (!request.channel.isEmpty() && (onAction || routed) && !hidden) {
    // Routing alone is enough for these buttons, since the router can act without a handler.
    // Private mode leaves them out, and canReply false removes the reply box but keeps "markRead".
    if (request.canReply) {
      toast.replyLabel = self->t(QStringLiteral("reply"));
      toast.replyPlaceholder = self->t(QStringLiteral("message"));
      shown.reply = argument(QStringLiteral("reply"));
    }
    button(QStringLiteral("markRead"), QStringLiteral("read"));
  }

  ToastService* toasts = self->toasts_.get();
  if (!self->initialized_ || !toasts) {
    self->callbacks_.erase(id);
    co_return;
  }
  quint32 daemonId = 0;
  try {
    QCoro::Task<quint32> showing = toasts->show(std::move(toast));
    daemonId = co_await std::move(showing);
  } catch (...) {
    // The entry can be erased only while the object lives. The exception goes on to whoever awaits
    // notify.
    if (guard) self->callbacks_.erase(id);
    throw;
  }
  if (!guard) co_return;
  // The answer came after a sign-out (or the ring stopped): the toast goes
  // at once.
  if (!current() || self->disposed_ || (call && self->ringGeneration_ != ringGeneration)) {
    toasts->close(daemonId);
    self->callbacks_.erase(id);
    co_return;
  }
  // Signals name toasts by the service's id, so a press can be matched only from here on.
  self->shown_.insert(daemonId, shown);

  // The sound follows a toast that really showed, and the policy is asked once more after the
  // wait. Calls are left out because startRinging plays their sound.
  if (!call && self->allowed(request, messageBound)) {
    const QString sound = soundOf(request.type);
    // Forcing skips the policy check inside sound(); deafening, zero volume and a sound switched
    // off still silence it.
    const bool forced = request.type == QLatin1String("reminder") || request.type == QLatin1String("security");
    self->sound(sound, forced);
  }
}

void DesktopChannelAlerts::onAction(quint32 daemonId, const QString& key) {
  const auto it = shown_.constFind(daemonId);
  // Only what this run showed answers, and only with what it offered.
  if (it == shown_.constEnd()) return;
  if (key == QLatin1String(ToastRequest::kDefaultKey)) {
    activate(it->launch, QString(), it->toastId);
  } else if (it->buttons.contains(key)) {
    activate(key, QString(), it->toastId);
  }
}

void DesktopChannelAlerts::onReplied(quint32 daemonId, const QString& text) {
  const auto it = shown_.constFind(daemonId);
  // An empty reply argument means no reply box was offered.
  if (it == shown_.constEnd() || it->reply.isEmpty()) return;
  activate(it->reply, text, it->toastId);
}

bool DesktopChannelAlerts::answers(int toastId) const {
  const auto it = callbacks_.find(toastId);
  // The generation is compared as well as the owner, because the same account signing in again has
  // the same owner name but must not answer for its earlier session.
  if (it == callbacks_.end() || it->second.privacyGeneration != privacyGeneration_) return false;
  if (it->second.owner.isEmpty() || !currentOwner) return true;
  return currentOwner() == it->second.owner;
}

void DesktopChannelAlerts::activate(const QString& argument, const QString& input, int systemToastId) {
  if (disposed_) return;
  Json map = decodeNotificationActivation(argument);
  if (!map.empty() && router_) {
    // The routing names the conversation, not the account: a reply or a
    // call answer pressed after another account (or another session of
    // this one) signed in would act for the wrong person.
    if (!answers(systemToastId)) return;
    // Typed text travels inside the routing under "input"; an empty text adds no such field.
    if (!input.isEmpty()) map["input"] = input.toStdString();
    raiseWindow();
    detach(router_(std::move(map)), "notification routing");
    return;
  }
  // "kivora:12:read" gives id 12 and action "read". "kivora:x:read" has no number, so no id is set
  // and the press ends below. An argument of another shape falls back to the id of the toast that
  // was pressed.
  const QStringList parts = argument.split(QLatin1Char(':'));
  std::optional<int> toastId;
  QString action;
  if (parts.size() == 3 && parts[0] == QLatin1String("kivora")) {
    bool number = false;
    const int parsed = parts[1].toInt(&number);
    if (number) toastId = parsed;
  } else {
    toastId = systemToastId;
  }
  if (parts.size() == 3) action = parts[2];
  if (!toastId || !answers(*toastId)) return;
  // "open" is passed as an empty action, which runCallback takes as a press on the toast itself.
  detach(runCallback(QPointer<QObject>(context_.get()), this, *toastId,
                     action == QLatin1String("open") ? QString() : action, input),
         "notification action");
}

QCoro::Task<void> DesktopChannelAlerts::runCallback(QPointer<QObject> guard, DesktopChannelAlerts* self, int toastId,
                                                    QString action, QString input) {
  const auto it = self->callbacks_.find(toastId);
  if (it == self->callbacks_.end()) co_return;
  // A copy, because the handler or a sign-out during the wait may erase the entry and leave the
  // iterator invalid.
  const ToastCallback callback = it->second;
  if (!self->answers(toastId)) co_return;
  if (action.isEmpty()) {
    self->raiseWindow();
    if (callback.onOpen) callback.onOpen();
    co_return;
  }
  // Answering brings the window forward before the handler runs; declining leaves it where it is.
  if (callback.call && action == QLatin1String("answer")) self->raiseWindow();
  if (callback.onAction) {
    try {
      QCoro::Task<void> acting = callback.onAction(action, input);
      co_await std::move(acting);
    } catch (...) {
      // A failed action leaves the toast's other buttons as they were.
    }
    if (!guard) co_return;
  }
  // Reached for both answer and decline, even when the handler threw, and it also withdraws the
  // call's toast. A plain open returned earlier and leaves the ringing on.
  if (callback.call) self->stopRinging();
}

void DesktopChannelAlerts::withdrawToast(int toastId) {
  // shown_ is keyed by the service's id, so the local id has to be searched for. The loop must end
  // right after the erase, which invalidates the iterator.
  for (auto it = shown_.begin(); it != shown_.end(); ++it) {
    if (it->toastId != toastId) continue;
    if (toasts_) toasts_->close(it.key());
    shown_.erase(it);
    return;
  }
}

void DesktopChannelAlerts::withdrawAll() {
  if (toasts_)
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) toasts_->close(it.key());
  shown_.clear();
}

QCoro::Task<void> DesktopChannelAlerts::clearPrivateCache() {
  // Raised first: a showToast still waiting then sees itself outdated and closes its own toast if
  // one appears, which withdrawAll cannot do for toasts not yet in shown_.
  ++privacyGeneration_;
  stopRinging();
  callbacks_.clear();
  if (initialized_) withdrawAll();
  images_->clear();
  co_return;
}

QCoro::Task<void> DesktopChannelAlerts::badge(int count, QString description, Json channels) {
  EncodableMap arguments{{"count", count},
                         {"description", EncodableValue(std::move(description))},
                         {"read_channels", readChannelIds(channels)}};
  const MethodChannel channel = channel_;
  // The step owns copies of the channel and arguments, so it reads nothing from this object
  // whenever badges_ runs it. sendBadge swallows a failed call.
  std::function<QCoro::Task<void>()> step = [channel, arguments] { return sendBadge(channel, arguments); };
  QCoro::Task<void> queued = badges_.run(std::move(step));
  co_await std::move(queued);
}

void DesktopChannelAlerts::dispose() {
  if (disposed_) return;
  stopRinging();
  silence();
  if (initialized_) {
    // Toasts are closed while the service still runs, hence before its shutdown.
    withdrawAll();
    if (toasts_) toasts_->shutdown();
  }
  // From here on notify, sound, startRinging and activate return at once, and a second dispose
  // does nothing.
  disposed_ = true;
  detach(ignoringFailure(channel_.invokeMethod(QStringLiteral("removeTray"))), "tray removal");
}

}  // namespace kivora
