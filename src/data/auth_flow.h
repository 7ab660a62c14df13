#pragma once
// Submits the sign-in forms to "/auth/" and keeps registration safe against
// lost answers: when a registration or e-mail verification ends without a
// certain outcome, it signs in with the credentials just used instead of
// failing (or registering twice).
//
// The remembered password lives only in this object's memory, only from a
// registration attempt until a session, a recovery, a registration with other
// credentials or any other submission; it is never logged or written.
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include "model/json.h"

namespace kivora {

class AuthFlow {
 public:
  // Sends POST "/auth/" + mode with the body; gives the answer read as a map.
  using Post = std::function<QCoro::Task<Json>(QString mode, Json body)>;

  explicit AuthFlow(Post post);
  AuthFlow(const AuthFlow&) = delete;
  AuthFlow& operator=(const AuthFlow&) = delete;
  ~AuthFlow();

  // mode: "login", "register", "verify-email", "mfa", "password/forgot",
  // "password/reset". locale goes into a registration's "locale".
  QCoro::Task<Json> submit(QString mode, Json body, QString locale);
  void clear();

  bool remembersCredentials() const { return credentials_.has_value(); }
  bool uncertain() const { return uncertain_; }
  bool pendingVerification() const { return pendingVerification_; }

 private:
  struct Credentials {
    QString email;
    QString password;
  };
  QCoro::Task<std::optional<Json>> recover();

  Post post_;
  std::optional<Credentials> credentials_;
  bool uncertain_ = false;
  bool pendingVerification_ = false;
  // Bumped by clear(), so a recovery that finishes after the memory moved on
  // does not clear newer credentials.
  quint64 generation_ = 0;
};

struct AuthSessionOutcome {
  bool bootstrapPending = false;
  bool persistencePending = false;
};

// accept, then persist, then bootstrap; the last two record their failures
// instead of raising them.
QCoro::Task<AuthSessionOutcome> finishAuthSession(
    std::function<QCoro::Task<void>()> accept, std::function<QCoro::Task<void>()> persist,
    std::function<QCoro::Task<void>()> bootstrap,
    std::function<void(const QString& stage, std::exception_ptr failure)> recordFailure);

// A failure after which the service may or may not have acted: a time-out, a
// malformed reply, "offline" or a server failure (status 500 or more).
bool authOutcomeUncertain(std::exception_ptr failure);

// The text key shown for a sign-in failure.
QString authErrorKey(std::exception_ptr failure, const QString& mode);

}  // namespace kivora
