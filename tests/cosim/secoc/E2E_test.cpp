// The end-to-end profiles' CRCs: each against python3-crccheck over the bytes the profile is to
// cover, with its Data ID bytes where they go; the profiles' own properties (the counter picks
// profile 2's Data ID, 5 and 6 differ only in the order of the Data ID bytes, a CRC field at
// the end); covered lengths; and data too short for its CRC field or counter byte, which is
// refused and never read beyond its end.
#include "cosim/secoc/CRC.h"
#include "cosim/secoc/E2E.h"

#include "tests/common/PyOracle_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

const char *const Oracle = VTX_SOURCE_DIR "/tests/cosim/secoc/crc_oracle.py";

std::vector<unsigned char> payload(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> d(n);
    for (unsigned char &b : d) b = static_cast<unsigned char>(rng());
    return d;
}

std::vector<unsigned char> cat(std::initializer_list<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> r;
    for (const auto &p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

std::vector<unsigned char> part(const std::vector<unsigned char> &d, int from, int to)
{
    return std::vector<unsigned char>(d.begin() + from, d.begin() + to);
}

// Every profile against the oracle, one process for all cases: (what the profile gave, the
// oracle's algorithm over the bytes the profile is to cover).
TEST(E2E, EveryProfileAgreesWithCrccheckOverItsCoveredBytes)
{
    VTX_REQUIRE_PY_MODULE("crccheck", "python3-crccheck");
    struct tCase {
        std::string What;
        uint64_t Got;
        std::string Algo;
        std::vector<unsigned char> Covered;
    };
    std::vector<tCase> cs;
    const auto d = payload(16, 7);
    for (int counter : {4, 5}) {
        auto p = d;
        p[3] = static_cast<unsigned char>((p[3] & 0xF0) | counter); // counter behind the CRC at 2
        for (int mode : {1, 2, 3}) {
            const tE2EProfile1Cfg cfg{mode, 0, 0x1234, 2, 0};
            const unsigned char lo = 0x34, hi = 0x12;
            std::vector<unsigned char> id = mode == 1 ? std::vector<unsigned char>{lo, hi}
                                            : mode == 2 ? std::vector<unsigned char>{(counter & 1) ? hi : lo}
                                                        : std::vector<unsigned char>{lo, 0};
            cs.push_back({"P1 mode " + std::to_string(mode) + " counter " + std::to_string(counter),
                          E2E_Profile1_GetCRC(p.data(), 16, &cfg) & 0xFF, "j1850zero",
                          cat({id, part(p, 0, 2), part(p, 3, 16)})});
            cs.push_back({"P11", E2E_Profile11_GetCRC(p.data(), 16, &cfg) & 0xFF, "j1850zero",
                          cat({id, part(p, 0, 2), part(p, 3, 16)})});
        }
        tE2EProfile2Cfg c2{};
        for (int i = 0; i < 16; ++i) c2.DataIDList[i] = static_cast<uint8_t>(0x10 + i);
        c2.CRCOffset = 2;
        cs.push_back({"P2 counter " + std::to_string(counter), E2E_Profile2_GetCRC(p.data(), 16, &c2) & 0xFF,
                      "crc8autosar", cat({part(p, 0, 2), part(p, 3, 16), {uint8_t(0x10 + counter)}})});
        cs.push_back({"P22", E2E_Profile22_GetCRC(p.data(), 16, &c2) & 0xFF, "crc8autosar",
                      cat({part(p, 0, 2), part(p, 3, 16), {uint8_t(0x10 + counter)}})});
    }
    const tE2EProfile5Cfg c5{1, 0, 0xBEEF, 4, 0};
    cs.push_back({"P5", E2E_Profile5_GetCRC(d.data(), 16, &c5), "crc16", cat({part(d, 0, 4), part(d, 6, 16), {0xEF, 0xBE}})});
    cs.push_back({"P6", E2E_Profile6_GetCRC(d.data(), 16, &c5), "crc16", cat({part(d, 0, 4), part(d, 6, 16), {0xBE, 0xEF}})});
    const tE2EProfile4Cfg c4{3, 0, 5, 0};
    for (auto fn : {E2E_Profile4_GetCRC, E2E_Profile8_GetCRC, E2E_Profile44_GetCRC, E2E_Profile4m_GetCRC,
                    E2E_Profile8m_GetCRC, E2E_Profile44m_GetCRC})
        cs.push_back({"P4 family", fn(d.data(), 16, &c4), "crc32p4", cat({part(d, 0, 5), part(d, 9, 16)})});
    const tE2EProfile4Cfg c7{3, 0, 2, 0};
    for (auto fn : {E2E_Profile7_GetCRC, E2E_Profile7m_GetCRC})
        cs.push_back({"P7", fn(d.data(), 16, &c7), "crc64", cat({part(d, 0, 2), part(d, 10, 16)})});
    // The shortcuts without CRC byte: the counter is byte 0, everything is covered.
    cs.push_back({"P1A", GetCRC_E2E_P1A(d.data(), 7, 0x0102), "j1850zero", cat({{0x02, 0x01}, part(d, 0, 7)})});
    cs.push_back({"P1B", GetCRC_E2E_P1B(d.data(), 7, 0x0102), "j1850zero",
                  cat({{uint8_t((d[0] & 1) ? 0x01 : 0x02)}, part(d, 0, 7)})});
    cs.push_back({"P1C", GetCRC_E2E_P1C(d.data(), 7, 0x0102), "j1850zero", cat({{0x02, 0x00}, part(d, 0, 7)})});
    const unsigned char ids[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 10, 11, 12, 13, 14, 15};
    cs.push_back({"P2 shortcut", GetCRC_E2E_P2(d.data(), 7, ids), "crc8autosar", cat({part(d, 0, 7), {ids[d[0] & 15]}})});

    std::vector<std::string> lines;
    for (const tCase &c : cs) lines.push_back(c.Algo + " " + pyHex(c.Covered.data(), int(c.Covered.size())));
    const std::vector<std::string> want = pyOracle(Oracle, lines);
    ASSERT_EQ(want.size(), cs.size());
    for (size_t i = 0; i < cs.size(); ++i)
        EXPECT_EQ(cs[i].Got, std::stoull(want[i], nullptr, 16)) << cs[i].What;
}

TEST(E2E, Profile1DataIdZeroGivesOneCRCInEveryMode)
{
    const auto d = payload(8, 3);
    unsigned crc[3];
    for (int m = 1; m <= 3; ++m) {
        const tE2EProfile1Cfg cfg{m, 0, 0, 0, 0};
        crc[m - 1] = E2E_Profile1_GetCRC(d.data(), 8, &cfg) & 0xFF;
    }
    // Mode 2 feeds one zero byte, 1 and 3 two: zeros change nothing from a zero register.
    EXPECT_EQ(crc[0], crc[1]);
    EXPECT_EQ(crc[0], crc[2]);
    const tE2EProfile1Cfg other{7, 0, 0x1234, 0, 0}; // an unknown mode is mode 1
    const tE2EProfile1Cfg one{1, 0, 0x1234, 0, 0};
    EXPECT_EQ(E2E_Profile1_GetCRC(d.data(), 8, &other), E2E_Profile1_GetCRC(d.data(), 8, &one));
}

TEST(E2E, Profile2CounterPicksTheDataIdEntry)
{
    const auto d = payload(8, 5);
    tE2EProfile2Cfg cfg{};
    memset(cfg.DataIDList, 0xA5, 16);
    cfg.CRCOffset = 0;
    auto p = d;
    for (int c = 0; c < 16; ++c) {
        p[1] = static_cast<unsigned char>((p[1] & 0xF0) | c);
        const unsigned char dd = 0xA5;
        const unsigned want = GetCRC_CRC8H2F(&dd, 1, GetCRC_CRC8H2F(p.data() + 1, 7, 0, 1), 0);
        EXPECT_EQ(E2E_Profile2_GetCRC(p.data(), 8, &cfg) & 0xFF, want) << "counter " << c;
    }
}

TEST(E2E, Profiles5And6DifferOnlyInTheOrderOfTheDataIdBytes)
{
    const auto d = payload(10, 9);
    const tE2EProfile5Cfg same{1, 0, 0x4747, 2, 0}, diff{1, 0, 0x4748, 2, 0};
    EXPECT_EQ(E2E_Profile5_GetCRC(d.data(), 10, &same), E2E_Profile6_GetCRC(d.data(), 10, &same));
    EXPECT_NE(E2E_Profile5_GetCRC(d.data(), 10, &diff), E2E_Profile6_GetCRC(d.data(), 10, &diff));
    EXPECT_LE(E2E_Profile5_GetCRC(d.data(), 10, &diff), 0xFFFFu);
}

TEST(E2E, CoveredLengths)
{
    const auto d = payload(12, 11);
    // A CRC field at the end covers the bytes before it and the Data ID only.
    const tE2EProfile5Cfg atEnd{1, 0, 0x0102, 10, 0};
    const unsigned char id[2] = {0x02, 0x01};
    EXPECT_EQ(E2E_Profile5_GetCRC(d.data(), 12, &atEnd), GetCRC_CRC16(id, 2, GetCRC_CRC16(d.data(), 10, 0, 1), 0));
    // DataLength below the data's length covers that many; above it, the data's length.
    const tE2EProfile4Cfg l8{3, 0, 0, 8}, l99{3, 0, 0, 99}, l0{3, 0, 0, 0};
    EXPECT_EQ(E2E_Profile4_GetCRC(d.data(), 12, &l8), GetCRC_CRC32P4(d.data() + 4, 4, 0, 1));
    EXPECT_EQ(E2E_Profile4_GetCRC(d.data(), 12, &l99), GetCRC_CRC32P4(d.data() + 4, 8, 0, 1));
    EXPECT_EQ(E2E_Profile4_GetCRC(d.data(), 12, &l0), GetCRC_CRC32P4(d.data() + 4, 8, 0, 1));
    // Profile 1 with its length of the call for DataLength 0, and cut to it beyond.
    const tE2EProfile1Cfg p1a{1, 0, 0, 0, 0}, p1b{1, 0, 0, 0, 50}, p1c{1, 0, 0, 0, 5};
    EXPECT_EQ(E2E_Profile1_GetCRC(d.data(), 12, &p1a), E2E_Profile1_GetCRC(d.data(), 12, &p1b));
    EXPECT_NE(E2E_Profile1_GetCRC(d.data(), 12, &p1a), E2E_Profile1_GetCRC(d.data(), 12, &p1c));
}

// The data lies in a block of exactly its length, so that a read beyond it is caught by the
// sanitizers.
TEST(E2E, DataTooShortForItsFieldOrCounterIsRefusedAndNotReadBeyond)
{
    struct {
        int Profile, Offset, Len, Fits;
    } const cases[] = {
        {1, 0, 2, 1}, {1, 0, 1, 0},  // the counter byte behind the CRC is missing
        {1, -1, 1, 1}, {1, -1, 0, 0}, // no CRC byte: the counter is byte 0
        {2, 6, 8, 1}, {2, 7, 8, 0}, {22, 7, 8, 0}, {11, 3, 5, 1},
        {5, 6, 8, 1}, {5, 7, 8, 0}, {6, 0, 1, 0},
        {4, 4, 8, 1}, {4, 5, 8, 0}, {8, 0, 3, 0}, {44, -1, 8, 0},
        {7, 0, 8, 1}, {7, 1, 8, 0}, {3, 0, 8, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(E2E_FieldFits(c.Profile, c.Offset, c.Len), c.Fits)
            << "profile " << c.Profile << " offset " << c.Offset << " length " << c.Len;
    // A CRC field beyond data of 0 to 3 bytes: the CRC covers the bytes that are there, with
    // the profile's Data ID where it goes; checked against the one-call CRCs over exactly those
    // bytes and, where python3-crccheck is there, against it too.
    std::vector<std::string> lines;
    std::vector<uint64_t> got, own;
    for (int len = 0; len <= 3; ++len) {
        const std::vector<unsigned char> v = payload(len, 40 + len);
        std::unique_ptr<unsigned char[]> d(new unsigned char[len > 0 ? len : 1]());
        std::copy(v.begin(), v.end(), d.get());
        const tE2EProfile1Cfg p1{2, 0, 0x1234, 6, 0}; // mode 2: the low byte, the counter byte being absent
        tE2EProfile2Cfg p2{};
        for (int i = 0; i < 16; ++i) p2.DataIDList[i] = static_cast<uint8_t>(0x60 + i);
        p2.CRCOffset = 6;
        const tE2EProfile4Cfg p4{3, 0, 6, 0};
        const tE2EProfile5Cfg p5{1, 0, 0x0102, 6, 0};
        const std::vector<unsigned char> c1 = cat({{0x34}, v}), c2 = cat({v, {0x60}}), c5 = cat({v, {0x02, 0x01}});
        const auto n = [](const std::vector<unsigned char> &x) { return static_cast<int>(x.size()); };
        const struct {
            const char *what;
            uint64_t got, own;
            const char *algo;
            const std::vector<unsigned char> &covered;
        } cases[] = {
            {"P1", E2E_Profile1_GetCRC(d.get(), len, &p1), GetCRC_J1850_Zero(c1.data(), n(c1)), "j1850zero", c1},
            {"P2", E2E_Profile2_GetCRC(d.get(), len, &p2), GetCRC_CRC8H2F(c2.data(), n(c2), 0, 1), "crc8autosar", c2},
            {"P4", E2E_Profile4_GetCRC(d.get(), len, &p4), GetCRC_CRC32P4(v.data(), len, 0, 1), "crc32p4", v},
            {"P5", E2E_Profile5_GetCRC(d.get(), len, &p5), GetCRC_CRC16(c5.data(), n(c5), 0, 1), "crc16", c5},
            {"P7", E2E_Profile7_GetCRC(d.get(), len, &p4), GetCRC_CRC64(v.data(), len, 0, 1), "crc64", v},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(c.got, c.own) << c.what << ", " << len << " bytes";
            got.push_back(c.got);
            lines.push_back(std::string(c.algo) + " " + pyHex(c.covered.data(), n(c.covered)));
        }
        EXPECT_EQ(E2E_FieldFits(4, p4.CRCOffset, len), 0);
    }
    // The published values of no bytes at all: CRC-32/AUTOSAR and CRC-64/XZ of nothing are 0.
    EXPECT_EQ(got[2], 0u);
    EXPECT_EQ(got[4], 0u);
    VTX_REQUIRE_PY_MODULE("crccheck", "python3-crccheck"); // the published values above hold without it
    const std::vector<std::string> want = pyOracle(Oracle, lines);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], std::stoull(want[i], nullptr, 16)) << lines[i];
}

} // namespace
