// Tests of the erg result file and its result info file: every type read back bit for bit from
// the 16-byte header and the ".info" parameter file alone, the record layout and padding
// entry, and the placing of the format keys before the keys of the file's users.
#include "tests/core/store/DStore_TestUtil.h"

#include <random>
#include <string>
#include <vector>

namespace {

using DStoreErg = DStoreFixture;

template <typename T>
T bitsOf(std::mt19937_64 &rng)
{
    // One 64-bit draw serves each type: memcpy takes the first sizeof(T) bytes, which gives bit
    // patterns that a numeric conversion would not produce.
    uint64_t r = rng();
    T v;
    memcpy(&v, &r, sizeof v);
    return v;
}

template <typename T>
bool sameBits(T a, T b)
{
    // Comparing with == would reject equal NaNs and accept 0.0 for -0.0, so the bytes are
    // compared.
    return memcmp(&a, &b, sizeof a) == 0;
}

// One quantity of every type, random bit patterns every cycle (NaNs, infinities and negative
// zeros included), stored for 2000 cycles and read back from header and info file alone.
TEST_F(DStoreErg, EveryTypeRoundTripsBitForBit)
{
    struct tVars {
        double Time, D, D4;
        float F;
        int64_t LL;
        uint64_t ULL;
        int32_t L, I;
        uint32_t UL, UI;
        int16_t S;
        uint16_t US;
        char C;
        unsigned char UC;
    } v{};
    DDefDouble(nullptr, "Time", "s", &v.Time, DDictPlace_None);
    DDefDouble(nullptr, "E.d", "m", &v.D, DDictPlace_None);
    // E.d4 is a double in memory but is stored as a 4-byte float, which is why the check further
    // down compares it with (float)e.D4.
    DDefDouble4(nullptr, "E.d4", "", &v.D4, DDictPlace_None);
    DDefFloat(nullptr, "E.f", "", &v.F, DDictPlace_None);
    DDefLLong(nullptr, "E.ll", "", &v.LL, DDictPlace_None);
    DDefULLong(nullptr, "E.ull", "", &v.ULL, DDictPlace_None);
    // The long types are entered with DDictAddEntry and backed by 32-bit variables, so they count
    // 4 bytes each in the record.
    DDictAddEntry(nullptr, "E.l", "", DDict_Long, &v.L, DDictPlace_None, 0, 0, 0);
    DDictAddEntry(nullptr, "E.ul", "", DDict_ULong, &v.UL, DDictPlace_None, 0, 0, 0);
    DDefInt(nullptr, "E.i", "", &v.I, DDictPlace_None);
    DDefUInt(nullptr, "E.ui", "", &v.UI, DDictPlace_None);
    DDefShort(nullptr, "E.s", "", &v.S, DDictPlace_None);
    DDefUShort(nullptr, "E.us", "", &v.US, DDictPlace_None);
    DDefChar(nullptr, "E.c", "", &v.C, DDictPlace_None);
    DDefUChar(nullptr, "E.uc", "", &v.UC, DDictPlace_None);

    tDStoreFile *f = newFile("erg", 1024);
    // The test does not create sub/dir itself, so opening the file depends on the directories
    // being made on the way.
    DStoreSetPath(f, path("sub/dir/run.erg").c_str());
    ASSERT_EQ(select(f, 1000, {"Time", "E.*"}), 0);
    // 62 bytes of values: four 8-byte ones, six 4-byte ones (E.l, E.ul, E.d4, E.f, E.i and E.ui),
    // two shorts and two chars.
    ASSERT_EQ(f->Channels[0].VecSizeNetto, 4 * 8 + 2 * 4 + 4 + 3 * 4 + 2 * 2 + 2 * 1);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);

    // The fixed seed repeats the same bit patterns in each run, so a failing record number can be
    // reproduced.
    std::mt19937_64 rng(7);
    std::vector<tVars> expect;
    for (int cycle = 0; cycle < 2000; cycle++) {
        v.Time = cycle * 0.001;
        v.D = bitsOf<double>(rng);
        // Random bits would hardly ever give a negative zero, so every seventh cycle sets one; its
        // sign must survive the narrowing to float.
        v.D4 = cycle % 7 == 0 ? -0.0 : bitsOf<double>(rng);
        v.F = bitsOf<float>(rng);
        v.LL = bitsOf<int64_t>(rng);
        v.ULL = bitsOf<uint64_t>(rng);
        v.L = bitsOf<int32_t>(rng);
        v.I = bitsOf<int32_t>(rng);
        v.UL = bitsOf<uint32_t>(rng);
        v.UI = bitsOf<uint32_t>(rng);
        v.S = bitsOf<int16_t>(rng);
        v.US = bitsOf<uint16_t>(rng);
        v.C = bitsOf<char>(rng);
        v.UC = bitsOf<unsigned char>(rng);
        // The copy is taken before the sample with no change in between, so expect[i] describes
        // record i; the rate of 1000 stores one record a cycle.
        expect.push_back(v);
        ASSERT_EQ(DStorePutVec(f), 0);
    }
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));

    ErgFile erg(path("sub/dir/run.erg"));
    ASSERT_TRUE(erg.Ok) << erg.Problem;
    EXPECT_EQ(erg.BigEndian, 0);
    // The 62 bytes are rounded up to a multiple of 8, which leaves the 2 bytes described by
    // "$none$".
    EXPECT_EQ(erg.RecSize, 64);
    std::vector<std::string> names, types;
    for (const ErgColumn &c : erg.Cols) names.push_back(c.Name), types.push_back(c.Type);
    // Columns are grouped by type, not by selection: the long kinds, doubles, 4-byte floats and
    // ints, shorts, chars, then the padding. Within a group they follow the name, so E.d stands
    // before Time.
    EXPECT_EQ(names, (std::vector<std::string>{"E.l", "E.ll", "E.ul", "E.ull", "E.d", "Time",
                                               "E.d4", "E.f", "E.i", "E.ui", "E.s", "E.us", "E.c",
                                               "E.uc", "$none$"}));
    EXPECT_EQ(types, (std::vector<std::string>{"Long", "LongLong", "ULong", "ULongLong", "Double",
                                               "Double", "Float", "Float", "Int", "UInt", "Short",
                                               "UShort", "Char", "UChar", "2 Bytes"}));
    ASSERT_EQ(erg.nRecords, expect.size());
    // ASSERT stops at the first differing record; EXPECT could report thousands of follow-on
    // failures after one wrong offset.
    for (uint64_t i = 0; i < erg.nRecords; i++) {
        const tVars &e = expect[i];
        ASSERT_TRUE(sameBits(erg.get<double>(*erg.col("Time"), i), e.Time)) << i;
        ASSERT_TRUE(sameBits(erg.get<double>(*erg.col("E.d"), i), e.D)) << i;
        ASSERT_TRUE(sameBits(erg.get<float>(*erg.col("E.d4"), i), (float)e.D4)) << i;
        ASSERT_TRUE(sameBits(erg.get<float>(*erg.col("E.f"), i), e.F)) << i;
        ASSERT_EQ(erg.get<int64_t>(*erg.col("E.ll"), i), e.LL) << i;
        ASSERT_EQ(erg.get<uint64_t>(*erg.col("E.ull"), i), e.ULL) << i;
        ASSERT_EQ(erg.get<int32_t>(*erg.col("E.l"), i), e.L) << i;
        ASSERT_EQ(erg.get<uint32_t>(*erg.col("E.ul"), i), e.UL) << i;
        ASSERT_EQ(erg.get<int32_t>(*erg.col("E.i"), i), e.I) << i;
        ASSERT_EQ(erg.get<uint32_t>(*erg.col("E.ui"), i), e.UI) << i;
        ASSERT_EQ(erg.get<int16_t>(*erg.col("E.s"), i), e.S) << i;
        ASSERT_EQ(erg.get<uint16_t>(*erg.col("E.us"), i), e.US) << i;
        ASSERT_EQ(erg.get<char>(*erg.col("E.c"), i), e.C) << i;
        ASSERT_EQ(erg.get<unsigned char>(*erg.col("E.uc"), i), e.UC) << i;
        // The padding must hold zeros, not leftovers of the buffer: bytes 62 and 63 of each
        // 64-byte record.
        const ErgColumn &pad = *erg.col("$none$");
        for (int b = 0; b < pad.Size; b++)
            ASSERT_EQ(erg.Bytes[i * erg.RecSize + pad.Offset + b], 0) << i;
    }
}

// "Time" and one Int: 12 bytes of values in a 16-byte record, and the info file that says so.
TEST_F(DStoreErg, HeaderAndInfoOfASmallRecord)
{
    double *t = declareDouble("Time", "s");
    static int gear = 0;
    DDefStates(DDefInt(nullptr, "Gear", "", &gear, DDictPlace_None), 3, 0);
    static int mode = 0;
    DDefStates(DDefInt(nullptr, "Mode", "", &mode, DDictPlace_None), 4, -1);
    tDStoreFile *f = newFile("erg", 1024);
    DStoreSetPath(f, path("small").c_str());
    ASSERT_EQ(select(f, 100, {"Time", "Gear"}), 0);
    EXPECT_EQ(f->Channels[0].VecSizeNetto, 12);
    EXPECT_EQ(f->Channels[0].VecSize, 16);
    // 50 ms at 100 Hz give five records. The loop runs 60 cycles of 1 ms and never calls
    // DStoreSaveEnd, so the save has to end by itself and ignore the cycles after it.
    ASSERT_EQ(DStoreSaveBegin(f, 0, 50), 0);
    for (int i = 0; i < 60; i++) {
        *t = i * 0.001;
        gear = i;
        DStorePutVec(f);
    }
    ASSERT_TRUE(waitIdle(f));
    EXPECT_EQ(std::string(f->FName), path("small.erg"));

    std::vector<uint8_t> bytes = readBytes(path("small.erg"));
    // A 16-byte header and five records of 16 bytes, 96 bytes in all.
    ASSERT_EQ(bytes.size(), 16u + 5 * 16);
    EXPECT_EQ(
        std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
        (std::vector<uint8_t>{'V', 'K', '-', 'E', 'R', 'G', 0, 0, 1, 0, 0x10, 0, 0, 0, 0, 0}));

    DSInfo info(path("small.erg.info"));
    ASSERT_EQ(info.ReadResult, 0);
    EXPECT_EQ(info.str("File.Format"), "erg");
    EXPECT_EQ(info.str("File.ByteOrder"), "LittleEndian");
    EXPECT_EQ(info.str("File.DateInSeconds"), "1700000000");
    // The local day depends on the time zone, so the search text stops before the last digit of
    // the day.
    EXPECT_NE(info.str("File.DateLocal").find("2023-11-1"), std::string::npos);
    EXPECT_EQ(info.str("File.At.1.Name"), "Time");
    EXPECT_EQ(info.str("File.At.1.Type"), "Double");
    EXPECT_EQ(info.str("Quantity.Time.Unit"), "s");
    EXPECT_EQ(info.str("File.At.2.Name"), "Gear");
    EXPECT_EQ(info.str("File.At.2.Type"), "Int");
    // An empty unit gets no key at all.
    EXPECT_FALSE(info.has("Quantity.Gear.Unit"));
    EXPECT_EQ(info.str("Quantity.Gear.nStates"), "3");
    // A first state of 0 is left out of the info file; Mode below, starting at -1, has the key.
    EXPECT_FALSE(info.has("Quantity.Gear.FirstState"));
    // The padding is listed like a quantity after the real ones: 16 - 12 = 4 bytes. A reader can
    // then add up the sizes to get the record length.
    EXPECT_EQ(info.str("File.At.3.Name"), "$none$");
    EXPECT_EQ(info.str("File.At.3.Type"), "4 Bytes");
    EXPECT_FALSE(info.has("File.At.4.Name"));

    // An enumeration with a first state; sizes adding up to 16 bytes: no padding entry.
    tDStoreFile *g = newFile("erg", 1024);
    DStoreSetPath(g, path("even.erg").c_str());
    ASSERT_EQ(select(g, 100, {"Time", "Gear", "Mode"}), 0);
    ASSERT_EQ(DStoreSaveBegin(g, 0, 10), 0);
    // 10 ms at 100 Hz is a single record, so one cycle is enough.
    DStorePutVec(g);
    ASSERT_TRUE(waitIdle(g));
    DSInfo even(path("even.erg.info"));
    EXPECT_EQ(even.str("Quantity.Mode.nStates"), "4");
    EXPECT_EQ(even.str("Quantity.Mode.FirstState"), "-1");
    EXPECT_FALSE(even.has("File.At.4.Name"));
}

// The format keys stand first, keys already held keep one copy moved to their place, the
// users' keys follow, and the info end hook adds its own at close only.
TEST_F(DStoreErg, FormatKeysComeFirstAndHookAddsAtClose)
{
    double *t = declareDouble("Time", "s");
    tDStoreFile *f = newFile("erg", 1024);
    DStoreSetPath(f, path("keys.erg").c_str());
    ASSERT_EQ(select(f, 100, {"Time"}), 0);
    tInfo *inf = DStoreGetInfo(f);
    InfoSetStr(inf, "User.Key", "kept");
    // This value is set ahead of the save, in the wrong place and with the wrong content; opening
    // the file must replace it and move the key to the front.
    InfoSetStr(inf, "File.Format", "stale");
    DStoreSetStoreInfoEndHook(
        f, [](tDStoreFile *, tInfo *info) { InfoSetStr(info, "Hook.Key", "added"); });
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    *t = 1.0;
    DStorePutVec(f);

    // While the file is open its info file carries the format keys only.
    DSInfo open(path("keys.erg.info"));
    // With a separate writer thread, the moment at which the info file appears is not fixed
    // relative to this line, so its content is checked only in the single-threaded mode.
    if (!DStoreMod.MultiThreaded) {
        EXPECT_EQ(open.str("File.Format"), "erg");
        EXPECT_EQ(open.str("File.At.1.Name"), "Time");
        EXPECT_FALSE(open.has("User.Key"));
        EXPECT_FALSE(open.has("Hook.Key"));
    }

    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    // Key order and repeated keys can only be seen in the raw text, so it is read beside the
    // parsed info.
    std::string text = readText(path("keys.erg.info"));
    DSInfo info(path("keys.erg.info"));
    EXPECT_EQ(info.str("File.Format"), "erg");
    EXPECT_EQ(info.str("User.Key"), "kept");
    EXPECT_EQ(info.str("Hook.Key"), "added");
    size_t fmt = text.find("File.Format");
    // A second search from just behind the first hit must fail, which proves that the stale entry
    // did not stay as a second copy.
    EXPECT_EQ(text.find("File.Format", fmt + 1), std::string::npos);
    // find returns npos, the largest size_t, for an absent key, so a missing key fails the
    // comparison in which it stands on the left. Hook.Key stands only on the right and is covered
    // by the value check above.
    EXPECT_LT(fmt, text.find("File.ByteOrder"));
    EXPECT_LT(text.find("File.ByteOrder"), text.find("File.At.1.Name"));
    EXPECT_LT(text.find("File.At.1.Name"), text.find("User.Key"));
    EXPECT_LT(text.find("User.Key"), text.find("Hook.Key"));
}

// An info file that cannot be written is reported; the result file stays.
TEST_F(DStoreErg, InfoFileFailureIsLoggedAndResultKept)
{
    double *t = declareDouble("Time", "s");
    tDStoreFile *f = newFile("erg", 1024);
    DStoreSetPath(f, path("noinfo.erg").c_str());
    std::filesystem::create_directory(path("noinfo.erg.info")); // a directory in the way
    ASSERT_EQ(select(f, 100, {"Time"}), 0);
    ASSERT_EQ(DStoreSaveBegin(f, 0, 20), 0);
    for (int i = 0; i < 20; i++) {
        *t = i;
        DStorePutVec(f);
    }
    ASSERT_TRUE(waitIdle(f));
    DSLines errs = errors();
    ASSERT_EQ(errs.size(), 2u); // at open and at close
    // rfind with position 0 tests only for a prefix; the system's reason behind the colon is left
    // open.
    for (const std::string &e : errs)
        EXPECT_EQ(e.rfind("0: Failed to create " + path("noinfo.erg.info") + ": ", 0), 0u) << e;
    // 20 ms at 100 Hz make two records of one double, without padding, behind the 16-byte header.
    EXPECT_EQ(readBytes(path("noinfo.erg")).size(), 16u + 2 * 8);
}

} // namespace
