#pragma once
// The refresh token in the desktop's secret service. One
// entry per profile: "session" normally, "session.qa" in the QA profile, so
// the two never see each other's sign-in.
#include <QString>
#include <memory>

#include "model/async/clock.h"
#include "model/async/serial_chain.h"
#include "platform/token_vault.h"

namespace kivora {

// One request to the secret service and how it ended.
class Keyring {
 public:
  enum class Result { Done, NotFound, Failed };
  struct Outcome {
    Result result = Result::Failed;
    // The secret read; empty for the other requests.
    QString text;
    // The service's own error code, for the log; never its message.
    int code = 0;
  };
  virtual ~Keyring() = default;
  virtual QCoro::Task<Outcome> read(QString service, QString key) = 0;
  virtual QCoro::Task<Outcome> write(QString service, QString key, QString secret) = 0;
  virtual QCoro::Task<Outcome> erase(QString service, QString key) = 0;
  // The desktop's secret service over the session bus; KDE's wallet (and a
  // bus without the service) through QtKeychain.
  static std::unique_ptr<Keyring> system();
};

// The vault's requests run one after the other in the order they were made,
// so an erase at sign-out can never be overtaken by a write still on its way
// (the keyring answers in any order it likes). A request that outlives its
// time limit frees the queue but may still land later, over a newer one; the
// vault then asks the keyring again for what was asked last, so a sign-in's
// token that arrives late never outlives the sign-out's erase.
class KeyringTokenVault final : public TokenVault {
 public:
  static constexpr const char* kService = "Kivora";
  // A keyring that never answers must not hold start-up or sign-in forever.
  static constexpr qint64 kTimeLimitMs = 10'000;

  // entry: empty picks the profile's entry name.
  explicit KeyringTokenVault(QString entry = QString(), Clock& clock = Clock::system());
  KeyringTokenVault(std::unique_ptr<Keyring> keyring, QString entry, Clock& clock);
  ~KeyringTokenVault() override;

  static QString defaultEntry();
  const QString& entry() const { return entry_; }

  QCoro::Task<std::optional<QString>> read() override;
  QCoro::Task<void> write(std::optional<QString> token) override;

 private:
  // What has been asked of the keyring and what it has carried out, by the
  // number of the write() call; shared with requests that may land after the
  // vault is gone.
  struct Tickets {
    KeyringTokenVault* vault = nullptr;
    quint64 requested = 0;
    std::optional<QString> wanted;
    // The newest request whose change reached the keyring.
    quint64 landed = 0;
  };
  // One keyring request that may land after its caller gave up.
  struct Landing {
    bool abandoned = false;
  };

  QCoro::Task<std::optional<QString>> readNow();
  QCoro::Task<void> writeNow(std::optional<QString> token, quint64 ticket);
  static QCoro::Task<Keyring::Outcome> watch(QCoro::Task<Keyring::Outcome> run, std::shared_ptr<Tickets> tickets,
                                             std::shared_ptr<Landing> landing, quint64 ticket, bool erasing);
  // A request changed the keyring: when it is older than one that already
  // did, the newest wish goes out again.
  static void landed(const std::shared_ptr<Tickets>& tickets, quint64 ticket);
  void queueWrite(std::optional<QString> token, quint64 ticket);

  std::unique_ptr<Keyring> keyring_;
  QString entry_;
  Clock& clock_;
  std::shared_ptr<Tickets> tickets_;
  SerialChain calls_;
};

}  // namespace kivora
