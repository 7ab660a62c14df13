// The transfer encryption of the secret service's sessions, against the
// published test vectors of its parts and between two ends of one agreement.
#include <gtest/gtest.h>

#include <QString>

#include "platform/linux/secret_transfer_cipher.h"

namespace kivora {
namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// RFC 2409's second Oakley group, as the service uses it.
QByteArray prime() {
  return hex(
      "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B"
      "302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE6"
      "49286651ECE65381FFFFFFFFFFFFFFFF");
}

TEST(SecretTransferCipher, HkdfMatchesTheRfcVectors) {
  const QByteArray ikm(22, '\x0b');
  // RFC 5869 A.1, and A.3 (no salt, no info: the service's own use).
  EXPECT_EQ(hkdfSha256(ikm, hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42).toHex(),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(hkdfSha256(ikm, QByteArray(), QByteArray(), 42).toHex(),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_TRUE(hkdfSha256(ikm, QByteArray(), QByteArray(), 0).isEmpty());
}

TEST(SecretTransferCipher, AesCbcMatchesTheNistVectorAndPadsAWholeBlock) {
  // SP 800-38A F.2.1, first block; a whole block of plain text gains a whole
  // block of padding.
  const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
  const QByteArray plain = hex("6bc1bee22e409f96e93d7e117393172a");
  const std::optional<QByteArray> sealed = aes128CbcSeal(key, iv, plain);
  ASSERT_TRUE(sealed);
  ASSERT_EQ(sealed->size(), 32);
  EXPECT_EQ(sealed->left(16).toHex(), "7649abac8119b246cee98e9b12e9197d");
  EXPECT_EQ(aes128CbcOpen(key, iv, *sealed), std::optional<QByteArray>(plain));
  const std::optional<QByteArray> short_ = aes128CbcSeal(key, iv, QByteArray("abc"));
  ASSERT_TRUE(short_);
  EXPECT_EQ(short_->size(), 16);
  EXPECT_EQ(aes128CbcOpen(key, iv, *short_), std::optional<QByteArray>(QByteArray("abc")));
}

TEST(SecretTransferCipher, RefusesWhatIsNotASealedValue) {
  const QByteArray key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
  // One block whose last byte is no padding (0), and one whose padding
  // bytes disagree: only the first block of each sealed pair is kept.
  for (const QByteArray& block : {hex("00112233445566778899aabbccddee00"), hex("00112233445566778899aabbcc050505")}) {
    const std::optional<QByteArray> sealed = aes128CbcSeal(key, iv, block);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(aes128CbcOpen(key, iv, sealed->left(16)), std::nullopt) << block.toHex().constData();
  }
  EXPECT_EQ(aes128CbcOpen(key, iv, QByteArray(15, 'x')), std::nullopt);
  EXPECT_EQ(aes128CbcOpen(key, iv, QByteArray()), std::nullopt);
  EXPECT_EQ(aes128CbcOpen(key, iv.left(8), QByteArray(16, 'x')), std::nullopt);
  EXPECT_EQ(aes128CbcSeal(key.left(15), iv, QByteArray("abc")), std::nullopt);
}

TEST(SecretTransferCipher, BothEndsOfAnAgreementShareTheKey) {
  std::optional<SecretTransferCipher> ours = SecretTransferCipher::start();
  std::optional<SecretTransferCipher> theirs = SecretTransferCipher::start();
  ASSERT_TRUE(ours && theirs);
  EXPECT_NE(ours->publicKey(), theirs->publicKey());
  EXPECT_LE(ours->publicKey().size(), 128);
  EXPECT_FALSE(ours->seal("before").has_value());
  ASSERT_TRUE(ours->agree(theirs->publicKey()));
  ASSERT_TRUE(theirs->agree(ours->publicKey()));
  EXPECT_EQ(ours->key().size(), SecretTransferCipher::kKeyBytes);
  EXPECT_EQ(ours->key(), theirs->key());
  const QByteArray token = QStringLiteral("r-tök€n-日本").toUtf8();
  const std::optional<SecretTransferCipher::Sealed> sealed = ours->seal(token);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->iv.size(), SecretTransferCipher::kBlockBytes);
  EXPECT_FALSE(sealed->value.contains(token));
  EXPECT_EQ(theirs->open(sealed->iv, sealed->value), std::optional<QByteArray>(token));
  // Each seal has an IV of its own.
  EXPECT_NE(ours->seal(token)->iv, sealed->iv);
}

TEST(SecretTransferCipher, RefusesAPeerValueThatForcesAKnownKey) {
  QByteArray highest = prime();
  highest[highest.size() - 1] = char(0xFE);
  for (const QByteArray& peer :
       {QByteArray(1, '\0'), QByteArray(1, '\1'), highest, prime(), prime() + "\x01", QByteArray()}) {
    std::optional<SecretTransferCipher> ours = SecretTransferCipher::start();
    ASSERT_TRUE(ours);
    EXPECT_FALSE(ours->agree(peer)) << peer.toHex().constData();
    EXPECT_FALSE(ours->agreed());
  }
}

}  // namespace
}  // namespace kivora
