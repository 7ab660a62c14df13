/*
 * Agrees on an AES key with a peer by Diffie-Hellman and then encrypts and decrypts byte arrays
 * under it. start() makes the key pair, agree() turns the peer's public value into the session key
 * through hkdfSha256(), and seal() and open() give nothing until that has succeeded. libgcrypt
 * does the big-number and AES work, Qt the HMAC and the random bytes. Failures come back as an
 * empty result or false, and private values and keys are overwritten before their buffers are let
 * go.
 */
#include "platform/linux/secret_transfer_cipher.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <gcrypt.h>

namespace kivora {

// A namespace of its own: a unity batch shares one anonymous namespace.
namespace transfer_cipher {

// RFC 2409, 6.2: the second Oakley group, generator 2.
constexpr unsigned char kPrime[] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34, 0xC4, 0xC6, 0x62,
    0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74, 0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13,
    0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD, 0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30,
    0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37, 0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76,
    0x62, 0x5E, 0x7E, 0xC6, 0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7,
    0xED, 0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6, 0x49, 0x28,
    0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr int kPrimeBytes = int(sizeof kPrime);

bool cryptoReady() {
  // Another part of the process (the bus or journal client) may have set the
  // library up already; the version check is what initialises it otherwise.
  static const bool ready = [] {
    // The result is kept in a static, so this setup runs once even when several threads arrive
    // together.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return true;
    if (!gcry_check_version(GCRYPT_VERSION)) return false;
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  return ready;
}

// An MPI owned for one scope.
class Number {
 public:
  Number() : value_(gcry_mpi_new(0)) {}
  explicit Number(const QByteArray& bigEndian) {
    // A failed scan leaves a null handle, which callers test through operator bool; releasing null
    // does nothing.
    if (gcry_mpi_scan(&value_, GCRYMPI_FMT_USG, bigEndian.constData(), size_t(bigEndian.size()), nullptr) != 0)
      value_ = nullptr;
  }
  // A copy would release the same handle twice.
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
  ~Number() { gcry_mpi_release(value_); }
  gcry_mpi_t get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

  QByteArray bytes() const {
    size_t size = 0;
    // The first call, without a buffer, only asks for the length; the second writes the digits.
    if (gcry_mpi_print(GCRYMPI_FMT_USG, nullptr, 0, &size, value_) != 0) return {};
    QByteArray out(qsizetype(size), '\0');
    if (gcry_mpi_print(GCRYMPI_FMT_USG, reinterpret_cast<unsigned char*>(out.data()), size, &size, value_) != 0)
      return {};
    out.resize(qsizetype(size));
    return out;
  }

 private:
  gcry_mpi_t value_ = nullptr;
};

// Wraps the table without copying it, which holds because the table lives as long as the program.
QByteArray primeBytes() { return QByteArray::fromRawData(reinterpret_cast<const char*>(kPrime), kPrimeBytes); }

QByteArray power(const QByteArray& base, const QByteArray& exponent) {
  const Number b(base), e(exponent), p(primeBytes());
  if (!b || !e || !p) return {};
  Number result;
  gcry_mpi_powm(result.get(), b.get(), e.get(), p.get());
  return result.bytes();
}

void wipe(QByteArray& secret) {
  // clear() alone would give the buffer back with the secret still in it.
  if (!secret.isEmpty()) secret.fill('\0');
  secret.clear();
}

}  // namespace transfer_cipher

QByteArray hkdfSha256(const QByteArray& inputKey, const QByteArray& salt, const QByteArray& info, int length) {
  constexpr int hashBytes = 32;
  // The round counter is a single byte starting at 1, so 255 blocks of 32 bytes, 8160 in all, is
  // the limit.
  if (length <= 0 || length > 255 * hashBytes) return {};
  const QByteArray pseudoRandomKey = QMessageAuthenticationCode::hash(
      inputKey, salt.isEmpty() ? QByteArray(hashBytes, '\0') : salt, QCryptographicHash::Sha256);
  QByteArray out;
  QByteArray block;
  // Each round hashes the previous block, the info and the counter; the first has an empty
  // previous block. For 40 bytes two rounds make 64, and the tail is cut off below.
  for (int counter = 1; out.size() < length; ++counter) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, pseudoRandomKey);
    mac.addData(block);
    mac.addData(info);
    const char c = char(counter);
    mac.addData(&c, 1);
    block = mac.result();
    out += block;
  }
  out.truncate(length);
  return out;
}

namespace transfer_cipher {

// Works in place on its own copy of the data, whose length must already be a whole number of
// blocks: the sealing caller pads, the opening one checks.
std::optional<QByteArray> runAes(const QByteArray& key, const QByteArray& iv, QByteArray data, bool sealing) {
  if (!cryptoReady() || key.size() != SecretTransferCipher::kKeyBytes || iv.size() != SecretTransferCipher::kBlockBytes)
    return std::nullopt;
  gcry_cipher_hd_t handle = nullptr;
  if (gcry_cipher_open(&handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, 0) != 0) return std::nullopt;
  bool ok = gcry_cipher_setkey(handle, key.constData(), size_t(key.size())) == 0 &&
            gcry_cipher_setiv(handle, iv.constData(), size_t(iv.size())) == 0;
  if (ok) {
    auto* bytes = reinterpret_cast<unsigned char*>(data.data());
    ok = (sealing ? gcry_cipher_encrypt(handle, bytes, size_t(data.size()), nullptr, 0)
                  : gcry_cipher_decrypt(handle, bytes, size_t(data.size()), nullptr, 0)) == 0;
  }
  gcry_cipher_close(handle);
  if (!ok) return std::nullopt;
  return data;
}

}  // namespace transfer_cipher

std::optional<QByteArray> aes128CbcSeal(const QByteArray& key, const QByteArray& iv, const QByteArray& plain) {
  // Always 1 to 16, so there is a last byte to read the padding length from: 20 bytes get 12 more,
  // and 16 bytes get a full block of 16.
  const int pad = SecretTransferCipher::kBlockBytes - int(plain.size() % SecretTransferCipher::kBlockBytes);
  return transfer_cipher::runAes(key, iv, plain + QByteArray(pad, char(pad)), true);
}

std::optional<QByteArray> aes128CbcOpen(const QByteArray& key, const QByteArray& iv, const QByteArray& sealed) {
  // Rejecting empty input here is also what lets back() be called below.
  if (sealed.isEmpty() || sealed.size() % SecretTransferCipher::kBlockBytes != 0) return std::nullopt;
  std::optional<QByteArray> plain = transfer_cipher::runAes(key, iv, sealed, false);
  if (!plain) return std::nullopt;
  const int pad = static_cast<unsigned char>(plain->back());
  if (pad < 1 || pad > SecretTransferCipher::kBlockBytes) return std::nullopt;
  // The data holds at least 16 bytes and pad is at most 16, so the start index cannot be negative.
  // A last byte of 3 requires the final three bytes all to be 3.
  for (qsizetype i = plain->size() - pad; i < plain->size(); ++i)
    if (static_cast<unsigned char>(plain->at(i)) != pad) return std::nullopt;
  plain->chop(pad);
  return plain;
}

std::optional<SecretTransferCipher> SecretTransferCipher::start() {
  if (!transfer_cipher::cryptoReady()) return std::nullopt;
  SecretTransferCipher cipher;
  // A private value below p: 1023 random bits, never zero.
  cipher.private_ = QByteArray(transfer_cipher::kPrimeBytes, '\0');
  do {
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(cipher.private_.data()),
                                          transfer_cipher::kPrimeBytes / 4);
    // The prime's first byte is 0xFF, so clearing the top bit is enough to stay below it.
    cipher.private_[0] = char(cipher.private_[0] & 0x7F);
  } while (cipher.private_.count('\0') == transfer_cipher::kPrimeBytes);
  cipher.public_ = transfer_cipher::power(QByteArray(1, '\2'), cipher.private_);
  if (cipher.public_.isEmpty()) return std::nullopt;
  return cipher;
}

bool SecretTransferCipher::agree(const QByteArray& peerPublic) {
  // An instance can only originate from start(), so the library is already set up here.
  const transfer_cipher::Number peer(peerPublic), p(transfer_cipher::primeBytes());
  if (!peer || !p) return false;
  transfer_cipher::Number highest;
  gcry_mpi_sub_ui(highest.get(), p.get(), 1);
  // Powers of 0, 1 or p-1 can only be 0, 1 or p-1, whatever the private value. A refusal leaves
  // the private value and any key untouched.
  if (gcry_mpi_cmp_ui(peer.get(), 1) <= 0 || gcry_mpi_cmp(peer.get(), highest.get()) >= 0) return false;
  // The shared value goes into the key derivation as the service writes it:
  // big-endian, padded with zero bytes to the size of the prime (about one
  // agreement in 256 has a leading zero byte).
  QByteArray shared = transfer_cipher::power(peerPublic, private_);
  // The upper bound also keeps the padding count below from going negative; a 127-byte value gets
  // one zero byte.
  if (shared.isEmpty() || shared.size() > transfer_cipher::kPrimeBytes) return false;
  shared.prepend(QByteArray(transfer_cipher::kPrimeBytes - shared.size(), '\0'));
  key_ = hkdfSha256(shared, QByteArray(), QByteArray(), kKeyBytes);
  transfer_cipher::wipe(shared);
  // The private value is spent, so another agreement needs a new pair from start().
  transfer_cipher::wipe(private_);
  return agreed();
}

std::optional<SecretTransferCipher::Sealed> SecretTransferCipher::seal(const QByteArray& plain) const {
  if (!agreed()) return std::nullopt;
  Sealed sealed;
  sealed.iv = QByteArray(kBlockBytes, '\0');
  // A fresh IV for each call makes equal secrets encrypt differently under the same key; open()
  // needs it back with the value.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(sealed.iv.data()), kBlockBytes / 4);
  std::optional<QByteArray> value = aes128CbcSeal(key_, sealed.iv, plain);
  if (!value) return std::nullopt;
  sealed.value = std::move(*value);
  return sealed;
}

std::optional<QByteArray> SecretTransferCipher::open(const QByteArray& iv, const QByteArray& value) const {
  if (!agreed()) return std::nullopt;
  return aes128CbcOpen(key_, iv, value);
}

SecretTransferCipher::SecretTransferCipher(SecretTransferCipher&& other) noexcept
    : private_(std::move(other.private_)), public_(std::move(other.public_)), key_(std::move(other.key_)) {}

SecretTransferCipher& SecretTransferCipher::operator=(SecretTransferCipher&& other) noexcept {
  // Without this test a self-move would wipe the object's own key. The old secrets are wiped first
  // because the assignments would drop them unerased.
  if (this != &other) {
    transfer_cipher::wipe(private_);
    transfer_cipher::wipe(key_);
    private_ = std::move(other.private_);
    public_ = std::move(other.public_);
    key_ = std::move(other.key_);
  }
  return *this;
}

SecretTransferCipher::~SecretTransferCipher() {
  transfer_cipher::wipe(private_);
  transfer_cipher::wipe(key_);
}

}  // namespace kivora
