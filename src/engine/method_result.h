#pragma once
// The answer to one method call, for handlers that answer synchronously and
// then go on (the runner answers "initialLink" and only then sends the other
// links as "deepLink" calls, which must reach the application after the
// answer). Only the first answer counts; dropping it unanswered answers "not
// implemented".
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"

#include <QString>
#include <optional>

namespace kivora {

class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply);

  // A result the codec refuses (nesting) is answered as the error "error".
  void success(const EncodableValue& result = {});
  void error(const QString& code, const std::optional<QString>& message = std::nullopt,
             const EncodableValue& details = {});
  void notImplemented();
  bool answered() const { return reply_.answered(); }

 private:
  BinaryReply reply_;
};

}  // namespace kivora
