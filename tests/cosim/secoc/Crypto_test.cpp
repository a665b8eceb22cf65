// The cryptographic primitives against the published vectors (FIPS 180-4, RFC 4231, FIPS 197,
// RFC 4493), against OpenSSL's libcrypto over random keys and messages, and against HMAC built by
// hand from the digests (block-size and longer keys). Also the constant-time MAC comparison.
#include "cosim/secoc/Crypto.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using tBytes = std::vector<uint8_t>;

// Takes two digits per byte and drops an odd last one: "abc" gives the single byte 0xab. A pair
// that does not start with a hex digit makes std::stoul throw.
tBytes hex(const std::string &h)
{
    tBytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}
// The bytes come without a terminating NUL, so the length is that of the visible text.
tBytes text(const std::string &s) { return tBytes(s.begin(), s.end()); }
// The parentheses matter: they select the constructor of n copies of v, where braces would build a
// list of two elements.
tBytes repeat(uint8_t v, size_t n) { return tBytes(n, v); }

// One digest or HMAC algorithm as the tests see it: ours one shot, ours in pieces, libcrypto's.
struct tAlgo {
    // Used in the trace messages, so that a failure inside a loop over Algos shows its algorithm.
    const char *Name;
    uint32_t Size;  // digest size [bytes]
    // The HMAC tests derive their key lengths from this, since a key is treated differently once
    // it exceeds the block.
    uint32_t Block; // block size [bytes]
    void (*Digest)(const uint8_t *, uint32_t, uint8_t *);
    void (*Pieces)(const tBytes &msg, size_t split, uint8_t *digest);
    // Arguments in order: key and its length, message and its length, then the MAC buffer and the
    // number of bytes wanted.
    void (*Hmac)(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t);
    void (*HmacPieces)(const tBytes &key, const tBytes &msg, size_t split, uint8_t *mac, uint32_t len);
    // A function rather than its result, so the table can be built without calling libcrypto.
    const EVP_MD *(*Evp)();
};

// The context type and its three functions are template arguments, so each instance is a plain
// function of one signature whose address fits tAlgo::Pieces. The split must not exceed the
// message size, or the second length would wrap around.
template <class Ctx, void (*Init)(Ctx *), void (*Update)(Ctx *, const uint8_t *, uint32_t),
          void (*Final)(Ctx *, uint8_t *)>
void pieces(const tBytes &msg, size_t split, uint8_t *digest)
{
    Ctx ctx;
    Init(&ctx);
    // With split 0 this update is empty, and with split equal to the message size the next one is.
    // Both must leave the digest as in one call.
    Update(&ctx, msg.data(), uint32_t(split));
    Update(&ctx, msg.data() + split, uint32_t(msg.size() - split));
    Final(&ctx, digest);
}

// The HMAC counterpart of pieces: the key enters at Init only, and the length wanted is given at
// Final. The same limit on split applies.
template <class Ctx, void (*Init)(Ctx *, const uint8_t *, uint32_t),
          void (*Update)(Ctx *, const uint8_t *, uint32_t), void (*Final)(Ctx *, uint8_t *, uint32_t)>
void hmacPieces(const tBytes &key, const tBytes &msg, size_t split, uint8_t *mac, uint32_t len)
{
    Ctx ctx;
    Init(&ctx, key.data(), uint32_t(key.size()));
    Update(&ctx, msg.data(), uint32_t(split));
    Update(&ctx, msg.data() + split, uint32_t(msg.size() - split));
    Final(&ctx, mac, len);
}

// The order is part of the tests: the digest cases name an algorithm by its index, the RFC 4231
// rows list their MACs in this order, and the test of an overlong MAC takes index 1 for SHA256. A
// new entry belongs at the end, with the loops that stop at 4 in mind.
const tAlgo Algos[] = {
    {"SHA224", SHA224_DigestSize, 64, sha224, pieces<tSHA224Ctx, sha224_init, sha224_update, sha224_final>,
     hmac_sha224, hmacPieces<tHMACSHA224Ctx, hmac_sha224_init, hmac_sha224_update, hmac_sha224_final>, EVP_sha224},
    {"SHA256", SHA256_DigestSize, 64, sha256, pieces<tSHA256Ctx, sha256_init, sha256_update, sha256_final>,
     hmac_sha256, hmacPieces<tHMACSHA256Ctx, hmac_sha256_init, hmac_sha256_update, hmac_sha256_final>, EVP_sha256},
    {"SHA384", SHA384_DigestSize, 128, sha384, pieces<tSHA384Ctx, sha384_init, sha384_update, sha384_final>,
     hmac_sha384, hmacPieces<tHMACSHA384Ctx, hmac_sha384_init, hmac_sha384_update, hmac_sha384_final>, EVP_sha384},
    {"SHA512", SHA512_DigestSize, 128, sha512, pieces<tSHA512Ctx, sha512_init, sha512_update, sha512_final>,
     hmac_sha512, hmacPieces<tHMACSHA512Ctx, hmac_sha512_init, hmac_sha512_update, hmac_sha512_final>, EVP_sha512},
};

// The buffer has exactly the digest size, so a digest written too long would run over its end.
tBytes digestOf(const tAlgo &a, const tBytes &msg)
{
    tBytes d(a.Size);
    a.Digest(msg.data(), uint32_t(msg.size()), d.data());
    return d;
}

// Prefilling with 0xEE makes bytes the function leaves alone recognisable, which the test asking
// for more than a digest relies on.
tBytes hmacOf(const tAlgo &a, const tBytes &key, const tBytes &msg, uint32_t len)
{
    tBytes m(len, 0xEE);
    a.Hmac(key.data(), uint32_t(key.size()), msg.data(), uint32_t(msg.size()), m.data(), len);
    return m;
}

// ---- published vectors ----

TEST(Crypto, DigestsOfFIPS180)
{
    const tBytes abc = text("abc");
    // This message has 56 bytes: with the padding byte and the 8-byte length it needs 65, so
    // padding spills into a second 64-byte block. The 112 bytes of two512 do the same to a
    // 128-byte block, 112 + 1 + 16 = 129.
    const tBytes two256 = text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    const tBytes two512 = text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu");
    struct {
        int Algo;
        // A reference, so the messages must outlive the table; they are locals declared before it.
        const tBytes &Msg;
        const char *Digest;
    } cases[] = {
        {0, abc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {0, two256, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {1, abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {1, two256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {2, abc, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {2, two512, "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {3, abc, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {3, two512, "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    };
    for (const auto &c : cases) {
        const tAlgo &a = Algos[c.Algo];
        SCOPED_TRACE(a.Name);
        EXPECT_EQ(digestOf(a, c.Msg), hex(c.Digest));
        // For "abc" the splits are 0, 1, 1 and 3; for the 112-byte message 0, 1, 56 and 112, none
        // of which fills a block before Final.
        for (size_t split : {size_t(0), size_t(1), c.Msg.size() / 2, c.Msg.size()}) {
            tBytes d(a.Size);
            a.Pieces(c.Msg, split, d.data());
            EXPECT_EQ(d, hex(c.Digest)) << "split at " << split;
        }
    }
}

TEST(Crypto, HMACsOfRFC4231)
{
    struct {
        tBytes Key, Msg;
        uint32_t Len; // bytes of the MAC compared (test case 5 truncates to 128 bits)
        // One MAC per entry of Algos, in that order. With a Len of 16 each is 32 hex digits long.
        const char *Mac[4];
    } cases[] = {
        {repeat(0x0b, 20), text("Hi There"), 0,
         {"896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22",
          "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
          "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6",
          "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"}},
        {text("Jefe"), text("what do ya want for nothing?"), 0,
         {"a30e01098bc6dbbf45690f3a7e9e6d0f8bbea2a39e6148008fd05e44",
          "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
          "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649",
          "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"}},
        {repeat(0x0c, 20), text("Test With Truncation"), 16,
         {"0e2aea68a90c8d37c988bcdb9fca6fa8", "a3b6167473100ee06e0c796c2955552b",
          "3abf34c3503b2a23a46efc619baef897", "415fad6271580a531d4179bc891d87a6"}},
        {repeat(0xaa, 131), text("Test Using Larger Than Block-Size Key - Hash Key First"), 0,
         {"95e9a0db962095adaebe9b2d6f0dbce2d499f112f2d2b7273fa6870e",
          "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
          "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952",
          "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"}},
    };
    // The last row's key of 131 bytes exceeds both block sizes, 64 and 128, so all four algorithms
    // have to hash it first.
    for (const auto &c : cases) {
        for (int i = 0; i < 4; ++i) {
            const tAlgo &a = Algos[i];
            SCOPED_TRACE(std::string(a.Name) + " key of " + std::to_string(c.Key.size()));
            // A Len of 0 stands for the whole digest, whose size depends on the algorithm.
            const uint32_t len = c.Len ? c.Len : a.Size;
            EXPECT_EQ(hmacOf(a, c.Key, c.Msg, len), hex(c.Mac[i]));
            tBytes m(len);
            // Splitting at a third also covers uneven pieces: the 8 bytes of "Hi There" are fed as
            // 2 and 6.
            a.HmacPieces(c.Key, c.Msg, c.Msg.size() / 3, m.data(), len);
            EXPECT_EQ(m, hex(c.Mac[i]));
        }
    }
}

TEST(Crypto, AESOfFIPS197AndUnsetContext)
{
    const tBytes key = hex("000102030405060708090a0b0c0d0e0f");
    const tBytes plain = hex("00112233445566778899aabbccddeeff");
    // Zero-initialised on purpose: the first call expects this state to be recognised as having no
    // key.
    tAESCtx ctx{};
    uint8_t out[AES_BlockSize];
    // The pattern shows whether the failing call touched the output; an uninitialised buffer could
    // not prove that.
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(aesencrypt(plain.data(), out, &ctx), -1); // never set up
    EXPECT_EQ(tBytes(out, out + 16), repeat(0x5A, 16)) << "nothing written on failure";

    EXPECT_EQ(aes_set_key(key.data(), 16, &ctx), 0);
    EXPECT_EQ(ctx.Rounds, 10u);
    ASSERT_EQ(aesencrypt(plain.data(), out, &ctx), 0);
    EXPECT_EQ(tBytes(out, out + 16), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // Input and output are the same buffer, so the function must not overwrite input it still
    // needs. The expected value is computed below from a separate copy of the ciphertext.
    ASSERT_EQ(aesencrypt(out, out, &ctx), 0); // in place: the encryption of the ciphertext
    uint8_t twice[AES_BlockSize];
    const tBytes first = hex("69c4e0d86a7b0430d8cdb78070b4c55a");
    aesencrypt(first.data(), twice, &ctx);
    EXPECT_EQ(tBytes(out, out + 16), tBytes(twice, twice + 16));
}

TEST(Crypto, CMACOfRFC4493)
{
    const tBytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const tBytes msg = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct {
        // Bytes taken from the front of msg. Lengths 16 and 64 end on a complete block, while 0
        // and 40 (two blocks and 8 bytes) end on one that CMAC pads, so both ways of treating the
        // last block are run.
        int Len;
        const char *Mac;
    } cases[] = {
        {0, "bb1d6929e95937287fa37d129b756746"},
        {16, "070a16b46b4d4144f79bdd9dd04a287c"},
        {40, "dfa66747de9ae63030ca32611497c827"},
        {64, "51f0bebf7e3b9d92fc49741779363cfe"},
    };
    // The key expanded once serves every case, in turn and again: no state stays behind.
    tCMACKeyCtx keyed{};
    uint8_t mac[AES_BlockSize];
    // Neither refused call below, one with a context lacking a key and one with a null context,
    // may alter this pattern.
    std::memset(mac, 0x5A, sizeof mac);
    EXPECT_EQ(AES_CMAC_Keyed(&keyed, msg.data(), 16, mac), -1) << "not set up";
    EXPECT_EQ(AES_CMAC_Keyed(nullptr, msg.data(), 16, mac), -1);
    EXPECT_EQ(tBytes(mac, mac + 16), repeat(0x5A, 16));
    ASSERT_EQ(AES_CMAC_SetKey(key.data(), &keyed), 0);
    // The second round repeats all lengths on the same context, so anything the first round left
    // in it would show as a wrong MAC.
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases) {
            ASSERT_EQ(AES_CMAC(key.data(), msg.data(), c.Len, mac), 0);
            EXPECT_EQ(tBytes(mac, mac + 16), hex(c.Mac)) << "length " << c.Len;
            // Cleared because mac still holds the right answer from the one-shot call, which would
            // hide a keyed call that wrote nothing.
            std::memset(mac, 0, sizeof mac);
            ASSERT_EQ(AES_CMAC_Keyed(&keyed, msg.data(), c.Len, mac), 0);
            EXPECT_EQ(tBytes(mac, mac + 16), hex(c.Mac)) << "keyed, length " << c.Len << ", round " << round;
        }
    std::memset(mac, 0x5A, sizeof mac);
    // The length is signed, and a negative one must be refused before anything is written, in the
    // one-shot and the keyed form alike.
    EXPECT_EQ(AES_CMAC(key.data(), msg.data(), -1, mac), -1);
    EXPECT_EQ(AES_CMAC_Keyed(&keyed, msg.data(), -1, mac), -1);
    EXPECT_EQ(tBytes(mac, mac + 16), repeat(0x5A, 16));
}

// ---- HMAC keys by hand: a key of block size enters the pads as it is, a longer one by its digest ----

tBytes hmacByHand(const tAlgo &a, tBytes key, const tBytes &msg)
{
    // Strictly greater: a key of exactly the block size stays as it is. A SHA256 key of 65 bytes
    // becomes its 32-byte digest, which the resize then fills with zeros to 64.
    if (key.size() > a.Block)
        key = digestOf(a, key);
    // Must follow the hashing, since resizing first would cut a long key off instead of replacing
    // it by its digest.
    key.resize(a.Block, 0);
    tBytes inner(key), outer(key);
    for (auto &b : inner) b ^= 0x36;
    for (auto &b : outer) b ^= 0x5c;
    inner.insert(inner.end(), msg.begin(), msg.end());
    // The inner digest covers the padded key and the message; the outer one covers the other pad
    // and this result, not the message again.
    const tBytes ih = digestOf(a, inner);
    outer.insert(outer.end(), ih.begin(), ih.end());
    return digestOf(a, outer);
}

TEST(Crypto, HMACKeyOfBlockSizeAsIsLongerByDigest)
{
    std::mt19937 rng(151);
    const tBytes msg = text("secured PDU payload");
    for (const tAlgo &a : Algos) {
        // For a 64-byte block these are 63, 64, 65 and 135 bytes, for a 128-byte block 127, 128,
        // 129 and 263: both sides of the limit and a key of more than two blocks.
        for (uint32_t keyLen : {a.Block - 1, a.Block, a.Block + 1, 2 * a.Block + 7}) {
            SCOPED_TRACE(std::string(a.Name) + " key of " + std::to_string(keyLen));
            tBytes key(keyLen);
            for (auto &b : key) b = uint8_t(rng());
            const tBytes mac = hmacOf(a, key, msg, a.Size);
            EXPECT_EQ(mac, hmacByHand(a, key, msg));
            // A key above the block size and its digest used as the key are interchangeable, so
            // both calls must give the same MAC. At or below the block size they must not.
            if (keyLen > a.Block)
                EXPECT_EQ(mac, hmacOf(a, digestOf(a, key), msg, a.Size));
            else // a block-size key is not hashed: its digest as key gives another MAC
                EXPECT_NE(mac, hmacOf(a, digestOf(a, key), msg, a.Size));
        }
    }
}

TEST(Crypto, HMACLengthAboveDigestWritesDigestOnly)
{
    const tAlgo &a = Algos[1];
    const tBytes key = text("Jefe"), msg = text("what do ya want for nothing?");
    // Asks for 40 bytes of a 32-byte digest. The first 32 must be the full MAC, and the last 8
    // must keep the 0xEE from hmacOf.
    tBytes m = hmacOf(a, key, msg, a.Size + 8);
    EXPECT_EQ(tBytes(m.begin(), m.begin() + a.Size), hmacOf(a, key, msg, a.Size));
    EXPECT_EQ(tBytes(m.begin() + a.Size, m.end()), repeat(0xEE, 8));
}

// ---- against libcrypto over random keys and messages of 0 to 1,000 bytes ----

TEST(Crypto, RandomInputsAgreeWithLibcrypto)
{
    std::mt19937 rng(4231);
    // Lengths around the block limits: 55 + 1 + 8 just fills a 64-byte block and 56 spills over,
    // as do 111 + 1 + 16 and 112 for 128 bytes; 15 to 17 surround the AES block.
    std::vector<size_t> lengths = {0, 1, 15, 16, 17, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000};
    // The remainder by 1001 makes 0 and 1000 both possible.
    for (int i = 0; i < 150; ++i)
        lengths.push_back(rng() % 1001);
    // One cipher context serves all messages; each comparison initialises it again with that
    // message's key.
    EVP_CIPHER_CTX *aes = EVP_CIPHER_CTX_new();
    ASSERT_NE(aes, nullptr);
    for (size_t n : lengths) {
        SCOPED_TRACE("message of " + std::to_string(n));
        // Keys of 0 to 199 bytes fall below and above both HMAC block sizes, so the empty and the
        // hashed key can occur too.
        tBytes msg(n), key(rng() % 200), aesKey(16);
        for (auto &b : msg) b = uint8_t(rng());
        for (auto &b : key) b = uint8_t(rng());
        for (auto &b : aesKey) b = uint8_t(rng());
        static const uint8_t none = 0; // libcrypto wants a pointer also for no bytes
        const uint8_t *m = n ? msg.data() : &none, *k = key.empty() ? &none : key.data();

        for (const tAlgo &a : Algos) {
            SCOPED_TRACE(a.Name);
            unsigned char ref[EVP_MAX_MD_SIZE];
            unsigned refLen = 0;
            ASSERT_EQ(EVP_Digest(m, n, ref, &refLen, a.Evp(), nullptr), 1);
            // Our side gets msg.data() itself, which may be null for an empty message, so a length
            // of 0 has to work without a valid pointer.
            EXPECT_EQ(digestOf(a, msg), tBytes(ref, ref + refLen));
            tBytes d(a.Size);
            // The condition avoids a remainder by zero. For other lengths the split lies below n,
            // so the second piece has at least one byte.
            a.Pieces(msg, n ? rng() % n : 0, d.data());
            EXPECT_EQ(d, tBytes(ref, ref + refLen));

            // This reuses ref and refLen, so the digest comparisons have to come before it.
            ASSERT_NE(HMAC(a.Evp(), k, int(key.size()), m, n, ref, &refLen), nullptr);
            EXPECT_EQ(hmacOf(a, key, msg, a.Size), tBytes(ref, ref + refLen)) << "key of " << key.size();
        }

        uint8_t mac[AES_BlockSize];
        ASSERT_EQ(AES_CMAC(aesKey.data(), m, int(n), mac), 0);
        unsigned char ref[AES_BlockSize];
        size_t refLen = 0;
        ASSERT_NE(EVP_Q_mac(nullptr, "CMAC", nullptr, "AES-128-CBC", nullptr, aesKey.data(), 16, m, n,
                            ref, sizeof ref, &refLen),
                  nullptr);
        EXPECT_EQ(tBytes(mac, mac + 16), tBytes(ref, ref + refLen));
        tCMACKeyCtx keyed{};
        ASSERT_EQ(AES_CMAC_SetKey(aesKey.data(), &keyed), 0);
        ASSERT_EQ(AES_CMAC_Keyed(&keyed, m, int(n), mac), 0);
        EXPECT_EQ(tBytes(mac, mac + 16), tBytes(ref, ref + refLen)) << "keyed";

        // The block comparison reads 16 bytes from the message, so shorter ones are left out.
        if (n >= AES_BlockSize) {
            tAESCtx ctx{};
            aes_set_key(aesKey.data(), 16, &ctx);
            // The second block in refOut leaves room for libcrypto, whose update may write more
            // than it was given in general.
            uint8_t out[AES_BlockSize], refOut[2 * AES_BlockSize];
            ASSERT_EQ(aesencrypt(msg.data(), out, &ctx), 0);
            int outLen = 0;
            // ECB over a single block is the bare AES block function, which is what aesencrypt
            // computes.
            ASSERT_EQ(EVP_EncryptInit_ex(aes, EVP_aes_128_ecb(), nullptr, aesKey.data(), nullptr), 1);
            EVP_CIPHER_CTX_set_padding(aes, 0);
            ASSERT_EQ(EVP_EncryptUpdate(aes, refOut, &outLen, msg.data(), AES_BlockSize), 1);
            ASSERT_EQ(outLen, AES_BlockSize);
            EXPECT_EQ(tBytes(out, out + 16), tBytes(refOut, refOut + 16));
        }
    }
    EVP_CIPHER_CTX_free(aes);
}

// ---- constant-time MAC comparison over leading bits ----

TEST(Crypto, MACEqualComparesLeadingBits)
{
    // Eight bytes, so 64 is the largest bit count the cases may use.
    const tBytes mac = hex("a1b2c3d4e5f60718");
    struct {
        // Counted from the top bit of the first byte. With 12, byte 1 takes part with its upper
        // half only: flipping 0x10 there is seen, 0x0F is not. With 61, byte 7 counts with its top
        // five bits, so 0x08 is the last bit that matters and 0x07 lies outside.
        uint32_t Bits;
        int Byte;     // byte flipped in the second MAC (-1: none)
        uint8_t Flip; // bits flipped there
        int Equal;
    } cases[] = {
        {0, 0, 0xFF, 1},  // nothing compared
        {4, -1, 0, 1},
        {4, 0, 0x10, 0},  // lowest of the four leading bits
        {4, 0, 0x0F, 1},  // only bits past the fourth
        {8, 0, 0x01, 0},
        {12, 1, 0x10, 0},
        {12, 1, 0x0F, 1},
        {24, 2, 0x01, 0},
        {24, 3, 0x80, 1}, // the byte after the MAC
        {64, 7, 0x01, 0},
        {64, -1, 0, 1},
        {61, 7, 0x07, 1},
        {61, 7, 0x08, 0},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so flips do not add up.
        tBytes other = mac;
        // A Byte of -1 must not reach the index, where the conversion to size_t would make it
        // huge.
        if (c.Byte >= 0)
            other[size_t(c.Byte)] ^= c.Flip;
        // Compared with exactly 1 or 0, so another nonzero value for equal MACs would fail.
        EXPECT_EQ(Crypto_MACEqual(mac.data(), other.data(), c.Bits), c.Equal)
            << c.Bits << " bits, byte " << c.Byte << " flipped by " << int(c.Flip);
    }
}

} // namespace
