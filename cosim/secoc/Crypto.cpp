// Cryptographic primitives as thin calls into Nettle: each function casts the caller's context
// storage to Nettle's record and calls nettle_...; nothing is allocated, kept or logged.
#include <nettle/aes.h>
#include <nettle/cmac.h>
#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>

// Nettle names its functions nettle_... and maps the short names onto them with macros; twelve of
// those short names are our own functions, so the macros go and the calls below say nettle_...
#undef sha224_init
#undef sha224_update
#undef sha256_init
#undef sha256_update
#undef sha384_init
#undef sha384_update
#undef sha512_init
#undef sha512_update
#undef hmac_sha224_update
#undef hmac_sha256_update
#undef hmac_sha384_update
#undef hmac_sha512_update

#include "cosim/secoc/Crypto.h"

#include <algorithm>
#include <cstring>

namespace {

// Nettle's record is laid over the start of our storage by a cast, so the storage must be at least
// as large and at least as strictly aligned; otherwise Nettle would write past its end or access
// it misaligned.
template <class Ours, class Theirs>
constexpr bool fits = sizeof(Ours) >= sizeof(Theirs) && alignof(Ours) >= alignof(Theirs);

// A Nettle whose records outgrow the header's arrays stops the build here. The SHA-224 and SHA-384
// contexts are aliases of these types, so they need no lines of their own.
static_assert(fits<tSHA256Ctx, sha256_ctx>);
static_assert(fits<tSHA512Ctx, sha512_ctx>);
static_assert(fits<tHMACSHA256Ctx, hmac_sha256_ctx>);
static_assert(fits<tHMACSHA512Ctx, hmac_sha512_ctx>);
// Only the RoundKeys array is measured, because Rounds shares the struct and must not be counted
// as room for Nettle. The struct's alignment comes from the array's alignas, so it stands for the
// array's.
static_assert(sizeof(tAESCtx::RoundKeys) >= sizeof(aes128_ctx) && alignof(tAESCtx) >= alignof(aes128_ctx));
static_assert(sizeof(tCMACKeyCtx::Opaque) >= sizeof(cmac_aes128_ctx) && alignof(tCMACKeyCtx) >= alignof(cmac_aes128_ctx));
// AES_BlockSize serves as block, key and CMAC length at once, which holds only while all three
// Nettle constants equal it.
static_assert(SHA224_DigestSize == SHA224_DIGEST_SIZE && SHA256_DigestSize == SHA256_DIGEST_SIZE &&
              SHA384_DigestSize == SHA384_DIGEST_SIZE && SHA512_DigestSize == SHA512_DIGEST_SIZE &&
              AES_BlockSize == AES_BLOCK_SIZE && AES_BlockSize == AES128_KEY_SIZE &&
              AES_BlockSize == CMAC128_DIGEST_SIZE);

// The overload is picked by context type; through the aliases, the first also serves SHA-224 and
// the second SHA-384. The result points into the caller's record and is valid only as long as that
// record.
sha256_ctx *ng(tSHA256Ctx *c) { return reinterpret_cast<sha256_ctx *>(c->Opaque); }
sha512_ctx *ng(tSHA512Ctx *c) { return reinterpret_cast<sha512_ctx *>(c->Opaque); }
hmac_sha256_ctx *ng(tHMACSHA256Ctx *c) { return reinterpret_cast<hmac_sha256_ctx *>(c->Opaque); }
hmac_sha512_ctx *ng(tHMACSHA512Ctx *c) { return reinterpret_cast<hmac_sha512_ctx *>(c->Opaque); }

// Nettle's digest calls must not be asked for more than the digest size. For SHA-256, a macLen of
// 16 stays 16 and 40 becomes 32.
size_t clampLen(uint32_t macLen, size_t digestSize) { return std::min<size_t>(macLen, digestSize); }

} // namespace

// ---- SHA-2 ----

void sha224_init(tSHA224Ctx *ctx) { nettle_sha224_init(ng(ctx)); }
void sha256_init(tSHA256Ctx *ctx) { nettle_sha256_init(ng(ctx)); }
void sha384_init(tSHA384Ctx *ctx) { nettle_sha384_init(ng(ctx)); }
void sha512_init(tSHA512Ctx *ctx) { nettle_sha512_init(ng(ctx)); }

// SHA-224 runs SHA-256's compression and differs only in initial value and output length, so the
// SHA-256 update serves both; SHA-384 uses SHA-512's in the same way. Nettle takes the length
// before the data, the reverse of our order.
void sha224_update(tSHA224Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_sha256_update(ng(ctx), len, msg); }
void sha256_update(tSHA256Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_sha256_update(ng(ctx), len, msg); }
void sha384_update(tSHA384Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_sha512_update(ng(ctx), len, msg); }
void sha512_update(tSHA512Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_sha512_update(ng(ctx), len, msg); }

// The final must belong to the same hash as the init: both hashes share one context type, so
// neither the compiler nor the context reveals a mix-up. It also decides which initial value the
// context restarts from.
void sha224_final(tSHA224Ctx *ctx, uint8_t *digest) { nettle_sha224_digest(ng(ctx), SHA224_DigestSize, digest); }
void sha256_final(tSHA256Ctx *ctx, uint8_t *digest) { nettle_sha256_digest(ng(ctx), SHA256_DigestSize, digest); }
void sha384_final(tSHA384Ctx *ctx, uint8_t *digest) { nettle_sha384_digest(ng(ctx), SHA384_DigestSize, digest); }
void sha512_final(tSHA512Ctx *ctx, uint8_t *digest) { nettle_sha512_digest(ng(ctx), SHA512_DigestSize, digest); }

void sha224(const uint8_t *msg, uint32_t len, uint8_t *digest)
{
    // The context needs no initialiser because the init call fills it. The digest is written only
    // after the whole message has been absorbed, so digest may overlap msg.
    tSHA224Ctx ctx;
    sha224_init(&ctx);
    sha224_update(&ctx, msg, len);
    sha224_final(&ctx, digest);
}

void sha256(const uint8_t *msg, uint32_t len, uint8_t *digest)
{
    tSHA256Ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, msg, len);
    sha256_final(&ctx, digest);
}

void sha384(const uint8_t *msg, uint32_t len, uint8_t *digest)
{
    tSHA384Ctx ctx;
    sha384_init(&ctx);
    sha384_update(&ctx, msg, len);
    sha384_final(&ctx, digest);
}

void sha512(const uint8_t *msg, uint32_t len, uint8_t *digest)
{
    tSHA512Ctx ctx;
    sha512_init(&ctx);
    sha512_update(&ctx, msg, len);
    sha512_final(&ctx, digest);
}

// ---- HMAC ----

void hmac_sha224_init(tHMACSHA224Ctx *ctx, const uint8_t *key, uint32_t keyLen) { nettle_hmac_sha224_set_key(ng(ctx), keyLen, key); }
// Setting the key also starts the running state, so updates can follow at once; an update before
// any init would work on indeterminate storage.
void hmac_sha256_init(tHMACSHA256Ctx *ctx, const uint8_t *key, uint32_t keyLen) { nettle_hmac_sha256_set_key(ng(ctx), keyLen, key); }
void hmac_sha384_init(tHMACSHA384Ctx *ctx, const uint8_t *key, uint32_t keyLen) { nettle_hmac_sha384_set_key(ng(ctx), keyLen, key); }
void hmac_sha512_init(tHMACSHA512Ctx *ctx, const uint8_t *key, uint32_t keyLen) { nettle_hmac_sha512_set_key(ng(ctx), keyLen, key); }

void hmac_sha224_update(tHMACSHA224Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_hmac_sha256_update(ng(ctx), len, msg); }
void hmac_sha256_update(tHMACSHA256Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_hmac_sha256_update(ng(ctx), len, msg); }
void hmac_sha384_update(tHMACSHA384Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_hmac_sha512_update(ng(ctx), len, msg); }
void hmac_sha512_update(tHMACSHA512Ctx *ctx, const uint8_t *msg, uint32_t len) { nettle_hmac_sha512_update(ng(ctx), len, msg); }

void hmac_sha224_final(tHMACSHA224Ctx *ctx, uint8_t *mac, uint32_t macLen)
{
    // A macLen of 32 writes 28 bytes here; the rest of the caller's buffer keeps its old content.
    nettle_hmac_sha224_digest(ng(ctx), clampLen(macLen, SHA224_DigestSize), mac);
}
void hmac_sha256_final(tHMACSHA256Ctx *ctx, uint8_t *mac, uint32_t macLen)
{
    nettle_hmac_sha256_digest(ng(ctx), clampLen(macLen, SHA256_DigestSize), mac);
}
void hmac_sha384_final(tHMACSHA384Ctx *ctx, uint8_t *mac, uint32_t macLen)
{
    nettle_hmac_sha384_digest(ng(ctx), clampLen(macLen, SHA384_DigestSize), mac);
}
void hmac_sha512_final(tHMACSHA512Ctx *ctx, uint8_t *mac, uint32_t macLen)
{
    nettle_hmac_sha512_digest(ng(ctx), clampLen(macLen, SHA512_DigestSize), mac);
}

void hmac_sha224(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen)
{
    // The key is prepared anew in each one-shot call. For many messages under one key, a kept
    // context with one init and repeated update and final gives the same MACs with less work.
    tHMACSHA224Ctx ctx;
    hmac_sha224_init(&ctx, key, keyLen);
    hmac_sha224_update(&ctx, msg, msgLen);
    hmac_sha224_final(&ctx, mac, macLen);
}

void hmac_sha256(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen)
{
    tHMACSHA256Ctx ctx;
    hmac_sha256_init(&ctx, key, keyLen);
    hmac_sha256_update(&ctx, msg, msgLen);
    hmac_sha256_final(&ctx, mac, macLen);
}

void hmac_sha384(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen)
{
    tHMACSHA384Ctx ctx;
    hmac_sha384_init(&ctx, key, keyLen);
    hmac_sha384_update(&ctx, msg, msgLen);
    hmac_sha384_final(&ctx, mac, macLen);
}

void hmac_sha512(const uint8_t *key, uint32_t keyLen, const uint8_t *msg, uint32_t msgLen,
                 uint8_t *mac, uint32_t macLen)
{
    tHMACSHA512Ctx ctx;
    hmac_sha512_init(&ctx, key, keyLen);
    hmac_sha512_update(&ctx, msg, msgLen);
    hmac_sha512_final(&ctx, mac, macLen);
}

// ---- AES-128 ----

int aes_set_key(const uint8_t *key, uint32_t /*keyLen*/, tAESCtx *ctx)
{
    // The key length is fixed by the Nettle call, so key must have 16 readable bytes whatever
    // keyLen says.
    nettle_aes128_set_encrypt_key(reinterpret_cast<aes128_ctx *>(ctx->RoundKeys), key);
    ctx->Rounds = AES128_Rounds;
    return 0;
}

int aesencrypt(const uint8_t *in, uint8_t *out, const tAESCtx *ctx)
{
    // The test recognises a context that was zero-initialised or set up by aes_set_key; it relies
    // on the caller having done one or the other. On -1, out is untouched.
    if (ctx == nullptr || ctx->Rounds != AES128_Rounds)
        return -1;
    // Nettle expects a multiple of the block size, and destination before source.
    nettle_aes128_encrypt(reinterpret_cast<const aes128_ctx *>(ctx->RoundKeys), AES_BlockSize, out, in);
    return 0;
}

// ---- AES-CMAC ----

int AES_CMAC(const uint8_t *key, const uint8_t *msg, int len, uint8_t *mac)
{
    // Without this test, the conversion to size_t below would turn -1 into the largest size and
    // the update would read far beyond msg. A length of 0 passes and gives the CMAC of the empty
    // message.
    if (len < 0)
        return -1;
    cmac_aes128_ctx ctx;
    nettle_cmac_aes128_set_key(&ctx, key);
    nettle_cmac_aes128_update(&ctx, size_t(len), msg);
    nettle_cmac_aes128_digest(&ctx, AES_BlockSize, mac);
    return 0;
}

int AES_CMAC_SetKey(const uint8_t *key, tCMACKeyCtx *ctx)
{
    nettle_cmac_aes128_set_key(reinterpret_cast<cmac_aes128_ctx *>(ctx->Opaque), key);
    // AES_CMAC_Keyed accepts exactly this value, so it is set once the expanded key is in place.
    ctx->Set = 1;
    return 0;
}

int AES_CMAC_Keyed(const tCMACKeyCtx *ctx, const uint8_t *msg, int len, uint8_t *mac)
{
    if (ctx == nullptr || ctx->Set != 1 || len < 0)
        return -1;
    // The running state goes into a copy: the keyed context stays as set, also for other threads.
    cmac_aes128_ctx c;
    // The copy takes the size of Nettle's record, not all of Opaque; the assertion at the top
    // guarantees that Opaque holds that much.
    memcpy(&c, ctx->Opaque, sizeof c);
    nettle_cmac_aes128_update(&c, size_t(len), msg);
    nettle_cmac_aes128_digest(&c, AES_BlockSize, mac);
    return 0;
}

// ---- MAC comparison ----

int Crypto_MACEqual(const uint8_t *a, const uint8_t *b, uint32_t nBits)
{
    // For example, nBits 28 gives 3 whole bytes and 4 remaining bits, so a and b must each have 4
    // readable bytes.
    const uint32_t whole = nBits / 8, rest = nBits % 8;
    // With no whole bytes the result starts at 1, the neutral value for the AND below, and neither
    // pointer is read here.
    int equal = whole == 0 ? 1 : nettle_memeql_sec(a, b, whole);
    if (rest != 0) {
        // Keeps the leading bits of the last byte: for rest 4, 0xFF00 shifted right by 4 is
        // 0x0FF0, and its low byte is 0xF0.
        const uint8_t mask = uint8_t(0xFF00u >> rest);
        // Branch-free on the data: the difference folds into 0 or 1 without a comparison.
        const unsigned diff = unsigned((a[whole] ^ b[whole]) & mask);
        // A diff of 0 wraps to all ones, so bit 8 is set and the term is 1; a diff from 1 to 255
        // becomes 0 to 254, where bit 8 is clear, giving 0. The AND keeps an earlier mismatch
        // without returning early, which would make the time depend on the data.
        equal &= int(((diff - 1u) >> 8) & 1u);
    }
    return equal;
}
