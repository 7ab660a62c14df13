/*
 * Builds the two error types' ready-made what() texts and recovers an ApiError from a stored
 * exception.
 */
#include "data/api_error.h"

namespace kivora {

// A body that is not an object, such as a list or null, is replaced by an empty object.
ApiError::ApiError(QString code, QString message, int status, Json body)
    : code_(std::move(code)),
      message_(std::move(message)),
      status_(status),
      body_(body.is_object() ? std::move(body) : Json::object()) {
  what_ = (code_ + QStringLiteral(": ") + message_).toStdString();
}

ApiErrorDisplay::ApiErrorDisplay(QString message) : message_(std::move(message)) { what_ = message_.toStdString(); }

std::optional<ApiError> apiErrorIn(const std::exception_ptr& failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const ApiError& e) {
    return e;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace kivora
