#include "data/api_error.h"

namespace kivora {

ApiError::ApiError(QString code, QString message, int status, Json body)
    : code_(std::move(code)),
      message_(std::move(message)),
      status_(status),
      body_(body.is_object() ? std::move(body) : Json::object()) {
  what_ = (code_ + QStringLiteral(": ") + message_).toStdString();
}

ApiErrorDisplay::ApiErrorDisplay(QString message) : message_(std::move(message)) {
  what_ = message_.toStdString();
}

}  // namespace kivora
