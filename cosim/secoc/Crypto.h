// Cryptographic primitives of the secured PDUs: SHA-224/256/384/512, HMAC over each of them,
// AES-128 single-block encryption and AES-CMAC, as thin calls into Debian's Nettle. Every context
// lives in the caller's record; nothing here allocates, keeps global state or logs, so each call
// is reentrant from any thread. Only Crypto.cpp sees Nettle's headers (they turn several of the
// names below into macros); the contexts here are storage that Crypto.cpp checks is large
// and aligned enough for Nettle's records.
#pragma once

#include <cstdint>

enum {
    SHA224_DigestSize = 28,
    SHA256_DigestSize = 32,
    SHA384_DigestSize = 48,
    SHA512_DigestSize = 64,
    AES_BlockSize = 16,  // also the AES-128 key size and the CMAC size [bytes]
    AES128_Rounds = 10,
};

// SHA-224 shares SHA-256's context, SHA-384 SHA-512's.
struct tSHA256Ctx {
    alignas(8) unsigned char Opaque[128];
};
struct tSHA512Ctx {
    alignas(8) unsigned char Opaque[224];
};
using tSHA224Ctx = tSHA256Ctx;
using tSHA384Ctx = tSHA512Ctx;

// HMAC: the inner and outer hash states prepared from the key, and the running state.
struct tHMACSHA256Ctx {
    alignas(8) unsigned char Opaque[352];
};
struct tHMACSHA512Ctx {
    alignas(8) unsigned char Opaque[672];
};
using tHMACSHA224Ctx = tHMACSHA256Ctx;
using tHMACSHA384Ctx = tHMACSHA512Ctx;

// AES-128 encryption key: 11 round keys of 16 bytes. Rounds is 0 until aes_set_key has run,
// so a zero-initialised context (tAESCtx ctx{}) counts as not set up.
struct tAESCtx {
    unsigned Rounds;                        // AES128_Rounds once set up, else 0
    alignas(8) unsigned char RoundKeys[176]; // expanded key
};

// ---- SHA-2 (FIPS 180-4): one shot, or init / update any number of times / final ----

void sha224(const uint8_t *msg, uint32_t len, uint8_t digest[SHA224_DigestSize]);
void sha256(const uint8_t *msg, uint32_t len, uint8_t digest[SHA256_DigestSize]);
void sha384(const uint8_t *msg, uint32_t len, uint8_t digest[SHA384_DigestSize]);
void sha512(const uint8_t *msg, uint32_t len, uint8_t digest[SHA512_DigestSize]);

void sha224_init(tSHA224Ctx *ctx);
void sha256_init(tSHA256Ctx *ctx);
void sha384_init(tSHA384Ctx *ctx);
void sha512_init(tSHA512Ctx *ctx);
void sha224_update(tSHA224Ctx *ctx, const uint8_t *msg, uint32_t len);
void sha256_update(tSHA256Ctx *ctx, const uint8_t *msg, uint32_t len);
void sha384_update(tSHA384Ctx *ctx, const uint8_t *msg, uint32_t len);
void sha512_update(tSHA512Ctx *ctx, const uint8_t *msg, uint32_t len);
// Pads, writes the digest; the context starts over at the initial hash value.
void sha224_final(tSHA224Ctx *ctx, uint8_t digest[SHA224_DigestSize]);
void sha256_final(tSHA256Ctx *ctx, uint8_t digest[SHA256_DigestSize]);
void sha384_final(tSHA384Ctx *ctx, uint8_t digest[SHA384_DigestSize]);
void sha512_final(tSHA512Ctx *ctx, uint8_t digest[SHA512_DigestSize]);

// ---- HMAC (RFC 2104) ----
// A key longer than the block size (64 bytes for SHA-224/256, 128 for SHA-384/512) is replaced
// by its digest. The final and one-shot forms write the first macLen bytes of the HMAC; a macLen
// above the digest size writes the whole digest and no more. After final the context holds the
// same key again, ready for the next message.

void hmac_sha224_init(tHMACSHA224Ctx *ctx, const uint8_t *key, uint32_t keyLen);
void hmac_sha256_init(tHMACSHA256Ctx *ctx, const uint8_t *key, uint32_t keyLen);
void hmac_sha384_init(tHMACSHA384Ctx *ctx, const uint8_t *key, uint32_t keyLen);
void hmac_sha512_init(tHMACSHA512Ctx *ctx, const uint8_t *key, uint32_t keyLen);
void hmac_sha224_update(tHMACSHA224Ctx *ctx, const uint8_t *msg, uint32_t len);
void hmac_sha256_update(tHMACSHA256Ctx *ctx, const uint8_t *msg, uint32_t len);
void hmac_sha384_update(tHMACSHA384Ctx *ctx, const uint8_t *msg, uint32_t len);
void hmac_sha512_update(tHMACSHA512Ctx *ctx, const uint8_t *msg, uint32_t len);
void hmac_sha224_final(tHMACSHA224Ctx *ctx, uint8_t *mac, uint32_t macLen);
void hmac_sha256_final(tHMACSHA256Ctx *ctx, uint8_t *mac, uint32_t macLen);
void hmac_sha384_final(tHMACSHA384Ctx *ctx, uint8_t *mac, uint32_t macLen);
void hmac_sha512_final(tHMACSHA512Ctx *ctx, uint8_t *mac, uint32_t macLen);

void hmac_sha224(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen);
void hmac_sha256(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen);
void hmac_sha384(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen);
void hmac_sha512(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen);

// ---- AES-128 (FIPS 197), encryption only ----

// Expands the 16-byte key into ctx; keyLen is not used (always AES-128). Returns 0.
int aes_set_key(const uint8_t key[AES_BlockSize], uint32_t keyLen, tAESCtx *ctx);
// Encrypts one block (in and out may be the same buffer). 0, or -1 when ctx is not set up.
int aesencrypt(const uint8_t in[AES_BlockSize], uint8_t out[AES_BlockSize], const tAESCtx *ctx);

// ---- AES-CMAC (RFC 4493) ----

// The 16-byte CMAC of msg[0..len) under the AES-128 key. 0, or -1 for a negative length
// (mac left untouched).
int AES_CMAC(const uint8_t key[AES_BlockSize], const uint8_t *msg, int len,
             uint8_t mac[AES_BlockSize]);

// The key expanded once (round keys and subkeys), for a key that computes many CMACs; Set is 0
// until AES_CMAC_SetKey has run, so a zero-initialised context counts as not set up.
struct tCMACKeyCtx {
    unsigned Set;
    alignas(16) unsigned char Opaque[256];
};
int AES_CMAC_SetKey(const uint8_t key[AES_BlockSize], tCMACKeyCtx *ctx); // 0
// The CMAC AES_CMAC gives under the key set, without expanding it again. 0, or -1 for a negative
// length or a context not set up (mac left untouched).
int AES_CMAC_Keyed(const tCMACKeyCtx *ctx, const uint8_t *msg, int len, uint8_t mac[AES_BlockSize]);

// ---- MAC comparison ----

// 1 when the first nBits bits of a and b agree (bytes in order, the leading bits of a partial
// last byte), else 0. The time taken depends on nBits only, never on where the MACs differ, so a
// forger learns nothing from how quickly a MAC is refused. nBits 0 compares nothing: 1.
int Crypto_MACEqual(const uint8_t *a, const uint8_t *b, uint32_t nBits);
