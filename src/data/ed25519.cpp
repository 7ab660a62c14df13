/*
 * Checks a detached signature with libsodium, whose setup runs once on the first call; if it
 * fails, every check answers false.
 */
#include "data/ed25519.h"

#include <sodium.h>

namespace kivora {

bool verifyEd25519(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
  static const bool ready = sodium_init() >= 0;
  if (!ready) return false;
  // libsodium reads fixed lengths from the raw pointers, so a shorter array would be read past its
  // end.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     static_cast<unsigned long long>(message.size()),
                                     reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

}  // namespace kivora
