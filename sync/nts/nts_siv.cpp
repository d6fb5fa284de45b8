// AES-SIV: S2V over CMAC, then AES-CTR keyed by the synthetic IV.
#include "sync/nts/nts_siv.h"

#include <psa/crypto.h>

#include <cstdint>

namespace zv {

namespace {
constexpr std::size_t kBlock = 16;
using Block = std::uint8_t[kBlock];

// A PSA key that is destroyed with its holder.
class Key {
 public:
  Key(const std::string& bytes, psa_algorithm_t alg, psa_key_usage_t usage) {
    if (psa_crypto_init() != PSA_SUCCESS) return;
    psa_key_attributes_t attr = PSA_KEY_ATTRIBUTES_INIT;
    psa_set_key_type(&attr, PSA_KEY_TYPE_AES);
    psa_set_key_bits(&attr, bytes.size() * 8);
    psa_set_key_usage_flags(&attr, usage);
    psa_set_key_algorithm(&attr, alg);
    ok_ = psa_import_key(&attr, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                         bytes.size(), &id_) == PSA_SUCCESS;
  }
  ~Key() {
    if (ok_) psa_destroy_key(id_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool ok() const { return ok_; }
  psa_key_id_t id() const { return id_; }

 private:
  psa_key_id_t id_ = PSA_KEY_ID_NULL;
  bool ok_ = false;
};

bool Cmac(const Key& key, const std::uint8_t* data, std::size_t size, Block out) {
  std::size_t length = 0;
  return psa_mac_compute(key.id(), PSA_ALG_CMAC, data, size, out, kBlock, &length) ==
             PSA_SUCCESS &&
         length == kBlock;
}

bool Cmac(const Key& key, const std::string& data, Block out) {
  return Cmac(key, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), out);
}

// Doubling in GF(2^128), the polynomial x^128 + x^7 + x^2 + x + 1.
void Double(Block b) {
  const std::uint8_t carry = b[0] >> 7;
  for (std::size_t i = 0; i + 1 < kBlock; ++i)
    b[i] = static_cast<std::uint8_t>(b[i] << 1 | b[i + 1] >> 7);
  b[kBlock - 1] = static_cast<std::uint8_t>(b[kBlock - 1] << 1 ^ (carry ? 0x87 : 0));
}

// S2V of the strings `ad` and then `last` (the plaintext).
bool S2v(const Key& key, const std::vector<std::string>& ad, const std::string& last, Block v) {
  Block d;
  const Block zero = {};
  if (!Cmac(key, zero, kBlock, d)) return false;
  for (const std::string& s : ad) {
    Block m;
    if (!Cmac(key, s, m)) return false;
    Double(d);
    for (std::size_t i = 0; i < kBlock; ++i) d[i] ^= m[i];
  }
  std::string t = last;
  if (t.size() >= kBlock) {
    const std::size_t from = t.size() - kBlock;
    for (std::size_t i = 0; i < kBlock; ++i)
      t[from + i] = static_cast<char>(static_cast<std::uint8_t>(t[from + i]) ^ d[i]);
  } else {
    Double(d);
    t.push_back('\x80');
    t.resize(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock; ++i)
      t[i] = static_cast<char>(static_cast<std::uint8_t>(t[i]) ^ d[i]);
  }
  return Cmac(key, t, v);
}

// AES-CTR from the synthetic IV with its two counter-carry bits cleared.
std::optional<std::string> Ctr(const Key& key, const Block v, const std::string& in) {
  Block q;
  for (std::size_t i = 0; i < kBlock; ++i) q[i] = v[i];
  q[8] &= 0x7F;
  q[12] &= 0x7F;
  std::string out(in.size(), '\0');
  if (in.empty()) return out;
  psa_cipher_operation_t op = PSA_CIPHER_OPERATION_INIT;
  std::size_t got = 0, more = 0;
  const bool ok =
      psa_cipher_encrypt_setup(&op, key.id(), PSA_ALG_CTR) == PSA_SUCCESS &&
      psa_cipher_set_iv(&op, q, kBlock) == PSA_SUCCESS &&
      psa_cipher_update(&op, reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                        reinterpret_cast<std::uint8_t*>(&out[0]), out.size(), &got) ==
          PSA_SUCCESS &&
      psa_cipher_finish(&op, reinterpret_cast<std::uint8_t*>(&out[0]) + got, out.size() - got,
                        &more) == PSA_SUCCESS;
  psa_cipher_abort(&op);
  if (!ok || got + more != in.size()) return std::nullopt;
  return out;
}

bool KeyLengthOk(const std::string& key) {
  return key.size() == 32 || key.size() == 48 || key.size() == 64;
}
}  // namespace

std::optional<std::string> SivSeal(const std::string& key, const std::vector<std::string>& ad,
                                   const std::string& plaintext) {
  if (!KeyLengthOk(key)) return std::nullopt;
  const std::size_t half = key.size() / 2;
  const Key mac(key.substr(0, half), PSA_ALG_CMAC, PSA_KEY_USAGE_SIGN_MESSAGE);
  const Key ctr(key.substr(half), PSA_ALG_CTR, PSA_KEY_USAGE_ENCRYPT | PSA_KEY_USAGE_DECRYPT);
  if (!mac.ok() || !ctr.ok()) return std::nullopt;
  Block v;
  if (!S2v(mac, ad, plaintext, v)) return std::nullopt;
  const std::optional<std::string> body = Ctr(ctr, v, plaintext);
  if (!body) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v), kBlock) + *body;
}

std::optional<std::string> SivOpen(const std::string& key, const std::vector<std::string>& ad,
                                   const std::string& sealed) {
  if (!KeyLengthOk(key) || sealed.size() < kSivTagBytes) return std::nullopt;
  const std::size_t half = key.size() / 2;
  const Key mac(key.substr(0, half), PSA_ALG_CMAC, PSA_KEY_USAGE_SIGN_MESSAGE);
  const Key ctr(key.substr(half), PSA_ALG_CTR, PSA_KEY_USAGE_ENCRYPT | PSA_KEY_USAGE_DECRYPT);
  if (!mac.ok() || !ctr.ok()) return std::nullopt;
  Block v;
  for (std::size_t i = 0; i < kBlock; ++i) v[i] = static_cast<std::uint8_t>(sealed[i]);
  const std::optional<std::string> plain = Ctr(ctr, v, sealed.substr(kSivTagBytes));
  if (!plain) return std::nullopt;
  Block check;
  if (!S2v(mac, ad, *plain, check)) return std::nullopt;
  // Every byte compared, so the time taken tells nothing of where they differ.
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < kBlock; ++i) differ |= static_cast<std::uint8_t>(v[i] ^ check[i]);
  if (differ != 0) return std::nullopt;
  return plain;
}

}  // namespace zv
