#pragma once

// Where Mbed TLS 2.28 (Debian's) and 3.x (the Android prefix's) differ in what this unit calls,
// and nowhere else: the rest of the unit calls these names and the functions both versions share
// (AES block encryption, the MD layer's HMAC, constant-time comparison). Included by the unit's
// .cpp files only, so no caller of the unit sees a header of the library.

#include <mbedtls/version.h>

#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/platform_util.h>

#include <cstddef>
#include <cstdint>

#if MBEDTLS_VERSION_MAJOR < 2 || (MBEDTLS_VERSION_MAJOR == 2 && MBEDTLS_VERSION_MINOR < 28)
#error "Mbed TLS 2.28 or newer is needed"
#endif

namespace mbedtls_versions {

// PBKDF2 with HMAC-SHA1 into `out`; the library's status (0 on success). 3.x takes the hash by
// its type; 2.28 wants an HMAC context set up for it, which allocates (the allocation's failure
// comes back as MBEDTLS_ERR_MD_ALLOC_FAILED).
inline int pbkdf2HmacSha1(const unsigned char* password, std::size_t passwordSize,
                          const unsigned char* salt, std::size_t saltSize, unsigned iterations,
                          unsigned char* out, std::uint32_t outSize) {
#if MBEDTLS_VERSION_MAJOR >= 3
    return mbedtls_pkcs5_pbkdf2_hmac_ext(MBEDTLS_MD_SHA1, password, passwordSize, salt, saltSize,
                                         iterations, outSize, out);
#else
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    int status = mbedtls_md_setup(&context, mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), 1);
    if (status == 0) {
        status = mbedtls_pkcs5_pbkdf2_hmac(&context, password, passwordSize, salt, saltSize,
                                           iterations, outSize, out);
    }
    // Frees and wipes the inner and outer HMAC states, which derive from the password.
    mbedtls_md_free(&context);
    return status;
#endif
}

}  // namespace mbedtls_versions
