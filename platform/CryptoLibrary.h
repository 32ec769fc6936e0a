#pragma once
// libcrypto, opened on the first hash, signature check or AES archive entry instead of with the
// player: a large library whose relocations a publication that hashes nothing does not need at
// start. Its users call it through this table only; each member bears its function's name.

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include "platform/LibraryTable.h"

#include <QString>

#define KAVORIN_CRYPTO_FUNCTIONS(F)                                                                           \
    F(BN_bin2bn) F(BN_free) F(CRYPTO_free) F(ECDSA_SIG_free) F(ECDSA_SIG_new) F(ECDSA_SIG_set0)                 \
    F(ERR_clear_error) F(ERR_get_error) F(EVP_Digest) F(EVP_DigestFinal_ex) F(EVP_DigestInit_ex)                \
    F(EVP_DigestUpdate) F(EVP_MD_CTX_free) F(EVP_MD_CTX_new) F(EVP_PKEY_CTX_free) F(EVP_PKEY_CTX_new_from_name) \
    F(EVP_PKEY_CTX_new_from_pkey) F(EVP_PKEY_free) F(EVP_PKEY_fromdata) F(EVP_PKEY_fromdata_init)              \
    F(EVP_PKEY_verify) F(EVP_PKEY_verify_init) F(EVP_md5) F(EVP_sha256) F(EVP_sha512) F(OSSL_PARAM_BLD_free)    \
    F(OSSL_PARAM_BLD_new) F(OSSL_PARAM_BLD_push_octet_string) F(OSSL_PARAM_BLD_push_utf8_string)               \
    F(OSSL_PARAM_BLD_to_param) F(OSSL_PARAM_free) F(i2d_ECDSA_SIG) F(CRYPTO_memcmp) F(EVP_CIPHER_CTX_free)       \
    F(EVP_CIPHER_CTX_new) F(EVP_CIPHER_CTX_set_padding) F(EVP_EncryptInit_ex) F(EVP_EncryptUpdate) F(EVP_MAC_CTX_free) \
    F(EVP_MAC_CTX_new) F(EVP_MAC_fetch) F(EVP_MAC_final) F(EVP_MAC_free) F(EVP_MAC_init) F(EVP_MAC_update)          \
    F(EVP_aes_128_ecb) F(EVP_aes_192_ecb) F(EVP_aes_256_ecb) F(EVP_sha1) F(OPENSSL_cleanse)                       \
    F(OSSL_PARAM_construct_end) F(OSSL_PARAM_construct_utf8_string) F(PKCS5_PBKDF2_HMAC)

struct TCryptoLibrary {
    KAVORIN_CRYPTO_FUNCTIONS(KAVORIN_TABLE_MEMBER)
};

// The library, opened by the first call from any thread; nullptr, with the reason in Error,
// when it cannot be opened.
const TCryptoLibrary* CryptoLibrary(QString& Error);
