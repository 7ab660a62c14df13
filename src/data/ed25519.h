#pragma once
#include <QByteArray>

namespace kivora {

// True when signature (64 bytes) is a valid Ed25519 signature of exactly
// message under publicKey (32 bytes); false for any other input.
bool verifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace kivora
