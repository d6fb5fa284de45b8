/* The TLS library's build for the time key exchange: a TLS 1.3 client and
 * no more. Everything not named here is left out. */
#ifndef ZV_MBEDTLS_CONFIG_H
#define ZV_MBEDTLS_CONFIG_H

/* No clock in the library: it has none to trust on a PC whose clock may be
 * years off (and i686 mingw's time_t is 32-bit). Certificate times are
 * checked by our own code; without session tickets nothing else needs one.
 * MBEDTLS_HAVE_TIME and MBEDTLS_HAVE_TIME_DATE stay undefined. */

/* Randomness comes from the system's generator through our own hook
 * (BCryptGenRandom on Windows), not from the library's entropy pool. */
#define MBEDTLS_PSA_CRYPTO_EXTERNAL_RNG
#define MBEDTLS_PSA_CRYPTO_C
#define MBEDTLS_USE_PSA_CRYPTO

#define MBEDTLS_DEPRECATED_REMOVED
/* Needed on Windows for the library's own snprintf. */
#define MBEDTLS_PLATFORM_C

/* TLS 1.3, client side only, full handshake with (EC)DHE; no PSK, no
 * resumption, no TLS 1.2. */
#define MBEDTLS_SSL_TLS_C
#define MBEDTLS_SSL_CLI_C
#define MBEDTLS_SSL_PROTO_TLS1_3
#define MBEDTLS_SSL_TLS1_3_KEY_EXCHANGE_MODE_EPHEMERAL_ENABLED
#define MBEDTLS_SSL_TLS1_3_COMPATIBILITY_MODE
#define MBEDTLS_SSL_KEEP_PEER_CERTIFICATE
#define MBEDTLS_SSL_SERVER_NAME_INDICATION
#define MBEDTLS_SSL_ALPN
#define MBEDTLS_SSL_KEYING_MATERIAL_EXPORT
#define MBEDTLS_SSL_IN_CONTENT_LEN 16384
#define MBEDTLS_SSL_OUT_CONTENT_LEN 4096

/* Certificates: parsed here, judged by the system's chain engine. SHA-1 is
 * present so that older roots parse. */
#define MBEDTLS_X509_USE_C
#define MBEDTLS_X509_CRT_PARSE_C
#define MBEDTLS_X509_RSASSA_PSS_SUPPORT
#define MBEDTLS_PK_C
#define MBEDTLS_PK_PARSE_C
#define MBEDTLS_ASN1_PARSE_C
#define MBEDTLS_ASN1_WRITE_C
#define MBEDTLS_OID_C
#define MBEDTLS_PEM_PARSE_C
#define MBEDTLS_BASE64_C

/* Public keys: ECDSA on P-256 and P-384, X25519 and P-256 for the key
 * share, RSA with PKCS#1 v1.5 and PSS. */
#define MBEDTLS_BIGNUM_C
#define MBEDTLS_ECP_C
#define MBEDTLS_ECDSA_C
#define MBEDTLS_ECDH_C
#define MBEDTLS_ECP_DP_SECP256R1_ENABLED
#define MBEDTLS_ECP_DP_SECP384R1_ENABLED
#define MBEDTLS_ECP_DP_CURVE25519_ENABLED
#define MBEDTLS_ECP_NIST_OPTIM
#define MBEDTLS_RSA_C
#define MBEDTLS_PKCS1_V15
#define MBEDTLS_PKCS1_V21

/* Hashes: SHA-256 and SHA-384 for the handshake, SHA-512 for PSS, SHA-1 for
 * parsing. */
#define MBEDTLS_MD_C
#define MBEDTLS_SHA1_C
#define MBEDTLS_SHA224_C
#define MBEDTLS_SHA256_C
#define MBEDTLS_SHA384_C
#define MBEDTLS_SHA512_C
#define MBEDTLS_HKDF_C

/* Ciphers: AES-GCM and ChaCha20-Poly1305 for TLS; CMAC and AES-CTR for the
 * time packets' SIV. */
#define MBEDTLS_CIPHER_C
#define MBEDTLS_AES_C
#define MBEDTLS_GCM_C
#define MBEDTLS_CHACHA20_C
#define MBEDTLS_POLY1305_C
#define MBEDTLS_CHACHAPOLY_C
#define MBEDTLS_CMAC_C
#define MBEDTLS_CIPHER_MODE_CTR


#endif
