#pragma once
// The one error of server calls, and the error whose text is ready to show.
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include "model/json.h"

namespace kivora {

class ApiError : public std::exception {
 public:
  ApiError(QString code, QString message, int status = 0, Json body = Json::object());

  // The service's code, "not_found" for 404, "http_error" when the body names
  // none, or a client-side code ("offline", "session_changed",
  // "standing_only", "session_expired", "file_unavailable", "unauthorized"...).
  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  // The HTTP status; 0 when no response was involved.
  int status() const { return status_; }
  // The whole decoded failure body read as an object.
  const Json& body() const { return body_; }
  bool notFound() const { return status_ == 404 || code_ == QLatin1String("not_found"); }

  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  QString message_;
  int status_;
  Json body_;
  std::string what_;
};

// A failure whose message is already translated: shown as it is, never looked
// up as a text key.
class ApiErrorDisplay : public std::exception {
 public:
  explicit ApiErrorDisplay(QString message);
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

// A copy of the ApiError a caught failure holds; none for any other failure.
std::optional<ApiError> apiErrorIn(const std::exception_ptr& failure);

}  // namespace kivora
