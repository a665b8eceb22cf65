// Tests of binary values in parameter files: the MD5 and base64 coders, the exact text form
// (check block, fill bytes, line split), damage detection, and the public getters and setters
// through a handle, including a trip through the writer and the reader.
#include "tests/infofile/InfoTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// The internal pieces of the binary coder are checked against known values directly.

namespace {

// Lowercase, high nibble first, which is the form of the digest strings that the MD5 tests compare
// with.
std::string hex(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The line split carries no information: the decoder takes the lines run together, with nothing
// between them.
std::string join(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines) s += l;
    return s;
}

// Decoded block P of a joined binary text (behind the 32 check characters).
std::vector<uint8_t> blockP(const std::string &joined)
{
    // The 32 characters skipped are the 24-byte check block. The result still carries the line
    // feeds that filled the last group, so its size can exceed the 12 header bytes plus the data
    // by one or two. The text must have at least 32 characters, or substr throws.
    std::vector<uint8_t> p;
    EXPECT_EQ(infoBase64Decode(std::string_view(joined).substr(32), p), 0);
    return p;
}

// Rebuilds a binary text around a hand-made block P with a valid check block, so that only
// the content of P is wrong.
std::string textAround(const std::vector<uint8_t> &p)
{
    // T has to be encoded first, because the check block holds its length in characters and its
    // MD5.
    std::string t;
    infoBase64Encode(p.data(), p.size(), t);
    // Bytes 20 to 23, the mask M, stay zero. The length field is defined as length XOR M, so with
    // M = 0 the plain big-endian length is already the right value.
    uint8_t c[24] = {};
    uint32_t len = uint32_t(t.size());
    c[0] = uint8_t(len >> 24), c[1] = uint8_t(len >> 16), c[2] = uint8_t(len >> 8),
    c[3] = uint8_t(len);
    infoMD5(t.data(), t.size(), c + 4);
    std::string h;
    // 24 bytes are eight whole groups of three, so this gives exactly 32 characters and no fill.
    infoBase64Encode(c, sizeof c, h);
    return h + t;
}

// The 12 bytes at the start of P: unpacked size S and stored size Z, both big-endian, then the
// method (0 stored, 1 zlib) and three zero bytes. The values are not checked, so a test can build
// contradictory headers.
std::vector<uint8_t> header(uint32_t s, uint32_t z, uint8_t method)
{
    return {uint8_t(s >> 24),
            uint8_t(s >> 16),
            uint8_t(s >> 8),
            uint8_t(s),
            uint8_t(z >> 24),
            uint8_t(z >> 16),
            uint8_t(z >> 8),
            uint8_t(z),
            method,
            0,
            0,
            0};
}

// Reduces a decode to its error code. On success the buffer belongs to the caller and is freed
// here; on failure the pointer is not touched.
int decodeErr(const std::string &text)
{
    void *data = nullptr;
    uint32_t size = 0;
    int err = infoBinDecode(text, &data, &size);
    if (err == 0) free(data);
    return err;
}

} // namespace

TEST(InfoBinCoder, Md5MatchesRfc1321TestSuite)
{
    static const struct {
        const char *in;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        uint8_t d[16];
        infoMD5(c.in, strlen(c.in), d);
        EXPECT_EQ(hex(d, 16), c.digest) << '"' << c.in << '"';
    }
}

// 55 bytes plus the 0x80 marker and the 8-byte length make exactly 64. One byte more pushes the
// length into a second block, and 1000 bytes are 15 full blocks with 40 bytes left over.
TEST(InfoBinCoder, Md5AcrossBlockAndPaddingBoundaries)
{
    // 55, 56 and 64 bytes put the length field into the same, the next and a fresh block
    static const struct {
        size_t n;
        const char *digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {64, "014842d480b571495a4a0363793f7367"},
        {1000, "cabe45dcc9ae5b66ba86600cca6b8ba8"},
    };
    for (const auto &c : cases) {
        std::string in(c.n, 'a');
        uint8_t d[16];
        infoMD5(in.data(), in.size(), d);
        EXPECT_EQ(hex(d, 16), c.digest) << c.n << " bytes";
    }
}

// "f" is encoded as the bytes 66 0A 0A, which gives "ZgoK". Text made this way has no '=' and its
// length is a multiple of four.
TEST(InfoBinCoder, Base64FillsTheLastGroupWithLineFeedsInsteadOfPadding)
{
    static const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {"f", "ZgoK"},
        {"fo", "Zm8K"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYgoK"},
        {"fooba", "Zm9vYmEK"},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto &c : cases) {
        std::string out;
        infoBase64Encode(reinterpret_cast<const uint8_t *>(c.in), strlen(c.in), out);
        EXPECT_EQ(out, c.out);
        std::vector<uint8_t> back;
        ASSERT_EQ(infoBase64Decode(out, back), 0);
        // The decoder does not strip the fill: "ZgoK" comes back as three bytes. The real length
        // must therefore travel separately, which is the job of Z in the header.
        ASSERT_GE(back.size(), strlen(c.in));
        EXPECT_EQ(std::string(back.begin(), back.begin() + long(strlen(c.in))), c.in);
        for (size_t i = strlen(c.in); i < back.size(); i++) EXPECT_EQ(back[i], 0x0A);
    }
}

TEST(InfoBinCoder, Base64DecoderRejectsForeignCharactersAndBrokenGroups)
{
    std::vector<uint8_t> out;
    EXPECT_EQ(infoBase64Decode("Zm9v", out), 0);
    // Three characters are not a whole group. '=' is refused like any other foreign character,
    // since this form has no padding.
    EXPECT_EQ(infoBase64Decode("Zm9", out), -1);
    EXPECT_EQ(infoBase64Decode("Zm9=", out), -1);
    EXPECT_EQ(infoBase64Decode("Zm 9", out), -1);
    // A byte above 0x7F is negative where char is signed, so the decoder must not use it directly
    // as a table index.
    EXPECT_EQ(infoBase64Decode("Zm9\xC3", out), -1);
}

// Expected texts were computed independently from the layout: P = sizes, method, zero bytes
// and data, base64 with 0x0A fill; C = length XOR M, MD5 of T, M.
TEST(InfoBinCoder, TextFormIsExactByteForByte)
{
    uint8_t one = 0x5A;
    // One data byte gives a P of 13 bytes, filled to 15, so T has 20 characters. The length field
    // is 20 XOR 0x12345678 = 0x1234566C, the "EjRWb..." at the front; the mask itself ends the
    // check block as "NFZ4".
    EXPECT_EQ(infoBinEncode(&one, 1, 0, 0x12345678),
              std::vector<std::string>{"EjRWbB3887+L9wk73St/RECYVjQSNFZ4AAAAAQAAAAEAAAAAWgoK"});

    uint8_t seq[100];
    for (int i = 0; i < 100; i++) seq[i] = uint8_t(i);
    // P has 112 bytes, filled to 114, so T has 152 characters: 32 behind the check block, then
    // lines of 64 and 56.
    std::vector<std::string> want = {
        "3q2+dx/RA1rwtR0ArNumlQZZ0PDerb7vAAAAZAAAAGQAAAAAAAECAwQFBgcICQoL",
        "DA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7",
        "PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYwoK"};
    EXPECT_EQ(infoBinEncode(seq, sizeof seq, 0, 0xDEADBEEF), want);
    // data that zlib cannot shrink stay stored even when compression is asked for
    EXPECT_EQ(infoBinEncode(&one, 1, 1, 0x12345678)[0],
              "EjRWbB3887+L9wk73St/RECYVjQSNFZ4AAAAAQAAAAEAAAAAWgoK");
}

TEST(InfoBinCoder, LinesSplitAfter32ThenEvery64Characters)
{
    // 12 bytes give a T of 32 characters, which just fills the first line and must not leave an
    // empty second one. 84 and 85 bytes give 128 and 132 characters, so the last line grows from
    // 32 to 36.
    for (uint32_t n : {1u, 8u, 12u, 36u, 84u, 85u, 1000u}) {
        std::vector<uint8_t> data(n, 0x33);
        std::vector<std::string> lines = infoBinEncode(data.data(), n, 0, 7);
        // Header plus data, rounded up to whole groups of three bytes, at four characters a group.
        size_t tChars = (12 + n + 2) / 3 * 4;
        ASSERT_EQ(lines[0].size(), 32 + std::min<size_t>(tChars, 32)) << n;
        // The first and the last line are left out, as their lengths follow other rules.
        for (size_t i = 1; i + 1 < lines.size(); i++) EXPECT_EQ(lines[i].size(), 64u) << n;
        if (lines.size() > 1) {
            EXPECT_GE(lines.back().size(), 1u);
            EXPECT_LE(lines.back().size(), 64u);
        }
        EXPECT_EQ(join(lines).size(), 32 + tChars);
        EXPECT_EQ(join(lines).find('='), std::string::npos);
    }
}

TEST(InfoBinCoder, CompressionIsUsedOnlyWhenItShrinksTheData)
{
    std::vector<uint8_t> zeros(1000, 0);
    std::string z = join(infoBinEncode(zeros.data(), 1000, 1, 1));
    std::vector<uint8_t> p = blockP(z);
    // Byte 8 of P is the method, so it shows whether the encoder really compressed.
    EXPECT_EQ(p[8], 1);
    EXPECT_LT(z.size(), 100u);

    // The fixed seed makes the bytes the same on each run. The zlib header and checksum alone add
    // six bytes, so ten random bytes grow and must be stored.
    std::mt19937 rng(42);
    std::vector<uint8_t> noise(10);
    for (uint8_t &b : noise) b = uint8_t(rng());
    EXPECT_EQ(blockP(join(infoBinEncode(noise.data(), 10, 1, 1)))[8], 0);
    EXPECT_EQ(blockP(join(infoBinEncode(zeros.data(), 1000, 0, 1)))[8], 0);

    for (const auto *d : {&zeros, &noise}) {
        for (int compress : {0, 1}) {
            void *out = nullptr;
            uint32_t size = 0;
            std::string text = join(infoBinEncode(d->data(), uint32_t(d->size()), compress, 99));
            ASSERT_EQ(infoBinDecode(text, &out, &size), 0);
            ASSERT_EQ(size, d->size());
            EXPECT_EQ(memcmp(out, d->data(), size), 0);
            free(out);
        }
    }
}

// The check block has to catch every change here, since the altered texts are mostly still valid
// base64.
TEST(InfoBinCoder, AnyDamageToTheTextIsCorruptData)
{
    std::vector<uint8_t> data(300);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7);
    for (int compress : {0, 1}) {
        const std::string good = join(infoBinEncode(data.data(), 300, compress, 0x0BADF00D));
        ASSERT_EQ(decodeErr(good), 0);
        // Position 0 lies in the length field, 5 straddles length and digest, 31 is the end of the
        // mask, and 32 is the first character of T. A changed mask is noticed because the length
        // no longer comes out right.
        for (size_t pos : {size_t(0), size_t(5), size_t(31), size_t(32), size_t(40),
                           good.size() / 2, good.size() - 1}) {
            std::string bad = good;
            // Both letters belong to the base64 alphabet and the choice guarantees a real change,
            // so the character check cannot be what rejects the text.
            bad[pos] = bad[pos] == 'A' ? 'B' : 'A';
            EXPECT_EQ(decodeErr(bad), InfoErr_BinCorrupt) << "changed at " << pos;
        }
        // 64 characters are whole groups, so what remains still decodes as base64; length and
        // digest must reveal the loss.
        EXPECT_EQ(decodeErr(good.substr(0, good.size() - 64)), InfoErr_BinCorrupt) << "line lost";
        EXPECT_EQ(decodeErr(good.substr(0, 31)), InfoErr_BinCorrupt) << "check block cut";
        EXPECT_EQ(decodeErr(good.substr(0, 32)), InfoErr_BinCorrupt) << "data gone";
        EXPECT_EQ(decodeErr(good + "AAAA"), InfoErr_BinCorrupt) << "text appended";
    }
}

TEST(InfoBinCoder, ConsistentTextWithWrongContentIsStillRejected)
{
    auto with = [](std::vector<uint8_t> p, std::vector<uint8_t> payload) {
        p.insert(p.end(), payload.begin(), payload.end());
        return textAround(p);
    };
    // sanity: the helper builds acceptable text
    EXPECT_EQ(decodeErr(with(header(3, 3, 0), {1, 2, 3})), 0);

    // An unknown method is reported as BinFormat, not BinCorrupt: the text is intact but in a form
    // this decoder does not know.
    EXPECT_EQ(decodeErr(with(header(3, 3, 2), {1, 2, 3})), InfoErr_BinFormat);
    EXPECT_EQ(decodeErr(with(header(3, 3, 255), {1, 2, 3})), InfoErr_BinFormat);
    // Stored data are not changed in size, so S and Z must agree. In the next case they agree, but
    // Z claims nine bytes where P has just three plus fill.
    EXPECT_EQ(decodeErr(with(header(4, 3, 0), {1, 2, 3})), InfoErr_BinCorrupt) << "S != Z";
    EXPECT_EQ(decodeErr(with(header(9, 9, 0), {1, 2, 3})), InfoErr_BinCorrupt) << "Z too long";
    EXPECT_EQ(decodeErr(textAround({0, 0, 0})), InfoErr_BinCorrupt) << "P shorter than head";
    EXPECT_EQ(decodeErr(with(header(3, 3, 1), {1, 2, 3})), InfoErr_BinCorrupt) << "no zlib";

    // a real zlib stream of 1000 zeros with a wrong unpacked size
    std::vector<uint8_t> zeros(1000, 0);
    std::vector<uint8_t> p = blockP(join(infoBinEncode(zeros.data(), 1000, 1, 0)));
    uint32_t z = uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7];
    // Cutting at Z drops the fill bytes, so that textAround starts from the bare stream and adds
    // its own fill.
    std::vector<uint8_t> stream(p.begin() + 12, p.begin() + 12 + z);
    // Accepting the right size first proves that the next failures come from S alone. One byte too
    // few and one too many are both refused.
    EXPECT_EQ(decodeErr(with(header(1000, z, 1), stream)), 0);
    EXPECT_EQ(decodeErr(with(header(999, z, 1), stream)), InfoErr_BinCorrupt);
    EXPECT_EQ(decodeErr(with(header(1001, z, 1), stream)), InfoErr_BinCorrupt);
    // a size no deflate stream of that length can unpack to is refused before any allocation
    EXPECT_EQ(decodeErr(with(header(0xFFFFFFF0u, z, 1), stream)), InfoErr_BinCorrupt);
}

// ---- through a handle ----

namespace {

// The test framework builds a new fixture object for each test, so keys set in one test are not
// seen in another.
struct BinHandle : ::testing::Test {
    tInfo *inf = InfoNew();
    ~BinHandle() override { InfoCleanup(); } // every handle goes, also after a failed check

    std::vector<std::string> lines(const char *key) { return textOf(inf, key); }
};

} // namespace

TEST_F(BinHandle, SetThenGetGivesTheSameBytes)
{
    std::vector<uint8_t> zeros(1000, 0), noise(10);
    std::mt19937 rng(7);
    for (uint8_t &b : noise) b = uint8_t(rng());
    ASSERT_EQ(InfoSetZBin(inf, "Z.Zeros", zeros.data(), 1000), 0);
    ASSERT_EQ(InfoSetZBin(inf, "Z.Noise", noise.data(), 10), 0);
    ASSERT_EQ(InfoSetBin(inf, "B.Zeros", zeros.data(), 1000), 0);
    // The Z setter compresses where that pays and falls back to stored form for the noise; the
    // plain setter stores even 1000 zeros as they are.
    EXPECT_EQ(blockP(join(lines("Z.Zeros")))[8], 1);
    EXPECT_EQ(blockP(join(lines("Z.Noise")))[8], 0);
    EXPECT_EQ(blockP(join(lines("B.Zeros")))[8], 0);
    EXPECT_EQ(InfoKeyKind(inf, "Z.Zeros"), 2);

    // The first element names std::pair so that the list type can be deduced; the bare braces
    // after it convert to that type.
    for (auto [key, want] :
         {std::pair{"Z.Zeros", &zeros}, {"Z.Noise", &noise}, {"B.Zeros", &zeros}}) {
        void *data = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(InfoGetBin(&data, &size, inf, key), 0) << key;
        ASSERT_EQ(size, want->size());
        EXPECT_EQ(memcmp(data, want->data(), size), 0);
        free(data);
    }
    // the size pointer may be NULL
    void *data = nullptr;
    ASSERT_EQ(InfoGetBin(&data, nullptr, inf, "Z.Noise"), 0);
    EXPECT_EQ(memcmp(data, noise.data(), 10), 0);
    free(data);
}

TEST_F(BinHandle, OneByteIsOneLineOf52Characters)
{
    uint8_t b = 0xC3;
    ASSERT_EQ(InfoSetBin(inf, "One", &b, 1), 0);
    std::vector<std::string> l = lines("One");
    ASSERT_EQ(l.size(), 1u);
    // The 32 check characters plus 20 for the 12 header bytes, one data byte and two fill bytes.
    EXPECT_EQ(l[0].size(), 52u);
}

TEST_F(BinHandle, EachWriteDrawsAFreshCheckMask)
{
    const char data[] = "same data every time";
    ASSERT_EQ(InfoSetBin(inf, "A", data, sizeof data), 0);
    ASSERT_EQ(InfoSetBin(inf, "B", data, sizeof data), 0);
    std::vector<std::string> a = lines("A"), b = lines("B");
    ASSERT_EQ(a.size(), b.size());
    // The mask changes the length field and its own four bytes. The digest between them covers T
    // alone and stays the same.
    EXPECT_NE(a[0].substr(0, 32), b[0].substr(0, 32));
    EXPECT_EQ(a[0].substr(32), b[0].substr(32)); // T itself does not change
}

TEST_F(BinHandle, SizeZeroIsAnEmptyTextKey)
{
    ASSERT_EQ(InfoSetStr(inf, "Empty", "was a value"), 0);
    // Size 0 writes no check block or header, just a text without lines, and it replaces the
    // string value together with its kind.
    ASSERT_EQ(InfoSetBin(inf, "Empty", "x", 0), 0);
    EXPECT_EQ(InfoKeyKind(inf, "Empty"), 2);
    EXPECT_TRUE(lines("Empty").empty());
    void *data = nullptr;
    // A start value other than 0 proves that the getter really writes the size.
    uint32_t size = 99;
    ASSERT_EQ(InfoGetBin(&data, &size, inf, "Empty"), 0);
    // Empty data still give a pointer, so a caller can tell success from failure by it and frees
    // it as usual.
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    free(data);
}

TEST_F(BinHandle, ErrorsAndDefaults)
{
    // A marker that is never dereferenced: it shows that a failed get leaves the caller's pointer
    // as it was.
    void *data = reinterpret_cast<void *>(0x1);
    uint32_t size = 5;
    EXPECT_EQ(InfoGetBin(&data, &size, inf, "Missing"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_NoKey);
    EXPECT_EQ(data, reinterpret_cast<void *>(0x1));

    const char def[] = "default";
    // The result 1 tells the caller that the default was delivered. Size 7 leaves out the
    // terminating zero of the array.
    ASSERT_EQ(InfoGetBinDef(&data, &size, inf, "Missing", def, 7), 1);
    ASSERT_EQ(size, 7u);
    EXPECT_NE(data, static_cast<const void *>(def)); // a copy: the caller frees every result
    EXPECT_EQ(memcmp(data, def, 7), 0);
    free(data);

    ASSERT_EQ(InfoSetStr(inf, "Value", "1"), 0);
    data = nullptr;
    EXPECT_EQ(InfoGetBin(&data, &size, inf, "Value"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_KeyType);
    // The default stands in for a missing key, not for one of the wrong kind, which remains an
    // error.
    EXPECT_EQ(InfoGetBinDef(&data, &size, inf, "Value", def, 7), -1);
    EXPECT_EQ(InfoErrno, InfoErr_KeyType);
    EXPECT_EQ(data, nullptr);

    EXPECT_EQ(InfoSetBin(inf, "", def, 7), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BadKey);
    EXPECT_EQ(InfoSetZBin(inf, "", def, 7), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BadKey);
}

TEST_F(BinHandle, DamagedOrForeignTextFailsThroughTheGetterAndItsDefault)
{
    std::vector<uint8_t> d(200, 0x41);
    ASSERT_EQ(InfoSetZBin(inf, "Bin", d.data(), 200), 0);
    std::vector<std::string> l = lines("Bin");
    // Character 40 is behind the 32 check characters, so the damage hits T and the stored MD5 no
    // longer fits. Both letters are valid base64.
    l[0][40] = l[0][40] == 'x' ? 'y' : 'x';
    std::vector<const char *> p;
    // These pointers lead into the strings of l, which must stay unchanged until the setter has
    // run.
    for (const std::string &s : l) p.push_back(s.c_str());
    ASSERT_EQ(InfoSetTxtN(inf, "Bin", int(p.size()), p.data()), 0);

    void *data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(InfoGetBin(&data, &size, inf, "Bin"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BinCorrupt);
    // Damaged data must not be hidden behind the default either.
    EXPECT_EQ(InfoGetBinDef(&data, &size, inf, "Bin", "d", 1), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BinCorrupt);
    EXPECT_EQ(data, nullptr);

    // The check block will be valid, so the unknown method 7 is the one thing wrong and gives
    // BinFormat.
    std::vector<uint8_t> pBlock = header(3, 3, 7);
    pBlock.insert(pBlock.end(), {1, 2, 3});
    std::string text = textAround(pBlock);
    // This setter gets no count; the list ends with a null pointer.
    const char *one[] = {text.c_str(), nullptr};
    ASSERT_EQ(InfoSetTxt(inf, "Foreign", one), 0);
    EXPECT_EQ(InfoGetBin(&data, &size, inf, "Foreign"), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BinFormat);
}

TEST_F(BinHandle, SurvivesWritingAndReadingTheFile)
{
    std::vector<uint8_t> blob(5000);
    std::mt19937 rng(3);
    // 50 of every 97 bytes are zero and the rest random, so the data shrink but still fill many
    // lines.
    for (size_t i = 0; i < blob.size(); i++) blob[i] = uint8_t(i % 97 < 50 ? 0 : rng());
    ASSERT_EQ(InfoSetStr(inf, "Before", "1"), 0);
    ASSERT_EQ(InfoSetZBin(inf, "Blob", blob.data(), int(blob.size())), 0);
    // The data begin with a zero byte, so the length has to come from the size argument and not
    // from a terminator.
    ASSERT_EQ(InfoSetBin(inf, "Small", "\x00\x01\x02", 3), 0);
    ASSERT_EQ(InfoSetStr(inf, "After", "2"), 0);

    int len = 0;
    char *text = InfoWriteMem(inf, &len);
    ASSERT_NE(text, nullptr);
    tInfo *back = InfoNew();
    tInfoError *errs = nullptr;
    EXPECT_EQ(InfoReadMem(&errs, back, text, len), 0);
    // The buffer goes before the getters run, so the values read must not depend on it.
    free(text);

    void *data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(InfoGetBin(&data, &size, back, "Blob"), 0);
    ASSERT_EQ(size, blob.size());
    EXPECT_EQ(memcmp(data, blob.data(), size), 0);
    free(data);
    ASSERT_EQ(InfoGetBin(&data, &size, back, "Small"), 0);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(memcmp(data, "\x00\x01\x02", 3), 0);
    free(data);
    const char *after = nullptr;
    // A key behind both binary texts shows that the reader found where they end.
    EXPECT_EQ(InfoGetStr(&after, back, "After"), 0);
    EXPECT_STREQ(after, "2");
    InfoDelete(back);
}
