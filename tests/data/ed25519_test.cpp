// Ed25519 verification against the test vectors of RFC 8032, section 7.1,
// and the refusals the language list relies on.
#include <gtest/gtest.h>
#include "data/ed25519.h"

namespace kivora {
namespace {

// Decodes hex vectors and checks verifyEd25519 from both sides: the untouched signature, message
// and key must pass, and copies with a single change must fail. The parameterized test runs once
// for each row of the table, altering the signature, then the message, then the key. The separate
// length test borrows the first row because its message is empty, so an empty argument matches it
// and the length is the one thing wrong.
struct Vector {
  const char* name;
  const char* publicKey;
  const char* message;
  const char* signature;
};

const Vector kVectors[] = {
    {"test1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe246"
     "55141438e7a100b"},
    {"test2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb"
     "00d291612bb0c00"},
    {"test3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc"
     "027beceea1ec40a"},
};

class Ed25519Test : public ::testing::TestWithParam<Vector> {};

TEST_P(Ed25519Test, AcceptsTheVectorAndRefusesAnyFlippedBit) {
  const Vector& v = GetParam();
  const QByteArray key = QByteArray::fromHex(v.publicKey);
  const QByteArray message = QByteArray::fromHex(v.message);
  const QByteArray signature = QByteArray::fromHex(v.signature);
  EXPECT_TRUE(verifyEd25519(message, signature, key));
  for (int i = 0; i < signature.size(); ++i) {
    QByteArray bad = signature;
    // The flipped bit moves with the index: byte 0 loses or gains bit 0, byte 9 bit 1, so the 64
    // bytes exercise all eight bit positions in both halves of the signature.
    bad[i] = char(bad[i] ^ (1 << (i % 8)));
    EXPECT_FALSE(verifyEd25519(message, bad, key)) << "signature byte " << i;
  }
  QByteArray longer = message + QByteArray(1, 'x');
  EXPECT_FALSE(verifyEd25519(longer, signature, key));
  // The first vector has an empty message, so there is no byte 0 to flip.
  if (!message.isEmpty()) {
    QByteArray flipped = message;
    flipped[0] = char(flipped[0] ^ 0x01);
    EXPECT_FALSE(verifyEd25519(flipped, signature, key));
  }
  QByteArray otherKey = key;
  // Mask 0x40 changes bit 6 of the last key byte and leaves the top bit, which carries the sign of
  // x, as it was.
  otherKey[31] = char(otherKey[31] ^ 0x40);
  EXPECT_FALSE(verifyEd25519(message, signature, otherKey));
}

INSTANTIATE_TEST_SUITE_P(Rfc8032, Ed25519Test, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ed25519, RefusesWrongLengths) {
  const Vector& v = kVectors[0];
  const QByteArray key = QByteArray::fromHex(v.publicKey);
  const QByteArray signature = QByteArray::fromHex(v.signature);
  EXPECT_FALSE(verifyEd25519({}, signature.left(63), key));
  // The first 64 bytes are still the valid signature, so a verifier that ignored the extra byte
  // would accept this.
  EXPECT_FALSE(verifyEd25519({}, signature + '\0', key));
  EXPECT_FALSE(verifyEd25519({}, signature, key.left(31)));
  EXPECT_FALSE(verifyEd25519({}, QByteArray(), key));
}

}  // namespace
}  // namespace kivora
