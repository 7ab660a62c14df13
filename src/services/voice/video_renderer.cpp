/*
 * Turns the dynamic type of an exception into readable text with the C++ ABI's demangler, or
 * returns the raw name when that fails.
 */
#include "services/voice/video_renderer.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace kivora {

QString failureTypeName(const std::exception& failure) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(failure).name());
  // The demangler allocates with malloc, so the buffer is freed here; null is fine.
  std::free(demangled);
  return name;
}

}  // namespace kivora
