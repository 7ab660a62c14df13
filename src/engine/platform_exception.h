#pragma once
// The two ways a method call on a channel fails for its caller: the other side
// answered with an error, or nobody answered at all.
#include "engine/encodable_value.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <string>

namespace kivora {

// An error answer: a fixed code, an optional message, optional details and,
// when the other side sent one, a stack trace.
class PlatformException : public std::runtime_error {
 public:
  explicit PlatformException(QString code, std::optional<QString> message = std::nullopt, EncodableValue details = {},
                             std::optional<QString> stacktrace = std::nullopt);

  const QString& code() const { return code_; }
  const std::optional<QString>& message() const { return message_; }
  const EncodableValue& details() const { return details_; }
  const std::optional<QString>& stacktrace() const { return stacktrace_; }

 private:
  QString code_;
  std::optional<QString> message_;
  EncodableValue details_;
  std::optional<QString> stacktrace_;
};

// No handler answered the call (an empty reply). A method-call handler throws
// it to answer "not implemented".
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(const QString& method, const QString& channel);
  explicit MissingPluginException(const std::string& what = "not implemented");
};

}  // namespace kivora
