// The CRC algorithms against their published check values (in one call and chained at every
// split), and against python3-crccheck over random data of 0 to 300 bytes.
#include "cosim/secoc/CRC.h"

#include "tests/common/PyOracle_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

// The array holds ten bytes, the ninth digit being followed by the terminating NUL. The calls
// therefore pass a length of 9 at most and never sizeof, which would draw the NUL into the CRC.
const unsigned char Check[] = "123456789";

// A chaining CRC as one signature: (data, len, start, first).
using tChain = std::function<uint64_t(const unsigned char *, int, uint64_t, unsigned char)>;

// A row ties a function to its expected values. The random-data test appends rows whose CheckValue
// is 0, since it compares with Oracle alone.
struct tChainCase {
    const char *Name;
    tChain Fn;
    uint64_t CheckValue;
    const char *Oracle; // algorithm of crc_oracle.py
};

std::vector<tChainCase> chainCases()
{
    // Each lambda narrows the 64-bit start to the width its function is given here, so that one
    // loop can drive them all. CRC16 and CCITT_FALSE share a check value and an oracle, as do
    // CRC64 and ECMA64.
    return {
        {"CRC8", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_CRC8(d, n, unsigned(s), f); }, 0x4B, "j1850"},
        {"CRC8H2F", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_CRC8H2F(d, n, unsigned(s), f); }, 0xDF, "crc8autosar"},
        {"CRC16", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_CRC16(d, n, unsigned(s), f); }, 0x29B1, "crc16"},
        {"CCITT_FALSE", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_CCITT_FALSE(d, n, unsigned(s), f); }, 0x29B1, "crc16"},
        {"CRC32", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_CRC32(d, n, uint32_t(s), f); }, 0xCBF43926, "crc32"},
        {"CRC32P4", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_CRC32P4(d, n, uint32_t(s), f); }, 0x1697D06A, "crc32p4"},
        {"CRC64", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_CRC64(d, n, s, f); }, 0x995DC9BBDF1939FAull, "crc64"},
        {"ECMA64", [](auto d, int n, uint64_t s, unsigned char f) { return GetCRC_ECMA64(d, n, s, f); }, 0x995DC9BBDF1939FAull, "crc64"},
    };
}

TEST(CRC, CheckValuesInOneCallAndChainedAtEverySplit)
{
    EXPECT_EQ(GetCRC_J1850(Check, 9), 0x4Bu);
    EXPECT_EQ(GetCRC_J1850_Zero(Check, 9), 0x37u);
    // With 0xFF for init and final XOR the register before that XOR is 0x4B ^ 0xFF = 0xB4. The
    // wider 0x1FF keeps the same register, hence 0xB4 ^ 0x1FF = 0x14B.
    EXPECT_EQ(GetCRC_J1850_User(Check, 9, 0xFF, 0xFF), 0x4Bu);
    EXPECT_EQ(GetCRC_J1850_User(Check, 9, 0x00, 0x00), 0x37u);
    // The register starts at the low byte of init; the result takes the whole final XOR.
    EXPECT_EQ(GetCRC_J1850_User(Check, 9, 0x1FF, 0x1FF), 0x14Bu);
    for (const tChainCase &c : chainCases()) {
        EXPECT_EQ(c.Fn(Check, 9, 0x1234, 1), c.CheckValue) << c.Name << ": start ignored at first";
        // Splits 0 and 9 count too: an empty head must yield a value from which the whole data can
        // continue, and an empty tail must hand the head back unchanged.
        for (int split = 0; split <= 9; ++split) {
            // The head is a finished CRC, final XOR included, so continuing has to undo that XOR
            // first. For CRC8 the empty head is 0, which must resume at register 0xFF.
            const uint64_t head = c.Fn(Check, split, 0, 1);
            EXPECT_EQ(c.Fn(Check + split, 9 - split, head, 0), c.CheckValue) << c.Name << " split " << split;
        }
    }
}

TEST(CRC, NoDataGivesTheEmptyCRCOrTheStartValue)
{
    // Init and final XOR are equal in these variants and cancel out, which leaves 0 for no data.
    EXPECT_EQ(GetCRC_J1850(Check, 0), 0u);
    EXPECT_EQ(GetCRC_J1850_Zero(Check, 0), 0u);
    EXPECT_EQ(GetCRC_CRC8(Check, 0, 0x55, 1), 0u);
    EXPECT_EQ(GetCRC_CRC8(Check, 0, 0x55, 0), 0x55u);
    // A negative length counts as no data, so the start value comes back as for length 0.
    EXPECT_EQ(GetCRC_CRC8(Check, -3, 0x55, 0), 0x55u);
    EXPECT_EQ(GetCRC_CRC16(Check, 0, 0x1234, 1), 0xFFFFu); // CCITT-FALSE of nothing: its init
    EXPECT_EQ(GetCRC_CRC16(Check, 0, 0x1234, 0), 0x1234u);
    EXPECT_EQ(GetCRC_CRC32(Check, 0, 7, 1), 0u);
    EXPECT_EQ(GetCRC_CRC64(Check, 0, 7, 0), 7u);
    // Any flag but 1 continues.
    EXPECT_EQ(GetCRC_CRC32P4(Check + 4, 5, GetCRC_CRC32P4(Check, 4, 0, 1), 2), 0x1697D06Au);
}

TEST(CRC, EveryVariantAgreesWithCrccheckOverRandomData)
{
    VTX_REQUIRE_PY_MODULE("crccheck", "python3-crccheck");
    // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
    std::mt19937 rng(144);
    std::vector<std::vector<unsigned char>> data;
    for (int n = 0; n <= 300; ++n) {
        std::vector<unsigned char> d(n);
        for (unsigned char &b : d) b = static_cast<unsigned char>(rng());
        data.push_back(d);
    }
    std::vector<tChainCase> cs = chainCases();
    // These two take neither start nor flag, so their lambdas drop both. They fit here because
    // this test makes one call per message and never chains.
    cs.push_back({"J1850", [](auto d, int n, uint64_t, unsigned char) { return GetCRC_J1850(d, n); }, 0, "j1850"});
    cs.push_back({"J1850_Zero", [](auto d, int n, uint64_t, unsigned char) { return GetCRC_J1850_Zero(d, n); }, 0, "j1850zero"});
    std::vector<std::string> cases;
    for (const tChainCase &c : cs)
        for (const auto &d : data) cases.push_back(std::string(c.Oracle) + " " + pyHex(d.data(), int(d.size())));
    const std::vector<std::string> want = pyOracle(VTX_SOURCE_DIR "/tests/cosim/secoc/crc_oracle.py", cases);
    // The loops below index want without a check of their own, so a short answer has to end the
    // test here.
    ASSERT_EQ(want.size(), cases.size());
    // k follows the nesting in which cases was filled, algorithm outside and message inside.
    // Changing one of the two loops alone would pair results with the wrong inputs.
    size_t k = 0;
    for (const tChainCase &c : cs)
        for (const auto &d : data) {
            const uint64_t got = c.Fn(d.data(), int(d.size()), 0, 1);
            EXPECT_EQ(got, std::stoull(want[k], nullptr, 16)) << c.Name << " over " << d.size() << " bytes";
            ++k;
        }
}

TEST(CRC, CRCWithoutItsFieldEqualsTheCRCOfTheRestJoined)
{
    // The bytes run 1, 38, 75 and so on, wrapping at 256 (i = 7 gives 260, stored as 4). All
    // twenty differ, so a byte skipped or taken twice changes the input.
    std::vector<unsigned char> d(20);
    for (int i = 0; i < 20; ++i) d[i] = static_cast<unsigned char>(i * 37 + 1);
    // A negative offset: no field, the whole data.
    for (int n = 0; n <= 20; ++n) {
        // The 99 must have no influence: the expected value is that of a fresh CRC.
        EXPECT_EQ(GetCRC_E2E32P4(d.data(), n, 99, -1), GetCRC_CRC32P4(d.data(), n, 0, 1)) << n;
        EXPECT_EQ(GetCRC_E2E64P7(d.data(), n, 99, -1), GetCRC_CRC64(d.data(), n, 0, 1)) << n;
    }
    // The offsets put the field at the start, inside, and at the very end: 16 + 4 = 20 for the
    // four-byte field, 12 + 8 = 20 for the eight-byte one.
    for (int off : {0, 3, 16, 12}) {
        std::vector<unsigned char> rest4(d.begin(), d.begin() + off);
        rest4.insert(rest4.end(), d.begin() + off + 4, d.end());
        EXPECT_EQ(GetCRC_E2E32P4(d.data(), 20, 0, off), GetCRC_CRC32P4(rest4.data(), int(rest4.size()), 0, 1)) << off;
        // At offset 16 an eight-byte field would end at 24, and d.begin() + 24 lies outside the 20
        // bytes.
        if (off + 8 > 20) continue;
        std::vector<unsigned char> rest8(d.begin(), d.begin() + off);
        rest8.insert(rest8.end(), d.begin() + off + 8, d.end());
        EXPECT_EQ(GetCRC_E2E64P7(d.data(), 20, 0, off), GetCRC_CRC64(rest8.data(), int(rest8.size()), 0, 1)) << off;
    }
    // A field beyond the data: everything up to the end is covered, nothing read behind it.
    std::vector<unsigned char> shortData(d.begin(), d.begin() + 5);
    // The copy has just five elements, so a read at offset 8 would leave the vector, whereas in d
    // it would meet valid bytes and go unnoticed.
    EXPECT_EQ(GetCRC_E2E32P4(shortData.data(), 5, 0, 8), GetCRC_CRC32P4(shortData.data(), 5, 0, 1));
}

} // namespace
