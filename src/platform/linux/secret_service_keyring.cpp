/*
 * Stores, reads and erases text secrets in the desktop's Secret Service over D-Bus, with a second
 * keyring for when that service is absent. Each public call starts run(), which sends the request
 * to readItem, writeItem or eraseItems and turns to the fallback only if the failure they recorded
 * means that no service is there. These coroutines share the steps for searching, unlocking,
 * prompting and opening a session. Secrets cross the bus encrypted with a key agreed for each
 * session, and sessions are closed once the secret has been passed.
 */
#include "platform/linux/secret_service_keyring.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorosignal.h>

#include "platform/linux/secret_service_prompt.h"
#include "platform/linux/secret_transfer_cipher.h"

namespace kivora {

// The file's helpers have a namespace of their own: a unity batch shares one
// anonymous namespace between its files.
namespace secret_bus {

// The Secret Service API's Secret struct (oayays).
struct SecretValue {
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

}  // namespace secret_bus

}  // namespace kivora

// Must stand outside the namespaces and ahead of the first use of the type as a metatype, in
// registerTypes().
Q_DECLARE_METATYPE(kivora::secret_bus::SecretValue)

namespace kivora {

namespace secret_bus {

QDBusArgument& operator<<(QDBusArgument& out, const SecretValue& secret) {
  out.beginStructure();
  // The order of the fields is the wire format and must match the reading operator below and the
  // signature oayays.
  out << secret.session << secret.parameters << secret.value << secret.contentType;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SecretValue& secret) {
  in.beginStructure();
  in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  in.endStructure();
  return in;
}

using Attributes = QMap<QString, QString>;

const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
// D-Bus has no empty object path, so the service answers "/" where there is no prompt or no
// object.
const QString kNoPath = QStringLiteral("/");
// Limits each call made through send(). A timeout comes back as an error reply, which
// serviceAbsent() does not count as absence. Waiting for a person at a prompt is not limited by
// it.
constexpr int kCallLimitMs = 10'000;

void registerTypes() {
  // The static makes the registration run once, however many keyrings are made.
  static const bool registered = [] {
    qDBusRegisterMetaType<SecretValue>();
    qDBusRegisterMetaType<Attributes>();
    return true;
  }();
  Q_UNUSED(registered);
}

// The attributes the keychain library stores and looks items up by.
Attributes lookupAttributes(const QString& service, const QString& key) {
  return {{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
}

QDBusMessage methodCall(const QString& path, const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(SecretServiceKeyring::kService), path, interface, method);
}

// Takes its arguments by value, as the other coroutines here do with theirs: they live in the
// coroutine's frame, while a reference could dangle after the first suspension.
QCoro::Task<QDBusMessage> send(QDBusConnection bus, QDBusMessage call) {
  QDBusPendingCall pending = bus.asyncCall(call, kCallLimitMs);
  QDBusMessage reply = co_await pending;
  co_return reply;
}

// Checking the count here is what lets callers use arguments().at() without a range check of their
// own.
bool answered(const QDBusMessage& reply, int count) {
  return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() >= count;
}

// A failure outcome with the bus's error kind as its code (never a message).
Keyring::Outcome failed(const QDBusMessage& reply) {
  Keyring::Outcome outcome;
  outcome.result = Keyring::Result::Failed;
  // -1 stands for a failure without a bus error, such as a reply with too few arguments or a
  // failure message that was never filled in.
  outcome.code = reply.type() == QDBusMessage::ErrorMessage ? int(QDBusError(reply).type()) : -1;
  return outcome;
}

Keyring::Outcome outcomeOf(Keyring::Result result) {
  Keyring::Outcome outcome;
  outcome.result = result;
  return outcome;
}

// Only these errors send run() to the fallback. A service that is there but refuses, or is too
// slow, keeps its failure, so entries do not end up spread over two stores.
bool serviceAbsent(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ErrorMessage) return false;
  const QDBusError::ErrorType type = QDBusError(reply).type();
  return type == QDBusError::ServiceUnknown || type == QDBusError::NoServer || type == QDBusError::Disconnected;
}

QList<QDBusObjectPath> pathsOf(const QVariant& value) { return qdbus_cast<QList<QDBusObjectPath>>(value); }

// Shows a prompt and waits for the person's answer; empty when it was
// dismissed or could not be shown.
QCoro::Task<std::optional<QVariant>> runPrompt(QDBusConnection bus, QString path) {
  // No prompt is needed, which counts as success: the result holds an empty QVariant, unlike the
  // nullopt of a dismissed prompt.
  if (path.isEmpty() || path == kNoPath) co_return QVariant();
  // The listener exists before Prompt is called, so a completion that overtakes the call's reply
  // is not missed.
  auto prompt = std::make_unique<SecretServicePrompt>(bus, path);
  if (!prompt->listening()) co_return std::nullopt;
  QDBusMessage call = methodCall(path, kPromptInterface, QStringLiteral("Prompt"));
  call << QString();
  QCoro::Task<QDBusMessage> sent = send(bus, call);
  const QDBusMessage reply = co_await std::move(sent);
  if (reply.type() != QDBusMessage::ReplyMessage) co_return std::nullopt;
  // The prompt may have completed while the reply was awaited; waiting for its signal then would
  // never end.
  if (!prompt->finished()) {
    auto done = qCoro(prompt.get(), &SecretServicePrompt::completed);
    co_await std::move(done);
  }
  if (prompt->dismissed()) co_return std::nullopt;
  co_return prompt->result();
}

// Unlocks what is locked among the paths; false when a prompt was dismissed
// or the service refused.
QCoro::Task<bool> unlock(QDBusConnection bus, QList<QDBusObjectPath> paths) {
  if (paths.isEmpty()) co_return true;
  QDBusMessage call = methodCall(kRoot, kServiceInterface, QStringLiteral("Unlock"));
  call << QVariant::fromValue(paths);
  QCoro::Task<QDBusMessage> sent = send(bus, call);
  const QDBusMessage reply = co_await std::move(sent);
  if (!answered(reply, 2)) co_return false;
  const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
  // Without a prompt the service must have unlocked everything at once: two paths asked for and
  // one returned gives false.
  if (prompt == kNoPath) co_return pathsOf(reply.arguments().at(0)).size() == paths.size();
  QCoro::Task<std::optional<QVariant>> prompting = runPrompt(bus, prompt);
  const std::optional<QVariant> result = co_await std::move(prompting);
  // After a prompt only dismissal is checked; the paths in its result are not compared with those
  // asked for.
  co_return result.has_value();
}

struct Session {
  QString path;
  SecretTransferCipher cipher;
};

// Agrees on a transfer key with the service. The failure message is filled in only when the
// OpenSession call itself fails; a cipher that cannot start or agree leaves it as it was, so the
// caller reports -1 and run() does not turn to the fallback.
QCoro::Task<std::optional<Session>> openSession(QDBusConnection bus, std::shared_ptr<QDBusMessage> failure) {
  std::optional<SecretTransferCipher> cipher = SecretTransferCipher::start();
  if (!cipher) co_return std::nullopt;
  QDBusMessage call = methodCall(kRoot, kServiceInterface, QStringLiteral("OpenSession"));
  call << QString::fromLatin1(SecretTransferCipher::kAlgorithm)
       << QVariant::fromValue(QDBusVariant(cipher->publicKey()));
  QCoro::Task<QDBusMessage> sent = send(bus, call);
  const QDBusMessage reply = co_await std::move(sent);
  if (!answered(reply, 2)) {
    *failure = reply;
    co_return std::nullopt;
  }
  Session session{reply.arguments().at(1).value<QDBusObjectPath>().path(), std::move(*cipher)};
  // A service that offers only the plain transfer answers without a value:
  // the secret is not sent in the clear then.
  if (!session.cipher.agree(reply.arguments().at(0).value<QDBusVariant>().variant().toByteArray())) {
    // The service has already opened a session by now, so it is closed even though it is not used.
    bus.asyncCall(methodCall(session.path, kSessionInterface, QStringLiteral("Close")));
    co_return std::nullopt;
  }
  co_return session;
}

void closeSession(QDBusConnection& bus, const Session& session) {
  // The reply is not awaited: the outcome of the request does not depend on it.
  bus.asyncCall(methodCall(session.path, kSessionInterface, QStringLiteral("Close")));
}

struct Found {
  QList<QDBusObjectPath> unlocked;
  QList<QDBusObjectPath> locked;
};

// Finds the items that carry the given attributes, sorted by the service into unlocked and locked
// ones. No match is a success with two empty lists; nullopt means that the call failed.
QCoro::Task<std::optional<Found>> search(QDBusConnection bus, Attributes attributes,
                                         std::shared_ptr<QDBusMessage> failure) {
  QDBusMessage call = methodCall(kRoot, kServiceInterface, QStringLiteral("SearchItems"));
  call << QVariant::fromValue(attributes);
  QCoro::Task<QDBusMessage> sent = send(bus, call);
  const QDBusMessage reply = co_await std::move(sent);
  if (!answered(reply, 2)) {
    *failure = reply;
    co_return std::nullopt;
  }
  co_return Found{pathsOf(reply.arguments().at(0)), pathsOf(reply.arguments().at(1))};
}

QCoro::Task<Keyring::Outcome> readItem(QDBusConnection bus, QString service, QString key,
                                       std::shared_ptr<QDBusMessage> failure) {
  QCoro::Task<std::optional<Found>> searching = search(bus, lookupAttributes(service, key), failure);
  std::optional<Found> found = co_await std::move(searching);
  if (!found) co_return failed(*failure);
  QList<QDBusObjectPath> items = found->unlocked;
  // Locked items are touched only when no unlocked one matches, which spares the person a needless
  // prompt.
  if (items.isEmpty() && !found->locked.isEmpty()) {
    QCoro::Task<bool> unlocking = unlock(bus, found->locked);
    const bool unlocked = co_await std::move(unlocking);
    if (!unlocked) co_return outcomeOf(Keyring::Result::Failed);
    // Unlocking does not change an item's path, so the paths found by the search can be used as
    // they are.
    items = found->locked;
  }
  if (items.isEmpty()) co_return outcomeOf(Keyring::Result::NotFound);
  // Opened only once there is an item to read, so a missing entry or a dismissed prompt costs no
  // session.
  QCoro::Task<std::optional<Session>> opening = openSession(bus, failure);
  std::optional<Session> session = co_await std::move(opening);
  if (!session) co_return failed(*failure);
  QDBusMessage call = methodCall(items.first().path(), kItemInterface, QStringLiteral("GetSecret"));
  call << QVariant::fromValue(QDBusObjectPath(session->path));
  QCoro::Task<QDBusMessage> sent = send(bus, call);
  const QDBusMessage reply = co_await std::move(sent);
  // Closed before the reply is examined, so that success and failure both leave no session open.
  closeSession(bus, *session);
  // Built from this reply and not stored in the shared failure, so run() returns it without trying
  // the fallback.
  if (!answered(reply, 1)) co_return failed(reply);
  const SecretValue secret = qdbus_cast<SecretValue>(reply.arguments().first());
  std::optional<QByteArray> plain = session->cipher.open(secret.parameters, secret.value);
  if (!plain) co_return outcomeOf(Keyring::Result::Failed);
  Keyring::Outcome outcome = outcomeOf(Keyring::Result::Done);
  outcome.text = QString::fromUtf8(*plain);
  // The decrypted bytes are overwritten once the text has been made from them.
  plain->fill('\0');
  co_return outcome;
}

// The default collection, made (behind the service's prompt) when the
// desktop has none yet, as the keychain library did.
QCoro::Task<QString> defaultCollection(QDBusConnection bus, std::shared_ptr<QDBusMessage> failure) {
  QDBusMessage alias = methodCall(kRoot, kServiceInterface, QStringLiteral("ReadAlias"));
  alias << QStringLiteral("default");
  QCoro::Task<QDBusMessage> asking = send(bus, alias);
  const QDBusMessage reply = co_await std::move(asking);
  if (!answered(reply, 1)) {
    *failure = reply;
    co_return QString();
  }
  const QString path = reply.arguments().first().value<QDBusObjectPath>().path();
  // "/" means that the alias "default" points to no collection yet.
  if (path != kNoPath) co_return path;
  QDBusMessage create = methodCall(kRoot, kServiceInterface, QStringLiteral("CreateCollection"));
  create << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"), QStringLiteral("Default keyring")}}
         << QStringLiteral("default");
  QCoro::Task<QDBusMessage> creating = send(bus, create);
  const QDBusMessage made = co_await std::move(creating);
  if (!answered(made, 2)) {
    *failure = made;
    co_return QString();
  }
  const QString collection = made.arguments().at(0).value<QDBusObjectPath>().path();
  // The service returns the collection at once if it needs no prompt; otherwise this is "/" and
  // the prompt's result carries the path.
  if (collection != kNoPath) co_return collection;
  QCoro::Task<std::optional<QVariant>> prompting =
      runPrompt(bus, made.arguments().at(1).value<QDBusObjectPath>().path());
  const std::optional<QVariant> prompted = co_await std::move(prompting);
  if (!prompted) co_return QString();
  co_return prompted->value<QDBusObjectPath>().path();
}

QCoro::Task<Keyring::Outcome> writeItem(QDBusConnection bus, QString service, QString key, QString text,
                                        std::shared_ptr<QDBusMessage> failure) {
  QCoro::Task<QString> finding = defaultCollection(bus, failure);
  const QString collection = co_await std::move(finding);
  if (collection.isEmpty() || collection == kNoPath) co_return failed(*failure);
  // A collection that is already unlocked comes back in the first list of the reply, so this asks
  // the person nothing.
  QCoro::Task<bool> unlocking = unlock(bus, {QDBusObjectPath(collection)});
  const bool unlocked = co_await std::move(unlocking);
  if (!unlocked) co_return outcomeOf(Keyring::Result::Failed);
  QCoro::Task<std::optional<Session>> opening = openSession(bus, failure);
  std::optional<Session> session = co_await std::move(opening);
  if (!session) co_return failed(*failure);
  QByteArray plain = text.toUtf8();
  std::optional<SecretTransferCipher::Sealed> sealed = session->cipher.seal(plain);
  // Overwritten before the result is checked, so the plain bytes are cleared whether or not
  // sealing worked.
  plain.fill('\0');
  if (!sealed) {
    closeSession(bus, *session);
    co_return outcomeOf(Keyring::Result::Failed);
  }
  // The service matches items that have at least the attributes searched for, so the two added
  // here do not keep lookupAttributes() from finding the item.
  Attributes attributes = lookupAttributes(service, key);
  attributes.insert(QStringLiteral("type"), QStringLiteral("plaintext"));
  attributes.insert(QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"));
  const QVariantMap properties{
      {QStringLiteral("org.freedesktop.Secret.Item.Label"), service},
      {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)},
  };
  // The session path tells the service which agreed key opens the value; the initialization vector
  // travels in the parameters field.
  const SecretValue secret{QDBusObjectPath(session->path), sealed->iv, sealed->value, QStringLiteral("text/plain")};
  QDBusMessage call =
      methodCall(collection, QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"));
  // Replacing keeps one item per entry: the service matches the attributes.
  call << properties << QVariant::fromValue(secret) << true;
  QCoro::Task<QDBusMessage> sent = send(bus, call);
  const QDBusMessage reply = co_await std::move(sent);
  closeSession(bus, *session);
  if (!answered(reply, 2)) co_return failed(reply);
  const QString prompt = reply.arguments().at(1).value<QDBusObjectPath>().path();
  // With a prompt pending the item is not stored yet, so dismissing it makes the write fail.
  if (prompt != kNoPath) {
    QCoro::Task<std::optional<QVariant>> prompting = runPrompt(bus, prompt);
    const std::optional<QVariant> prompted = co_await std::move(prompting);
    if (!prompted) co_return outcomeOf(Keyring::Result::Failed);
  }
  co_return outcomeOf(Keyring::Result::Done);
}

// Deletes each item that matches, not just the first one as reading does, so no duplicate is left
// to be found later.
QCoro::Task<Keyring::Outcome> eraseItems(QDBusConnection bus, QString service, QString key,
                                         std::shared_ptr<QDBusMessage> failure) {
  QCoro::Task<std::optional<Found>> searching = search(bus, lookupAttributes(service, key), failure);
  std::optional<Found> found = co_await std::move(searching);
  if (!found) co_return failed(*failure);
  // With nothing locked the list is empty and unlock() returns true without a call.
  QCoro::Task<bool> unlocking = unlock(bus, found->locked);
  const bool unlocked = co_await std::move(unlocking);
  if (!unlocked) co_return outcomeOf(Keyring::Result::Failed);
  const QList<QDBusObjectPath> items = found->unlocked + found->locked;
  if (items.isEmpty()) co_return outcomeOf(Keyring::Result::NotFound);
  for (const QDBusObjectPath& item : items) {
    QCoro::Task<QDBusMessage> sent = send(bus, methodCall(item.path(), kItemInterface, QStringLiteral("Delete")));
    const QDBusMessage reply = co_await std::move(sent);
    // The first failure ends the loop; items deleted before it stay deleted.
    if (!answered(reply, 1)) co_return failed(reply);
    const QString prompt = reply.arguments().first().value<QDBusObjectPath>().path();
    if (prompt != kNoPath) {
      QCoro::Task<std::optional<QVariant>> prompting = runPrompt(bus, prompt);
      const std::optional<QVariant> prompted = co_await std::move(prompting);
      if (!prompted) co_return outcomeOf(Keyring::Result::Failed);
    }
  }
  co_return outcomeOf(Keyring::Result::Done);
}

enum class Request { Read, Write, Erase };

// Not a coroutine itself: it hands on the task of the chosen one, which gets its own copy of the
// bus, so the reference to the shared state is needed only during this call.
QCoro::Task<Keyring::Outcome> direct(const SecretServiceKeyring::Shared& shared, Request request, QString service,
                                     QString key, QString secret, std::shared_ptr<QDBusMessage> failure) {
  if (request == Request::Read) return readItem(shared.bus, std::move(service), std::move(key), std::move(failure));
  if (request == Request::Write)
    return writeItem(shared.bus, std::move(service), std::move(key), std::move(secret), std::move(failure));
  return eraseItems(shared.bus, std::move(service), std::move(key), std::move(failure));
}

// The same choice for another keyring. Its reference stays good while the task runs because run()
// holds the shared state that owns the keyring.
QCoro::Task<Keyring::Outcome> through(Keyring& keyring, Request request, QString service, QString key, QString secret) {
  if (request == Request::Read) return keyring.read(std::move(service), std::move(key));
  if (request == Request::Write) return keyring.write(std::move(service), std::move(key), std::move(secret));
  return keyring.erase(std::move(service), std::move(key));
}

// Holds the shared state by value, so a request under way can finish even after the
// SecretServiceKeyring is destroyed.
QCoro::Task<Keyring::Outcome> run(std::shared_ptr<SecretServiceKeyring::Shared> shared, Request request,
                                  QString service, QString key, QString secret) {
  if (!shared->serviceMissing) {
    auto failure = std::make_shared<QDBusMessage>();
    // The strings are copied and not moved, since the fallback may need them again below.
    QCoro::Task<Keyring::Outcome> asked = direct(*shared, request, service, key, secret, failure);
    Keyring::Outcome outcome = co_await std::move(asked);
    // The recorded message decides, not the outcome: NotFound or a refusal by a present service is
    // returned as it is.
    if (!serviceAbsent(*failure)) co_return outcome;
    // Remembered for the later requests, which then go straight to the fallback without asking the
    // bus.
    shared->serviceMissing = true;
  }
  // Made at the first need and kept. A factory that returns null is asked again at the next
  // request, and this one fails.
  if (!shared->fallback && shared->makeFallback) shared->fallback = shared->makeFallback();
  if (!shared->fallback) co_return outcomeOf(Keyring::Result::Failed);
  QCoro::Task<Keyring::Outcome> asked = through(*shared->fallback, request, service, key, secret);
  Keyring::Outcome outcome = co_await std::move(asked);
  co_return outcome;
}

}  // namespace secret_bus

SecretServiceKeyring::SecretServiceKeyring(QDBusConnection bus, std::function<std::unique_ptr<Keyring>()> fallback)
    : shared_(std::make_shared<Shared>(Shared{std::move(bus), std::move(fallback), nullptr, false})) {
  secret_bus::registerTypes();
  // Without a bus connection no call can succeed, so the first request already goes to the
  // fallback.
  if (!shared_->bus.isConnected()) shared_->serviceMissing = true;
}

SecretServiceKeyring::~SecretServiceKeyring() = default;

QCoro::Task<Keyring::Outcome> SecretServiceKeyring::read(QString service, QString key) {
  return secret_bus::run(shared_, secret_bus::Request::Read, std::move(service), std::move(key), QString());
}

QCoro::Task<Keyring::Outcome> SecretServiceKeyring::write(QString service, QString key, QString secret) {
  return secret_bus::run(shared_, secret_bus::Request::Write, std::move(service), std::move(key), std::move(secret));
}

QCoro::Task<Keyring::Outcome> SecretServiceKeyring::erase(QString service, QString key) {
  return secret_bus::run(shared_, secret_bus::Request::Erase, std::move(service), std::move(key), QString());
}

}  // namespace kivora
