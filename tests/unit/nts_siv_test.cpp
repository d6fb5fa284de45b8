// AES-SIV: RFC 5297's known answers, a grid of answers from another
// implementation, the empty plaintext, and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/nts/nts_siv.h"

namespace zv {
namespace {

std::string Hex(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// RFC 5297 A.1, deterministic: one associated data string, no nonce.
const std::string kKeyA1 = Hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
const std::string kAdA1 = Hex("101112131415161718191a1b1c1d1e1f2021222324252627");
const std::string kPlainA1 = Hex("112233445566778899aabbccddee");
const std::string kSealedA1 = Hex("85632d07c6e8f37f950acd320a2ecc9340c02b9690c4dc04daef7f6afe5c");

// RFC 5297 A.2, nonce-based: two associated data strings, then the nonce.
const std::string kKeyA2 = Hex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f");
const std::vector<std::string> kAdA2 = {
    Hex("00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433221100"),
    Hex("102030405060708090a0"), Hex("09f911029d74e35bd84156c5635688c0")};
const std::string kPlainA2 = Hex(
    "7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67205349562d"
    "414553");
const std::string kSealedA2 = Hex(
    "7bdb6e3b432667eb06f4d14bff2fbd0fcb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3f748"
    "ba8af829ea64ad544a272e9c485b62a3fd5c0d");

TEST(NtsSiv, SealsTheKnownAnswers) {
  EXPECT_EQ(SivSeal(kKeyA1, {kAdA1}, kPlainA1), kSealedA1);
  EXPECT_EQ(SivSeal(kKeyA2, kAdA2, kPlainA2), kSealedA2);
}

TEST(NtsSiv, OpensTheKnownAnswers) {
  EXPECT_EQ(SivOpen(kKeyA1, {kAdA1}, kSealedA1), kPlainA1);
  EXPECT_EQ(SivOpen(kKeyA2, kAdA2, kSealedA2), kPlainA2);
}

// An empty plaintext (a time request's whole sealed part) is its IV alone;
// the answer was worked out apart from this code.
TEST(NtsSiv, EmptyPlaintextIsTheTagAlone) {
  const std::string tag = Hex("a431f6192b7b2f3f653e60d9063b9990");
  EXPECT_EQ(SivSeal(kKeyA2, {kAdA2[0]}, ""), tag);
  EXPECT_EQ(SivOpen(kKeyA2, {kAdA2[0]}, tag), std::string());
}

TEST(NtsSiv, RefusesAnyChangedByteOrString) {
  for (std::size_t i = 0; i < kSealedA2.size(); ++i) {
    std::string bad = kSealedA2;
    bad[i] = static_cast<char>(bad[i] ^ 0x01);
    EXPECT_FALSE(SivOpen(kKeyA2, kAdA2, bad)) << "byte " << i;
  }
  std::vector<std::string> ad = kAdA2;
  ad[2][15] = static_cast<char>(ad[2][15] ^ 0x80);
  EXPECT_FALSE(SivOpen(kKeyA2, ad, kSealedA2));
  EXPECT_FALSE(SivOpen(kKeyA2, {kAdA2[0], kAdA2[1]}, kSealedA2));  // the nonce left out
  EXPECT_FALSE(SivOpen(kKeyA1, kAdA2, kSealedA2));                  // another key
  EXPECT_FALSE(SivOpen(kKeyA2, kAdA2, kSealedA2.substr(0, 15)));     // shorter than a tag
}

// The grid's inputs, built as make_siv_vectors.py builds them.
std::string Pattern(std::size_t n, unsigned seed) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(static_cast<char>((seed + 37 * i + i * i / 3) & 0xFF));
  return out;
}

struct GridCase {
  std::size_t keyBytes;
  std::size_t adCount;
  std::size_t plainBytes;
  const char* sealedHex;
};

const GridCase kGrid[] = {
#include "tests/unit/nts_siv_vectors.inc"
};

struct GridInputs {
  std::string key;
  std::vector<std::string> ad;
  std::string plain;
  std::string sealed;
};

GridInputs Inputs(const GridCase& c) {
  const std::vector<std::string> strings = {Pattern(23, 0x51), Pattern(16, 0xA7)};
  return {Pattern(c.keyBytes, 0x0F),
          std::vector<std::string>(strings.begin(), strings.begin() + c.adCount),
          Pattern(c.plainBytes, 0x33), Hex(c.sealedHex)};
}

std::string Describe(const GridCase& c) {
  return "key " + std::to_string(c.keyBytes) + ", " + std::to_string(c.adCount) + " strings, " +
         std::to_string(c.plainBytes) + " bytes";
}

TEST(NtsSiv, AgreesWithAnotherImplementationAtEveryLength) {
  for (const GridCase& c : kGrid) {
    const GridInputs in = Inputs(c);
    ASSERT_EQ(in.sealed.size(), c.plainBytes + kSivTagBytes) << Describe(c);
    EXPECT_EQ(SivSeal(in.key, in.ad, in.plain), in.sealed) << Describe(c);
    EXPECT_EQ(SivOpen(in.key, in.ad, in.sealed), in.plain) << Describe(c);
  }
}

// Every bit of the tag counts, those the counter clears (bit 7 of bytes 8
// and 12) among them: with them flipped the ciphertext still decrypts to the
// same plaintext, so only the comparison itself can refuse. With an empty
// plaintext no counter is in play at all.
TEST(NtsSiv, RefusesEveryFlippedBitOfTheTag) {
  for (const GridCase& c : kGrid) {
    const GridInputs in = Inputs(c);
    for (std::size_t byte = 0; byte < kSivTagBytes; ++byte) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string bad = in.sealed;
        bad[byte] = static_cast<char>(bad[byte] ^ (1 << bit));
        EXPECT_FALSE(SivOpen(in.key, in.ad, bad))
            << Describe(c) << ", tag byte " << byte << " bit " << bit;
      }
    }
  }
}

TEST(NtsSiv, RefusesKeysOfOtherLengths) {
  EXPECT_FALSE(SivSeal(kKeyA1.substr(0, 16), {}, kPlainA1));
  EXPECT_FALSE(SivSeal(kKeyA1 + "x", {}, kPlainA1));
  EXPECT_FALSE(SivOpen(kKeyA1.substr(0, 31), {kAdA1}, kSealedA1));
}

TEST(NtsSiv, LongPlaintextRoundTrips) {
  std::string plain;
  for (int i = 0; i < 1000; ++i) plain.push_back(static_cast<char>(i * 7));
  const auto sealed = SivSeal(kKeyA2, {"header"}, plain);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), plain.size() + kSivTagBytes);
  EXPECT_NE(sealed->substr(kSivTagBytes), plain);
  EXPECT_EQ(SivOpen(kKeyA2, {"header"}, *sealed), plain);
}

}  // namespace
}  // namespace zv
