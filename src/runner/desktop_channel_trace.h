#pragma once
// A debug trace of the desktop channel, off unless KIVORA_DEBUG_CHANNEL is
// "1": every call the application makes and its answer, and every call the
// runner makes, one line each on the "kivora.desktop" category (stderr).
//
// Texts are never written out: a link can carry an invitation or a family
// code. A text shows as its length and the first 8 hex digits of its SHA-256,
// "text[17 #1a2b3c4d]", enough to tell which link arrived.
#include <QLoggingCategory>
#include <QString>

#include "engine/encodable_value.h"

namespace kivora {

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)

// Turns the trace on when KIVORA_DEBUG_CHANNEL is "1".
void enableDesktopTraceFromEnvironment();

QString describeForTrace(const EncodableValue& value);

// "call <method>(<arguments>) -> <outcome>"
void traceAnswer(const QString& method, const EncodableValue& arguments, const QString& outcome);
// "send <method>(<argument>)"
void traceSend(const QString& method, const EncodableValue& argument);

}  // namespace kivora
