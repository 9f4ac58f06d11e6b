/* The Mbed TLS 3.6 configuration of an Android prefix: the modules that the crypto unit
   (NativeAPI/archive/crypto/) calls and nothing else, so the static libmbedcrypto holds AES,
   SHA-1, the MD layer's HMAC and PBKDF2 only. It replaces include/mbedtls/mbedtls_config.h of
   the Mbed TLS source before that is built and installed (docs/building.md, Android), so the
   headers the add-in compiles against describe the library it links. */
#ifndef VELMORA_MBEDTLS_CONFIG_H
#define VELMORA_MBEDTLS_CONFIG_H

/* The Armv8 AES instructions (aesce.c; asm() is needed for it), chosen at run time through
   getauxval, with the table code for a CPU without them. AES-NI is the same for an x86-64 ABI
   (the emulator's); each of the two compiles to nothing on the other's architecture. */
#define MBEDTLS_HAVE_ASM
#define MBEDTLS_AES_C
#define MBEDTLS_AESCE_C
#define MBEDTLS_AESNI_C

#define MBEDTLS_SHA1_C
/* The MD layer, for HMAC-SHA1 and for PBKDF2 by the hash's type. */
#define MBEDTLS_MD_C
/* PBKDF2; without the ASN.1 parser and the cipher layer pkcs5.c leaves PBES2 out. */
#define MBEDTLS_PKCS5_C

/* platform_util.c (mbedtls_platform_zeroize) is built in every configuration. */

#endif
