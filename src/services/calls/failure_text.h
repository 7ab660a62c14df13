#pragma once
// The text a call shows for a failure: the exception's own message, or
// `fallback` for a failure that carries none.
#include <QString>
#include <exception>

namespace kivora {

inline QString failureText(std::exception_ptr failure, const QString& fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return fallback;
}

}  // namespace kivora
