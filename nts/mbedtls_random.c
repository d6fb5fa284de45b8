/* The TLS library's only source of randomness: the system's generator. */
#include <psa/crypto.h>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

psa_status_t mbedtls_psa_external_get_random(mbedtls_psa_external_random_context_t *context,
                                             uint8_t *output, size_t output_size,
                                             size_t *output_length)
{
    (void) context;
    *output_length = 0;
    while (output_size > 0) {
        ULONG chunk = output_size > 0x10000 ? 0x10000 : (ULONG) output_size;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, output, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            return PSA_ERROR_INSUFFICIENT_ENTROPY;
        }
        output += chunk;
        output_size -= chunk;
        *output_length += chunk;
    }
    return PSA_SUCCESS;
}
#else
#include <errno.h>
#include <sys/random.h>

psa_status_t mbedtls_psa_external_get_random(mbedtls_psa_external_random_context_t *context,
                                             uint8_t *output, size_t output_size,
                                             size_t *output_length)
{
    (void) context;
    *output_length = 0;
    while (output_size > 0) {
        ssize_t got = getrandom(output, output_size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return PSA_ERROR_INSUFFICIENT_ENTROPY;
        }
        output += got;
        output_size -= (size_t) got;
        *output_length += (size_t) got;
    }
    return PSA_SUCCESS;
}
#endif
