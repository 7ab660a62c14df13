#pragma once
// What the rest of the service needs of the typing styles.
#include <QString>

namespace kivora::devservice {

class DevService;

// The style id TYPING_START carries for `userId`; empty when the user has no
// style.
QString typingStyleIdFor(DevService& service, const QString& userId);

}  // namespace kivora::devservice
