#pragma once
// Writes an answer to the raw socket the way an HTTP fault rule asks: the
// head late, the body cut after some bytes and held or finished later, or the
// connection reset. Without a fault the answer is written at once.
#include "core/fault_knobs.h"
#include "core/reply.h"

#include <QPointer>
#include <QTcpSocket>
#include <optional>

namespace kivora::devservice {

void writeWithFault(QPointer<QTcpSocket> socket, const Reply& reply, const std::optional<HttpFault>& fault,
                    bool closeAfter);

}  // namespace kivora::devservice
