// Signal coding and value conversions: the signals of tests/cosim/rbs/data/TestBus.dbc.cfg (read
// by the program) decoded and packed as one table of cases, each against python3-canmatrix on
// the same signal of TestBus.dbc; bits by hand in both byte orders; the raw-to-physical rules;
// the quantity type of a signal; the conversions between quantity types; the signal value list;
// the decoding of a PDU's signals with update bits, multiplexing and hooks.
#include "cosim/rbs/RBS_Internal.h"

#include "tests/common/PyOracle_TestUtil.h"
#include "tests/cosim/rbs/RBS_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// Checks two layers of the signal code. The fixture tests set up a bus from a configuration, take
// handle 0, look up a signal or PDU, decode hand-written bytes into it and read the result back
// through value(). The plain tests need no bus: they call the bit, type, conversion and value list
// functions on local buffers and on signal records filled in by hand. Decoding changes the
// signal's state, raw value and quantity in place, so within a test the order of the decode calls
// matters, and several checks rely on what an earlier call left behind.
class RBSCoding : public RBSFixture {};

// Takes two hex digits per byte, first pair to byte 0, so "abcd" gives 0xAB, 0xCD. A single digit
// left at the end is dropped, and an empty string gives an empty vector.
std::vector<unsigned char> fromHex(const std::string &h)
{
    std::vector<unsigned char> d;
    for (size_t i = 0; i + 1 < h.size(); i += 2) d.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return d;
}

// Reads the quantity as a double whatever its own type is. The signal must have a value record.
// The result starts as NaN, which equals nothing, so a conversion that wrote no result would fail
// the comparisons.
double value(const tRBS_Sig *s)
{
    double v = NAN;
    RBS_SigGet_Double(&v, &s->Value->Value, s->Value->Type);
    return v;
}

// Works in two passes over the same cases: the first collects the questions for the oracle, which
// is run once for all of them, and the second decodes and compares. Both passes must visit the
// cases in the same order and skip the same ones, because answers are matched to questions by
// position alone.
TEST_F(RBSCoding, TheCodingTableAgreesWithCanmatrixOnTheSameDBCSignals)
{
    ASSERT_EQ(setUpBus(RBS_TEST_DATA "TestBus.dbc.cfg"), 0);
    // Reports.front() is evaluated only when the check fails, that is, when there is at least one
    // report, so it is not called on an empty list.
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    ASSERT_NE(r, nullptr);
    // Two rows by hand: bytes AB CD read little-endian are 0xCDAB, and shifted right by 4 the low
    // 8 bits are 0xDA. In big-endian order, start bit 3 begins at the low half of byte 0 (B) and
    // goes on into the high half of byte 1 (C), which gives 0xBC.
    struct {
        const char *Frame, *Signal, *Payload;
        double Phys;   // by hand
        int QuantType; // by hand
    } const cases[] = {
        {"Coding", "LE4", "abcd000000000000", 0xDA, DDict_UChar},   // little-endian start 4
        {"Coding", "BE3", "abcd000000000000", 0xBC, DDict_UChar},   // big-endian start 3
        {"Coding", "S12", "0000000800000000", -2048, DDict_Short},  // 12-bit INT16 raw 0x800
        {"Coding", "Temp", "0000000064000000", 10, DDict_Double},   // 0.5 x 100 - 40
        {"Coding", "Tenth", "0000000000190000", 2.5, DDict_Double}, // coding "0 1 10"
        {"Coding", "BE16", "000000000000abcd", 0xABCD, DDict_UShort},
        {"Types", "Off40", "6400000000000000", 60, DDict_Short},    // UINT8, offset -40
        {"Types", "Twice", "0034120000000000", 0x2468, DDict_UInt}, // UINT16, factor 2
        {"Types", "Plain16", "000000feff000000", 0xFFFE, DDict_UShort},
        {"Types", "Neg64", "00000000000000ff", -1, DDict_Char},
        {"Mux", "A", "00341200", 0x1234, DDict_UShort},
        {"Mux", "B", "01341200", 0x1234 * 0.25, DDict_Double},
    };
    std::vector<std::string> oracle;
    for (const auto &c : cases) {
        oracle.push_back(std::string("decode ") + c.Frame + " " + c.Signal + " " + c.Payload);
        // Mux signals get a decode question but no encode question. The 12 cases with 10 outside
        // Mux therefore make 22 questions.
        if (std::string(c.Frame) != "Mux") {
            tRBS_Sig *s = frameSignal(r, c.Frame, c.Signal);
            ASSERT_NE(s, nullptr) << c.Signal;
            const auto d = fromHex(c.Payload);
            uint64_t raw = 0;
            // The raw value sent to the encoder is the plain bit pattern without sign extension:
            // S12 goes out as 2048, not -2048.
            RBS_BitsGet(&raw, d.data(), s->StartBit, s->Length, s->ByteOrder);
            oracle.push_back(std::string("encode ") + c.Frame + " " + std::to_string(d.size()) + " " +
                             c.Signal + "=" + std::to_string(raw));
        }
    }
    const bool haveOracle = pyHasModule("canmatrix");
    const std::vector<std::string> want =
        haveOracle ? pyOracle(VTX_SOURCE_DIR "/tests/cosim/rbs/dbc_oracle.py", oracle, RBS_TEST_DATA "TestBus.dbc")
                   : std::vector<std::string>();
    if (haveOracle) {
        // Has to be an ASSERT: the second pass indexes the answers without a bounds check, so a
        // short list must end the test here.
        ASSERT_EQ(want.size(), oracle.size());
    }
    size_t k = 0;
    for (const auto &c : cases) {
        tRBS_Sig *s = frameSignal(r, c.Frame, c.Signal);
        ASSERT_NE(s, nullptr) << c.Signal;
        ASSERT_NE(s->Value, nullptr) << c.Signal;
        const auto d = fromHex(c.Payload);
        // Decoding replaces the value in the signal's record, so the checks for one case must come
        // before the next decode of that signal.
        RBS_DecodeSignal(r, s, d.data(), s->StartBit, 0, r->SigState[RBS_SigValid]);
        EXPECT_EQ(s->Value->Type, c.QuantType) << c.Signal;
        EXPECT_DOUBLE_EQ(value(s), c.Phys) << c.Signal;
        EXPECT_EQ(s->State, r->SigState[RBS_SigValid]) << c.Signal;
        // Without the oracle the answer list is empty, so the checks by hand above this line are
        // all that can run for a case.
        if (!haveOracle) continue;
        double raw, phys;
        // A decode answer holds two numbers, the raw value and the physical value. The index moves
        // on here and once more for the packed payload.
        ASSERT_EQ(sscanf(want[k++].c_str(), "%lf %lf", &raw, &phys), 2) << c.Signal;
        const bool sgn = s->Type == RBS_INT8 || s->Type == RBS_INT16;
        // For the signed types RawValue is expected to be sign-extended to 64 bits, so it is read
        // as int64_t first: S12 then compares as -2048 and not as a number near 2^64.
        EXPECT_EQ(sgn ? double(int64_t(s->RawValue)) : double(s->RawValue), raw) << c.Signal << ": raw";
        EXPECT_NEAR(value(s), phys, 1e-9) << c.Signal << ": canmatrix";
        // Leaves before the packing check because no encode answer exists for Mux. Taking one here
        // would shift every later answer by one.
        if (std::string(c.Frame) == "Mux") continue;
        // Packing the raw value into an empty payload gives canmatrix's payload of it.
        std::vector<unsigned char> p(d.size(), 0);
        // RawValue may carry sign bits above the signal's length. Only Length bits belong in the
        // payload, so for S12 just the low 12 bits, 0x800, may appear.
        RBS_BitsPut(p.data(), &s->RawValue, s->StartBit, s->Length, s->ByteOrder);
        EXPECT_EQ(pyHex(p.data(), int(p.size())), want[k++]) << c.Signal << ": packed";
    }
    // Comes last so that the checks by hand have already run. A failure among them still counts as
    // a failure, as GoogleTest reports a test as skipped only if nothing in it failed.
    if (!haveOracle) GTEST_SKIP() << "checked by hand only: python3-canmatrix is not installed (scripts/deps.sh)";
}

// The steps build on each other: each decode that must leave the quantity alone is compared with
// the value set by the decode before it.
TEST_F(RBSCoding, InvalidValueInitialValueAndCodingRanges)
{
    ASSERT_EQ(setUpBus(RBS_TEST_DATA "TestBus.dbc.cfg"), 0);
    tRBS *r = RBS_GetHandle(0);
    tRBS_Sig *inv = frameSignal(r, "Types", "Inv10");
    ASSERT_NE(inv, nullptr);
    EXPECT_EQ(inv->ConstraintFlags & 1u, 1u);
    EXPECT_EQ(inv->InvalidValue, 0x3FFu); // 0xFFF on 10 bits
    const unsigned char ok[8] = {0, 0, 0, 0, 0, 0x05, 0, 0}; // start bit 40: byte 5
    RBS_DecodeSignal(r, inv, ok, inv->StartBit, 0, 0);
    EXPECT_EQ(value(inv), 5);
    // All ten bits are set, 0xFF in byte 5 and the low two bits of byte 6, which is the invalid
    // value 0x3FF.
    const unsigned char bad[8] = {0, 0, 0, 0, 0, 0xFF, 0x03, 0};
    RBS_DecodeSignal(r, inv, bad, inv->StartBit, 0, 0);
    EXPECT_EQ(inv->State, r->SigState[RBS_SigInvalid]);
    EXPECT_EQ(value(inv), 5) << "an invalid raw value leaves the quantity";
    // The quantity starts at the initial raw value's physical value: 120 x 0.5 - 40.
    EXPECT_DOUBLE_EQ(dictValue("CAN.0.Eng.Coding.Temp"), 20);
    // A raw value outside the coding's range [0, 255] stays unscaled.
    tRBS_Sig *t = frameSignal(r, "Coding", "Temp");
    // Narrows the range in the loaded coding so that raw 150 falls outside it. With the limit of
    // 255 the same raw value would be scaled to 150 x 0.5 - 40 = 35.
    t->Codings[0].RawMax = 99;
    const unsigned char raw150[8] = {0, 0, 0, 0, 150, 0, 0, 0};
    RBS_DecodeSignal(r, t, raw150, t->StartBit, 0, 0);
    EXPECT_EQ(value(t), 150);
    // A NoUpdate state of the signal or of its PDU takes the raw value and converts nothing.
    RBS_DecodeSignal(r, t, ok, t->StartBit, 0, r->SigState[RBS_SigNoUpdate]);
    // Byte 4 of that payload is 0, so the raw value has moved from 150 to 0 while the quantity
    // below still shows 150.
    EXPECT_EQ(t->RawValue, 0u);
    EXPECT_EQ(value(t), 150);
}

TEST(RBSBits, ByHandInBothByteOrders)
{
    const unsigned char ab[2] = {0xAB, 0xCD};
    uint64_t v = 0;
    RBS_BitsGet(&v, ab, 7, 16, RBS_MSB);
    EXPECT_EQ(v, 0xABCDu) << "MSB start 7: byte 0 high, byte 1 low";
    v = 0;
    RBS_BitsGet(&v, ab, 0, 16, RBS_LSB);
    EXPECT_EQ(v, 0xCDABu);
    // Opaque reads as little-endian: bits 2 to 17 lie in 3 bytes.
    const unsigned char abz[3] = {0xAB, 0xCD, 0x00};
    uint64_t w = 0;
    RBS_BitsGet(&w, abz, 2, 16, RBS_LSB);
    v = 0;
    RBS_BitsGet(&v, abz, 2, 16, RBS_OPAQUE);
    EXPECT_EQ(v, w);
    // 0x00CDAB shifted right by 2 is 0x336A; the two bits dropped at the bottom are replaced by
    // two from the third byte at the top.
    EXPECT_EQ(w, 0x336Au); // bits 2..17 of 0x00CDAB
    // 4 bits into 0xFF at start 2 change bits 2 to 5 only.
    unsigned char b = 0xFF;
    const unsigned char zero = 0;
    RBS_BitsPut(&b, &zero, 2, 4, RBS_LSB);
    // Bits 2 to 5 are the mask 0x3C, and 0xFF without it is 0xC3.
    EXPECT_EQ(b, 0xC3);
    // Nothing is written for no bits.
    unsigned char keep[2] = {0x5A, 0xA5};
    uint64_t dst = 0x77;
    // The destination holds 0x77 beforehand, so a call that merely cleared it would be noticed
    // too.
    RBS_BitsGet(&dst, keep, 3, 0, RBS_LSB);
    EXPECT_EQ(dst, 0x77u);
    RBS_BitsPut(keep, &dst, 3, 0, RBS_MSB);
    EXPECT_EQ(keep[0], 0x5A);
}

// Runs over every length from 1 to 64 and start bits 0 to 63 in both orders, with random contents.
// The fixed seed makes a failing combination come back on the next run.
TEST(RBSBits, PutThenGetGivesTheValueAndLeavesEveryOtherBit)
{
    std::mt19937_64 rng(144);
    for (int order : {RBS_LSB, RBS_MSB}) {
        for (int len = 1; len <= 64; ++len) {
            for (int start = 0; start < 64; ++start) {
                int lo, hi;
                // Skips fields that have no valid extent or leave the 16-byte buffer, which Put
                // and Get would otherwise overrun. lo and hi are byte indexes: a little-endian
                // field of 64 bits from start 63 ends at bit 126, in byte 15, and still fits.
                if (rbs_bitsExtent(start, len, order, &lo, &hi) != 0 || lo < 0 || hi > 15) continue;
                unsigned char buf[16], before[16];
                for (unsigned char &x : buf) x = static_cast<unsigned char>(rng());
                memcpy(before, buf, 16);
                // Length 64 is handled apart because shifting a 64-bit value by 64 is undefined in
                // C++. Length 10, for example, gives 0x3FF.
                const uint64_t mask = len == 64 ? ~0ull : (1ull << len) - 1;
                const uint64_t val = rng() & mask;
                RBS_BitsPut(buf, &val, start, len, order);
                uint64_t got = 0;
                RBS_BitsGet(&got, buf, start, len, order);
                ASSERT_EQ(got, val) << "order " << order << " start " << start << " len " << len;
                // Writing back what was there restores every byte.
                uint64_t old = 0;
                RBS_BitsGet(&old, before, start, len, order);
                RBS_BitsPut(buf, &old, start, len, order);
                // Both Put calls address the same field, so a neighbouring bit disturbed by the
                // first one would show up as a difference here.
                ASSERT_EQ(memcmp(buf, before, 16), 0) << "order " << order << " start " << start << " len " << len;
                // The bytes outside the extent were never touched.
            }
        }
    }
}

// A signal of that type, length and encoding; LINEAR and SCALE-LINEAR with one coding entry of
// that factor and offset over an open raw range.
struct tSigCase {
    int Type, Len, Enc;
    double Factor, Offset;
};

// The signal keeps a pointer to *cod, which the caller owns and must keep alive as long as the
// signal is used. Value stays null, so functions that need a value record must be given one
// separately.
tRBS_Sig sig(const tSigCase &c, tRBS_Coding *cod)
{
    tRBS_Sig s{};
    s.Type = c.Type;
    s.Length = c.Len;
    s.Encoding = c.Enc;
    *cod = tRBS_Coding{};
    cod->V0.Factor = c.Factor;
    cod->V1 = c.Offset;
    // NaN stands for an open limit, so no raw or physical value is cut off by the range.
    cod->RawMin = cod->RawMax = cod->PhysMin = cod->PhysMax = NAN;
    s.Codings = cod;
    // With any other encoding the entry is not counted, and the case's factor and offset have no
    // effect.
    s.nCodings = c.Enc == RBS_LINEAR || c.Enc == RBS_SCALE_LINEAR ? 1 : 0;
    return s;
}

// For whole factors and offsets the expected type is the smallest integer type that holds the
// scaled range; a fraction leads to Double, except for FLOAT32, which stays Float. The range comes
// from the signal's type and not from its length: the 12-bit INT16 with factor 4 would fit a Short
// at -8192, but is Int because -32768 x 4 is -131072.
TEST(RBSSigType, QuantityTypeOfASignal)
{
    struct {
        tSigCase S;
        int Want;
        const char *What;
    } const cases[] = {
        {{RBS_UINT8, 8, RBS_LINEAR, 1, -40}, DDict_Short, "UINT8 offset -40: -40 .. 215"},
        {{RBS_UINT8, 8, RBS_LINEAR, 0.1, 0}, DDict_Double, "factor 0.1"},
        {{RBS_UINT16, 16, RBS_LINEAR, 2, 0}, DDict_UInt, "UINT16 factor 2: up to 131070"},
        {{RBS_UINT16, 16, RBS_IDENTICAL, 1, 0}, DDict_UShort, "no coding"},
        {{RBS_INT8, 8, RBS_SCALE_LINEAR, 1, 0}, DDict_Char, ""},
        {{RBS_INT8, 8, RBS_LINEAR, -1, 0}, DDict_Short, "-1 x -128 = 128"},
        {{RBS_UINT32, 32, RBS_LINEAR, 1, 1}, DDict_ULLong, "up to 2^32"},
        {{RBS_INT32, 32, RBS_LINEAR, 1, -1}, DDict_LLong, ""},
        {{RBS_INT16, 12, RBS_LINEAR, 4, 0}, DDict_Int, ""},
        {{RBS_INT64, 64, RBS_IDENTICAL, 1, 0}, DDict_LLong, ""},
        {{RBS_UINT64, 64, RBS_IDENTICAL, 1, 0}, DDict_ULLong, ""},
        {{RBS_FLOAT32, 32, RBS_LINEAR, 0.5, 0}, DDict_Float, "floats by type"},
        {{RBS_FLOAT64, 64, RBS_IDENTICAL, 1, 0}, DDict_Double, ""},
        {{RBS_BITFIELD, 4, RBS_IDENTICAL, 1, 0}, DDict_UChar, "fields by length"},
        {{RBS_BYTEFIELD, 16, RBS_IDENTICAL, 1, 0}, DDict_UShort, ""},
        {{RBS_ASCIISTRING, 32, RBS_IDENTICAL, 1, 0}, DDict_UInt, ""},
        {{RBS_BYTEFIELD, 40, RBS_IDENTICAL, 1, 0}, DDict_ULLong, ""},
        {{RBS_TypeNone, 8, RBS_LINEAR, 1, 0}, DDict_ULLong, "no type: 0 .. 2^64 by default"},
    };
    for (const auto &c : cases) {
        tRBS_Coding cod;
        const tRBS_Sig s = sig(c.S, &cod);
        EXPECT_EQ(RBS_SigQuantType(&s), c.Want) << c.What << " type " << s.Type;
    }
}

TEST(RBSSigType, SignExtensionAndTheRawValueOf64Bits)
{
    tRBS_Coding cod;
    tRBS_Sig s = sig({RBS_INT64, 64, RBS_IDENTICAL, 1, 0}, &cod);
    // Needs all 64 bits. A double has 53 significant bits and would lose the lowest one.
    s.RawValue = 0x8000000000000001ull;
    tRBS_SigVal v{};
    v.Type = DDict_LLong;
    RawToSigVar(1, 2, &s, &v);
    EXPECT_EQ(s.RawValue, 0x8000000000000001ull) << "no extension at length 64";
    EXPECT_EQ(v.Value.ll, static_cast<int64_t>(0x8000000000000001ull)) << "every bit, not through a double";
    tRBS_Sig t = sig({RBS_INT8, 5, RBS_IDENTICAL, 1, 0}, &cod);
    t.RawValue = 0x10; // bit 4 set: -16
    tRBS_SigVal w{};
    w.Type = DDict_Char;
    // In 5 bits the top bit weighs -16, so 0x10 becomes -16. The result is both returned and
    // stored in the value record, and the first argument ends up as the signal's state.
    EXPECT_EQ(RawToSigVar(1, 2, &t, &w), -16);
    EXPECT_EQ(w.Value.c, -16);
    EXPECT_EQ(t.State, 1);
}

// The Get calls read a source of the given type into the type in their name, the Set calls write
// the other way, and the Cond calls also take flags that select scaling and limits.
TEST(RBSConvert, ValuesBetweenQuantityTypes)
{
    int32_t i = 0x1234;
    unsigned char uc = 0;
    RBS_SigGet_UChar(&uc, &i, DDict_Int);
    EXPECT_EQ(uc, 0x34);
    signed char c = -1;
    short sh = 0;
    RBS_SigGet_Short(&sh, &c, DDict_Char);
    EXPECT_EQ(sh, -1);
    unsigned char u255 = 255;
    RBS_SigGet_Short(&sh, &u255, DDict_UChar);
    EXPECT_EQ(sh, 255);
    uint64_t big = (1ull << 63) + 1;
    double d = 0;
    RBS_SigGet_Double(&d, &big, DDict_ULLong);
    // 2^63 + 1 has no exact double and rounds to 2^63.
    EXPECT_EQ(d, 9.223372036854775808e18);
    double x = 300.7;
    // With flags 0 the zero factor is not applied; otherwise the result would be 0. 300 is 256 +
    // 44, hence 44.
    RBS_SigCond_UChar(&uc, &x, DDict_Double, 0, 0, 0, 0, 0);
    EXPECT_EQ(uc, 44) << "300 keeps its low 8 bits";
    // Limiting 300 before the conversion would give 255 instead.
    RBS_SigCond_UChar(&uc, &x, DDict_Double, 8, 0, 0, 0, 255);
    EXPECT_EQ(uc, 44) << "the limits compare with the converted value";
    double ten = 10;
    int out = 0;
    // Flags 3 apply factor and offset: 10 x 0.5 - 40 = -35. The next call's flags 7 add the lower
    // limit, which lifts -35 to -30.
    RBS_SigCond_Int(&out, &ten, DDict_Double, 3, 0.5, -40, 0, 0);
    EXPECT_EQ(out, -35);
    RBS_SigCond_Int(&out, &ten, DDict_Double, 7, 0.5, -40, -30, 0);
    EXPECT_EQ(out, -30);
    double five = 5;
    RBS_SigCond_Int(&out, &five, DDict_Double, 3, 2, 1, 0, 0);
    EXPECT_EQ(out, 11);
    // A Long is 4 bytes, whatever lies behind them.
    unsigned char longVar[8];
    const int32_t l = -7;
    memcpy(longVar, &l, 4);
    // On a platform with an 8-byte long, reading the whole of it would take in these bytes and
    // give a huge number instead of -7.
    memset(longVar + 4, 0x7F, 4);
    RBS_SigCond_Double(&d, longVar, DDict_Long, 0, 0, 0, 0, 0);
    EXPECT_EQ(d, -7);
    // Writing a double into the integer types truncates toward zero; large ULLong values too.
    uint64_t ull = 0;
    // This is 2^64 - 2048, the largest double below 2^64. It is beyond the int64_t range, so a
    // conversion by way of a signed type could not deliver it.
    RBS_SigSet_Double(&ull, 1.8446744073709550e19, DDict_ULLong);
    EXPECT_EQ(ull, 18446744073709549568ull);
    short s16 = 0;
    RBS_SigSet_Double(&s16, -2.9, DDict_Short);
    EXPECT_EQ(s16, -2);
    RBS_SigSet_Double(&s16, 70000.5, DDict_Short);
    // 70000 - 65536 = 4464 is what the low 16 bits keep.
    EXPECT_EQ(s16, static_cast<short>(70000 & 0xFFFF));
    float f = 0;
    RBS_SigSet_Int(&f, -3, DDict_Float);
    EXPECT_EQ(f, -3.0f);
    int64_t ll = 0;
    RBS_SigSet_Char(&ll, -5, DDict_LLong);
    EXPECT_EQ(ll, -5);
    RBS_SigSet_UChar(&ll, 250, DDict_LLong);
    EXPECT_EQ(ll, 250);
}

TEST(RBSConvert, SignalValueInAndOutAndItsPrint)
{
    tRBS_Sig s{};
    s.Name = const_cast<char *>("Speed");
    unsigned short out = 7;
    EXPECT_EQ(RBS_GetSigVal(&s, &out), -1);
    EXPECT_EQ(out, 7) << "no value record: untouched";
    tRBS_SigVal v{};
    v.Type = DDict_UShort;
    s.Value = &v;
    // 65535 would come back or print as -1 if the type were taken as signed.
    const unsigned short in = 65535;
    EXPECT_EQ(RBS_SetSigVal(&s, &in), 0);
    EXPECT_EQ(RBS_GetSigVal(&s, &out), 0);
    EXPECT_EQ(out, 65535);
    v.Type = DDict_Long;
    EXPECT_EQ(RBS_GetSigVal(&s, &out), -1) << "no copy for Long";
    v.Type = DDict_UShort;
    // Static because the hook is a lambda without captures, which can reach only variables of
    // static storage. It is cleared first since it survives a repeated run of the test.
    static std::string printed;
    printed.clear();
    auto saved = LogOutputHook;
    LogOutputHook = [](int, const char *text, int) {
        printed += text;
        return 1;
    };
    RBS_LogSignal(&s);
    // The hook is global, so the saved one is put back before the check; later tests would
    // otherwise print into this string.
    LogOutputHook = saved;
    EXPECT_NE(printed.find("Signal Speed: 65535\n"), std::string::npos) << printed;
}

// The first RBS_SigNew gets null and creates the head; later calls pass that head, which stays the
// handle for the whole list.
TEST(RBSSigVals, ASortedListThatFreesItself)
{
    EXPECT_EQ(RBS_SigGet(nullptr, "x"), nullptr);
    EXPECT_EQ(RBS_SigDelTail(nullptr), -1);
    tRBS_SigVal *one = RBS_SigNew(nullptr, "only", "m", DDict_Double);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(RBS_SigGet(one, "only"), one);
    RBS_SigFree(one); // the head alone: index and head freed (the sanitizers watch)

    std::vector<std::string> names;
    std::mt19937 rng(7);
    // The random number makes creation order differ from name order, so records must be sorted in
    // between existing ones. The running index at the end keeps the names unique.
    for (int i = 0; i < 300; ++i) names.push_back("CAN.0.Sig" + std::to_string(rng() % 100000) + "_" + std::to_string(i));
    tRBS_SigVal *head = nullptr;
    std::vector<tRBS_SigVal *> recs;
    for (const std::string &n : names) {
        tRBS_SigVal *r = RBS_SigNew(head, n.c_str(), "", DDict_Int);
        ASSERT_NE(r, nullptr);
        if (head == nullptr) head = r;
        recs.push_back(r);
    }
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(RBS_SigGet(head, names[i].c_str()), recs[i]);
    EXPECT_EQ(RBS_SigGet(head, "CAN.0.none"), nullptr);
    // Creation order: previous and next links; the tail goes first.
    EXPECT_EQ(recs[5]->Prev, recs[4]);
    EXPECT_EQ(recs[5]->Next, recs[6]);
    // Returns the number of records left, 299 of 300. recs[299] is a dangling pointer from here on
    // and must not be used.
    EXPECT_EQ(RBS_SigDelTail(head), 299);
    EXPECT_EQ(RBS_SigGet(head, names.back().c_str()), nullptr);
    EXPECT_EQ(recs[298]->Next, nullptr);
    EXPECT_EQ(RBS_SigGet(head, names[10].c_str()), recs[10]);
    RBS_SigFree(head);
}

// decodeSignals on a PDU of three signals: one behind an update bit, one multiplexed.
TEST_F(RBSCoding, APDUsSignalsWithUpdateBitAndMultiplexer)
{
    // The selector takes the low 4 bits of byte 0. A, B and C lie in bytes 1, 2 and 3, and the
    // update bit of A is bit 63, the top bit of byte 7.
    const std::string cfg = bus(R"(PDUMode = 1
TxFrame.0 = F 0x10 0 8 0 0 Eng
TxFrame.0.PDUs:
	P 0 LSB
PDU.P = 8
PDU.P.Multiplexer = Sel 4 0 LSB
PDU.P.Signals:
	A 8 8 LSB "" UINT8 IDENTICAL 0 63
	B 8 16 LSB "" UINT8 IDENTICAL
	C 8 24 LSB "" UINT8 IDENTICAL
PDU.P.Signal.1.Multiplexed = Sel 2
PDU.P.Signal.2.Multiplexed = Sel 3
)");
    ASSERT_EQ(setUpBus(cfg), 0);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    tRBS_PDU **p = RBS_FindPDUByName(r->ECUs, r->nECUs, "Eng", "P", 0);
    ASSERT_NE(p[0], nullptr);
    tRBS_PDU *pdu = p[0];
    // The lookup returns an allocated array of pointers. Only the array is freed; the PDU belongs
    // to the bus, so its pointer is copied out first.
    free(p);
    static int hookCalls;
    hookCalls = 0;
    // The three configured signals sit at indexes 1 to 3 of Children, in configuration order.
    auto *a = static_cast<tRBS_Sig *>(pdu->Children[1]);
    // Two separate callbacks are set on A, and each adds one to the count, so a single
    // decodeSignals call makes it 2.
    a->HookFunc = [](tRBS *, tRBS_Frame *, tRBS_HookArgs *) { return ++hookCalls; };
    a->Decode = [](tRBS_Frame *, tRBS_PDU *, tRBS_Sig *) { ++hookCalls; };
    // The signals take their state from the PDU, so it must be valid before decoding for A to
    // become valid in the second call.
    pdu->State = r->SigState[RBS_SigValid];
    unsigned char d[8] = {0x02, 11, 22, 33, 0, 0, 0, 0x00}; // update bit 63 clear, selector 2
    decodeSignals(r, nullptr, pdu, d);
    auto *b = static_cast<tRBS_Sig *>(pdu->Children[2]);
    auto *c = static_cast<tRBS_Sig *>(pdu->Children[3]);
    EXPECT_EQ(a->State, r->SigState[RBS_SigNoUpdate]);
    EXPECT_EQ(value(a), 0) << "NoUpdate: no value change";
    EXPECT_EQ(hookCalls, 2) << "but its hooks are called";
    EXPECT_EQ(value(b), 22) << "selected";
    EXPECT_EQ(value(c), 0) << "not selected";
    // Sets bit 63, so A now counts as updated, and the selector value 3 below switches from B to
    // C.
    d[7] = 0x80;
    d[0] = 0x03;
    decodeSignals(r, nullptr, pdu, d);
    EXPECT_EQ(a->State, r->SigState[RBS_SigValid]);
    EXPECT_EQ(value(a), 11);
    EXPECT_EQ(value(b), 22) << "no longer selected: kept";
    EXPECT_EQ(value(c), 33);
}

} // namespace
