#pragma once
// The encryption a secret travels under between the program and the desktop's
// secret service: the service's "dh-ietf1024-sha256-aes128-cbc-pkcs7" session
// (a Diffie-Hellman agreement over the 1024-bit IKE group, HKDF-SHA256 of the
// shared value into an AES-128 key, CBC with PKCS#7 padding), so a secret is
// never readable on the session bus.
#include <QByteArray>
#include <optional>

namespace kivora {

class SecretTransferCipher {
 public:
  static constexpr const char* kAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
  static constexpr int kKeyBytes = 16;
  static constexpr int kBlockBytes = 16;

  // A fresh key pair; empty when the crypto library cannot run.
  static std::optional<SecretTransferCipher> start();

  // Our public value, big-endian without leading zeros, as the service reads it.
  const QByteArray& publicKey() const { return public_; }
  // Derives the session key from the service's public value. Refuses a value
  // outside 2 .. p-2, which would force a known key.
  bool agree(const QByteArray& peerPublic);
  bool agreed() const { return key_.size() == kKeyBytes; }
  const QByteArray& key() const { return key_; }

  struct Sealed {
    QByteArray iv;
    QByteArray value;
  };
  // Empty before agree().
  std::optional<Sealed> seal(const QByteArray& plain) const;
  // Empty for a wrong IV, length or padding, as a corrupted reply has.
  std::optional<QByteArray> open(const QByteArray& iv, const QByteArray& value) const;

  SecretTransferCipher(SecretTransferCipher&& other) noexcept;
  SecretTransferCipher& operator=(SecretTransferCipher&& other) noexcept;
  SecretTransferCipher(const SecretTransferCipher&) = delete;
  SecretTransferCipher& operator=(const SecretTransferCipher&) = delete;
  ~SecretTransferCipher();

 private:
  SecretTransferCipher() = default;
  QByteArray private_;
  QByteArray public_;
  QByteArray key_;
};

// HKDF (RFC 5869) over SHA-256; an empty salt is HashLen zero bytes.
QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info, int length);
// AES-128-CBC with PKCS#7 padding; empty for a key or IV of the wrong size and,
// when opening, for a wrong length or padding.
std::optional<QByteArray> aes128CbcSeal(const QByteArray& key, const QByteArray& iv, const QByteArray& plain);
std::optional<QByteArray> aes128CbcOpen(const QByteArray& key, const QByteArray& iv, const QByteArray& sealed);

}  // namespace kivora
