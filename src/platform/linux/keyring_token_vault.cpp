/*
 * Keeps one session token in the desktop's keyring, with a time limit on each request. Reads and
 * writes go through calls_ to readNow() and writeNow(). A request that ran out of time may still
 * change the keyring later, so each write carries a ticket number, and watch() reports to landed()
 * when a change really happened. If an older write lands after a newer one, the latest wanted
 * token is written again. The tickets are shared with running requests because those can outlive
 * the vault.
 */
#include "platform/linux/keyring_token_vault.h"

#include <QDebug>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "model/async/detach.h"
#include "model/build_settings.h"
#include "platform/linux/secret_service_keyring.h"

namespace kivora {

namespace {

// Keeps the library's error number for messages, and separates a missing entry from a failure,
// because callers treat the two differently.
Keyring::Outcome outcomeOf(QKeychain::Job* done, bool wantsText) {
  Keyring::Outcome outcome;
  outcome.code = int(done->error());
  switch (done->error()) {
    case QKeychain::NoError:
      outcome.result = Keyring::Result::Done;
      if (wantsText)
        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome.text = reader->textData();
      break;
    case QKeychain::EntryNotFound:
      outcome.result = Keyring::Result::NotFound;
      break;
    default:
      outcome.result = Keyring::Result::Failed;
      break;
  }
  return outcome;
}

// Runs one keychain job to its end. The job deletes itself after finished();
// the outcome is copied out before that.
QCoro::Task<Keyring::Outcome> runJob(QKeychain::Job* job, bool wantsText) {
  QPointer<QKeychain::Job> guard(job);
  Keyring::Outcome outcome;
  // Connected before the wait below: slots of a signal run in connection order, so the outcome is
  // filled in before the coroutine resumes.
  QObject::connect(job, &QKeychain::Job::finished, job,
                   [&outcome, wantsText](QKeychain::Job* done) { outcome = outcomeOf(done, wantsText); });
  // Without this ban the library could store the secret unencrypted when no keyring is available.
  job->setInsecureFallback(false);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  co_return outcome;
}

// Wraps the keychain library's jobs; only the read job asks runJob() to copy text out.
class SystemKeyring final : public Keyring {
 public:
  QCoro::Task<Outcome> read(QString service, QString key) override {
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    return runJob(job, true);
  }
  QCoro::Task<Outcome> write(QString service, QString key, QString secret) override {
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(secret);
    return runJob(job, false);
  }
  QCoro::Task<Outcome> erase(QString service, QString key) override {
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(key);
    return runJob(job, false);
  }
};

// KDE keeps its secrets in its own wallet, which the keychain library prefers
// there; a desktop whose bus has no secret service falls back to it too.
bool walletDesktop() {
  // The variable is a colon-separated list, so "Custom:kde" matches by its second part, whatever
  // the case.
  const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
  return desktop.split(QLatin1Char(':')).contains(QStringLiteral("KDE"), Qt::CaseInsensitive) ||
         qEnvironmentVariableIsSet("KDE_FULL_SESSION");
}

}  // namespace

std::unique_ptr<Keyring> Keyring::system() {
  // Passed below as a factory, so no SystemKeyring is built yet when the secret service keyring is
  // made.
  auto keychain = [] { return std::unique_ptr<Keyring>(std::make_unique<SystemKeyring>()); };
  if (walletDesktop()) return keychain();
  return std::make_unique<SecretServiceKeyring>(QDBusConnection::sessionBus(), keychain);
}

KeyringTokenVault::KeyringTokenVault(QString entry, Clock& clock)
    : KeyringTokenVault(Keyring::system(), std::move(entry), clock) {}

KeyringTokenVault::KeyringTokenVault(std::unique_ptr<Keyring> keyring, QString entry, Clock& clock)
    : keyring_(std::move(keyring)),
      entry_(entry.isEmpty() ? defaultEntry() : std::move(entry)),
      clock_(clock),
      tickets_(std::make_shared<Tickets>()) {
  // The way back from a late request to the vault, which landed() needs to queue a repair.
  tickets_->vault = this;
}

// Requests still running keep the tickets alive; the null tells them that no repair can be queued
// any more.
KeyringTokenVault::~KeyringTokenVault() { tickets_->vault = nullptr; }

// The separate entry keeps a QA run from reading or replacing the normal session's token.
QString KeyringTokenVault::defaultEntry() {
  return qaRuntime() ? QStringLiteral("session.qa") : QStringLiteral("session");
}

QCoro::Task<std::optional<QString>> KeyringTokenVault::read() {
  // Wrapped in a function so that the keyring request is made when calls_ invokes the step, not
  // here.
  std::function<QCoro::Task<std::optional<QString>>()> step = [this] { return readNow(); };
  return calls_.run(std::move(step));
}

QCoro::Task<void> KeyringTokenVault::write(std::optional<QString> token) {
  // The number is taken when the caller asks, not when the step runs, so tickets follow the order
  // of the wishes. An empty optional asks for the token to be erased.
  const quint64 ticket = ++tickets_->requested;
  tickets_->wanted = token;
  std::function<QCoro::Task<void>()> step = [this, token = std::move(token), ticket] {
    return writeNow(token, ticket);
  };
  return calls_.run(std::move(step));
}

// Repeats the newest wish under its existing ticket; nobody awaits the result, so it is detached.
void KeyringTokenVault::queueWrite(std::optional<QString> token, quint64 ticket) {
  std::function<QCoro::Task<void>()> step = [this, token = std::move(token), ticket] {
    return writeNow(token, ticket);
  };
  detach(calls_.run(std::move(step)), "keyring repair");
}

void KeyringTokenVault::landed(const std::shared_ptr<Tickets>& tickets, quint64 ticket) {
  // Example: write 1 times out, write 2 lands and sets landed to 2, then write 1 lands after all.
  // As 1 < 2, the token of write 2 is queued again with ticket 2; when that lands, 2 >= 2 holds
  // and the repair ends.
  if (ticket >= tickets->landed) {
    tickets->landed = ticket;
    return;
  }
  // A request the vault had given up on changed the keyring after a newer
  // one did: the keyring now holds a wish the program no longer has.
  if (tickets->vault) tickets->vault->queueWrite(tickets->wanted, tickets->requested);
}

// Uses only its arguments and no member of the vault, since it may finish after the vault is gone.
QCoro::Task<Keyring::Outcome> KeyringTokenVault::watch(QCoro::Task<Keyring::Outcome> run,
                                                       std::shared_ptr<Tickets> tickets,
                                                       std::shared_ptr<Landing> landing, quint64 ticket, bool erasing) {
  Keyring::Outcome outcome;
  try {
    outcome = co_await std::move(run);
  } catch (...) {
    // An exception counts as no change, so it neither moves the landed ticket nor starts a repair.
    outcome.result = Keyring::Result::Failed;
  }
  // An erase that found nothing still leaves the keyring without the token.
  const bool changed =
      outcome.result == Keyring::Result::Done || (erasing && outcome.result == Keyring::Result::NotFound);
  if (changed) landed(tickets, ticket);
  if (landing->abandoned && changed)
    qDebug().noquote() << "Kivora vault: a keyring request landed after its time limit";
  co_return outcome;
}

QCoro::Task<std::optional<QString>> KeyringTokenVault::readNow() {
  try {
    QCoro::Task<Keyring::Outcome> run = keyring_->read(QString::fromLatin1(kService), entry_);
    const Keyring::Outcome outcome = co_await clock_.timeout(std::move(run), kTimeLimitMs);
    if (outcome.result == Keyring::Result::Done && !outcome.text.isEmpty()) co_return outcome.text;
    if (outcome.result == Keyring::Result::Failed)
      qDebug().noquote() << "Kivora vault: keyring unreadable, error" << outcome.code;
  } catch (const TimeoutError&) {
    qDebug().noquote() << "Kivora vault: keyring did not answer";
  }
  // A missing entry, an empty text, a failure and a timeout all end here, so the caller sees each
  // of them as no token.
  co_return std::nullopt;
}

QCoro::Task<void> KeyringTokenVault::writeNow(std::optional<QString> token, quint64 ticket) {
  // An empty token is erased rather than stored, which matches readNow() treating empty text as
  // none.
  const bool erasing = !token || token->isEmpty();
  const QString service = QString::fromLatin1(kService);
  QCoro::Task<Keyring::Outcome> request =
      erasing ? keyring_->erase(service, entry_) : keyring_->write(service, entry_, *token);
  // Shared with watch(), which may still be running after this coroutine has thrown.
  auto landing = std::make_shared<Landing>();
  // The watcher goes inside the time limit, so it still sees how the request ends once the wait is
  // given up.
  QCoro::Task<Keyring::Outcome> run = watch(std::move(request), tickets_, landing, ticket, erasing);
  Keyring::Outcome outcome;
  try {
    outcome = co_await clock_.timeout(std::move(run), kTimeLimitMs);
  } catch (const TimeoutError&) {
    // Affects only what watch() logs; the repair depends on the tickets alone.
    landing->abandoned = true;
    throw VaultError("Keyring did not answer");
  }
  if (outcome.result == Keyring::Result::Done) co_return;
  // Erasing what is not there is done.
  if (erasing && outcome.result == Keyring::Result::NotFound) co_return;
  // The message names the failure kind only: the keyring's own text may
  // echo what was being stored.
  throw VaultError("Keyring refused the token (error " + std::to_string(outcome.code) + ")");
}

}  // namespace kivora
