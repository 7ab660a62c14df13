/*
 * Builds the exception texts for failed calls and stores the parts of an error answer.
 */
#include "engine/platform_exception.h"

namespace kivora {

namespace {
// Code "busy" with message "try later" gives "PlatformException(busy, try later)"; without a
// message it gives "PlatformException(busy)".
std::string describe(const QString& code, const std::optional<QString>& message) {
  std::string text = "PlatformException(" + code.toStdString();
  if (message) text += ", " + message->toStdString();
  return text + ")";
}
}  // namespace

PlatformException::PlatformException(QString code, std::optional<QString> message, EncodableValue details,
                                     std::optional<QString> stacktrace)
    : std::runtime_error(describe(code, message)),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)),
      stacktrace_(std::move(stacktrace)) {}

MissingPluginException::MissingPluginException(const QString& method, const QString& channel)
    : std::runtime_error("No implementation found for method " + method.toStdString() + " on channel " +
                         channel.toStdString()) {}

MissingPluginException::MissingPluginException(const std::string& what) : std::runtime_error(what) {}

}  // namespace kivora
