// AES-SIV (RFC 5297), the AEAD of authenticated time packets
// (AEAD_AES_SIV_CMAC_256), on the TLS library's PSA CMAC and AES-CTR calls.
// Pure functions: no platform.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zv {

inline constexpr std::size_t kSivTagBytes = 16;

// `plaintext` sealed under `key` (32, 48 or 64 bytes: the CMAC half first,
// the CTR half second) with the associated data strings `ad` in order (a
// nonce, if any, is the last of them): the 16-byte synthetic IV, then the
// ciphertext. Nothing for a key of another length or a library failure.
std::optional<std::string> SivSeal(const std::string& key, const std::vector<std::string>& ad,
                                   const std::string& plaintext);

// The plaintext of `sealed` (IV then ciphertext) when its IV verifies under
// `key` and `ad`; nothing otherwise.
std::optional<std::string> SivOpen(const std::string& key, const std::vector<std::string>& ad,
                                   const std::string& sealed);

}  // namespace zv
