#include "platform/linux/keyring_token_vault.h"

#include <QDebug>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "model/build_settings.h"

namespace kivora {

namespace {

struct JobOutcome {
  QKeychain::Error error = QKeychain::OtherError;
  QString text;
};

// Runs one keychain job to its end. The job deletes itself after finished();
// the outcome is copied out before that.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, bool wantsText) {
  QPointer<QKeychain::Job> guard(job);
  JobOutcome outcome;
  QObject::connect(job, &QKeychain::Job::finished, job, [&outcome, wantsText](QKeychain::Job* done) {
    outcome.error = done->error();
    if (wantsText && outcome.error == QKeychain::NoError)
      if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome.text = reader->textData();
  });
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  co_return outcome;
}

}  // namespace

KeyringTokenVault::KeyringTokenVault(QString entry, Clock& clock)
    : entry_(entry.isEmpty() ? defaultEntry() : std::move(entry)), clock_(clock) {}

QString KeyringTokenVault::defaultEntry() {
  return qaRuntime() ? QStringLiteral("session.qa") : QStringLiteral("session");
}

QCoro::Task<std::optional<QString>> KeyringTokenVault::read() {
  auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
  job->setInsecureFallback(false);
  job->setKey(entry_);
  try {
    QCoro::Task<JobOutcome> run = runJob(job, true);
    const JobOutcome outcome = co_await clock_.timeout(std::move(run), kTimeLimitMs);
    if (outcome.error == QKeychain::NoError && !outcome.text.isEmpty()) co_return outcome.text;
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
      qDebug().noquote() << "Kivora vault: keyring unreadable, error" << int(outcome.error);
  } catch (const TimeoutError&) {
    qDebug().noquote() << "Kivora vault: keyring did not answer";
  }
  co_return std::nullopt;
}

QCoro::Task<void> KeyringTokenVault::write(std::optional<QString> token) {
  QKeychain::Job* job = nullptr;
  if (token && !token->isEmpty()) {
    auto* writer = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    writer->setTextData(*token);
    job = writer;
  } else {
    job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
  }
  job->setInsecureFallback(false);
  job->setKey(entry_);
  const bool erasing = !token || token->isEmpty();
  QCoro::Task<JobOutcome> run = runJob(job, false);
  JobOutcome outcome;
  try {
    outcome = co_await clock_.timeout(std::move(run), kTimeLimitMs);
  } catch (const TimeoutError&) {
    throw VaultError("Keyring did not answer");
  }
  if (outcome.error == QKeychain::NoError) co_return;
  // Erasing what is not there is done.
  if (erasing && outcome.error == QKeychain::EntryNotFound) co_return;
  // The message names the failure kind only: the keyring's own text may
  // echo what was being stored.
  throw VaultError("Keyring refused the token (error " + std::to_string(int(outcome.error)) + ")");
}

}  // namespace kivora
