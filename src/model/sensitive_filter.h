#pragma once
// The filter of sensitive pictures in effect for a viewer: the conversation
// view blurs by it and the privacy settings show it, so both read a missing
// value the same way.
#include <QString>

#include "model/json.h"

namespace kivora {

// "blur_all" for a teen; else the "sensitive_filter" setting, or
// "blur_strangers" when it is missing.
QString sensitiveFilter(bool teen, const Json& settings);

}  // namespace kivora
