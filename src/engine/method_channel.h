#pragma once
// Method calls over one end of the engine's messenger, in the standard method
// codec. Arguments and results are encoded on one side and decoded on the
// other, so each side works on its own copy.
//
// A MethodChannel is a light handle: destroying it leaves the handler it set
// in place; setting an empty handler clears it.
#include "engine/binary_messenger.h"
#include "engine/encodable_value.h"
#include "engine/method_result.h"
#include "engine/platform_exception.h"
#include "engine/standard_method_codec.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivora {

class MethodChannel {
 public:
  // Returns the result; throws PlatformException to answer with that error,
  // MissingPluginException to answer "not implemented" (an empty reply), and
  // any other exception to answer with the error code "error" and the
  // exception's text as its message.
  using MethodCallHandler = std::function<QCoro::Task<EncodableValue>(MethodCall call)>;
  // Answers through `result`, at once or later. An exception that escapes
  // before the answer is answered with the error code "error".
  using MethodResultHandler = std::function<void(MethodCall call, MethodResult result)>;

  MethodChannel(BinaryMessenger* messenger, QString name);

  const QString& name() const { return name_; }
  BinaryMessenger* messenger() const { return messenger_; }

  // The other side's result. Throws PlatformException for an error answer,
  // MissingPluginException when nobody answered (no handler, "not
  // implemented", or no messenger), and CodecError for an answer that cannot
  // be decoded or arguments that cannot be encoded.
  QCoro::Task<EncodableValue> invokeMethod(QString method, EncodableValue arguments = {}) const;
  // Sends the call and never looks at the answer; throws CodecError for
  // arguments that cannot be encoded.
  void invokeMethodWithoutReply(QString method, EncodableValue arguments = {}) const;

  // Serves the calls that the other side makes on this channel's name; an
  // empty handler clears it. A call that cannot be decoded is answered with
  // the error code "error".
  void setMethodCallHandler(MethodCallHandler handler) const;
  // The same for a handler that answers through a MethodResult; replaces (or
  // with an empty handler clears) whichever handler was set.
  void setMethodResultHandler(MethodResultHandler handler) const;

 private:
  QPointer<BinaryMessenger> messenger_;
  QString name_;
};

}  // namespace kivora
