// The SecOC configuration reader as a table of bus descriptions and what each gives (instance or
// none, the message logged, the records read), the two registries, the shared built-in CMAC
// manager across instances, and the built-in manager's MACs against RFC 4493.
#include "cosim/secoc/SecOC.h"

#include "cosim/secoc/Crypto.h"
#include "tests/common/InfoTexts_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

// Sixteen hex tokens, so alone on a SecretKeys line it is a default key without an ID. Cases
// append a seventeenth token to turn the same line into a key for Data IDs. The bytes are those of
// the key arrays in the CMAC tests below.
const std::string Key16 = "2b 7e 15 16 28 ae d2 a6 ab f7 15 88 09 cf 4f 3c";

// Joins n decimal numbers counting up from first, modulo 100, which the reader takes as
// hexadecimal. bytesLine(16, 40) gives "40 41 ... 55", read as 0x40 to 0x55, so an expected byte
// looks like its token but has another value than the decimal number.
std::string bytesLine(int n, int first = 1)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string((first + i) % 100);
    return s;
}

// Gives each test quiet log switches and an empty catcher, and keeps the parsed texts until the
// test ends. Instances are not tracked here: a test deletes what read() returned.
class SecOCTest : public ::testing::Test, protected InfoTexts {
  protected:
    void SetUp() override
    {
        // The log switches are process-wide: "SECOC" set without "l" turns all of them off.
        setenv("SECOC", "", 1);
        // This read is done for its side effect of taking in the environment variable; without a
        // SecOC key it yields no instance. Catching starts only after it, so the test begins with
        // its own messages.
        EXPECT_EQ(SecOC_New(info("X = 1\n"), "RBS.0.", 0), nullptr);
        unsetenv("SECOC");
        LogCatch::start();
    }
    void TearDown() override
    {
        // The hook is process-wide too, so it is taken out before the next test, which may belong
        // to another fixture.
        LogOutputHook = nullptr;
        deleteInfos();
    }
    // The parsed text stays with the fixture until TearDown, so it outlives an instance that the
    // test deletes itself.
    tSecOC *read(const std::string &text) { return SecOC_New(info(text), "RBS.0.", 0); }
    // Collects warnings first, then errors, one per line, whatever order they were logged in. An
    // empty result means neither kind was logged, which is what rows without an expected message
    // demand.
    static std::string problems()
    {
        std::string s;
        for (int kind : {LogKind_Warn, LogKind_Err})
            for (const std::string &t : LogCatch::take(kind, false)) s += t + "\n";
        return s;
    }
};

// Message and Check are judged independently. Both nullptr, as in the first row, means no instance
// and a silent log: SecOC that is not configured is not an error.
struct tCase {
    const char *Name;
    std::string Text;    // bus description; the keys of RBS.0.
    const char *Message; // expected problem (part of it); nullptr: none
    std::function<void(const tSecOC *)> Check; // nullptr: no instance expected
};

const char *const Enabled = "RBS.0.SecOC = on\n";

// The common text ends inside the SecretKeys block, right after the default key's line. A case
// that appends "\t..." therefore adds another key line, and one that appends "RBS.0...." starts a
// new key. In the freshness rows the four part lengths must fit 64 bits together: 0 + 32 + 32 + 1
// is 65 and is refused.
std::vector<tCase> cases()
{
    const std::string keys = std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + "\n";
    return {
        {"NoSecOCNoInstance", "RBS.0.Other = 1\n", nullptr, nullptr},
        {"SecretKeysRequired", Enabled, "SecOC: Error reading key 'RBS.0.SecOC.SecretKeys'", nullptr},
        {"KeyIDLineOf63Tokens", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t# a comment\n\t0x1f: " + bytesLine(62) + "\n",
         nullptr,
         [](const tSecOC *s) {
             ASSERT_EQ(s->nKeys, 1);
             EXPECT_EQ(s->Keys[0]->KeyID, 0x1fu);
             // Of the line's 63 tokens the first is the ID, which leaves 62 key bytes. The next
             // row has one token more and is refused.
             EXPECT_EQ(s->Keys[0]->Len, 62u);
             EXPECT_EQ(s->Keys[0]->Bytes[0], 0x01); // hexadecimal: "10" is 16
             EXPECT_EQ(s->Keys[0]->Bytes[9], 0x10);
             EXPECT_EQ(s->Keys[0]->Bytes[61], 0x62);
         }},
        {"LineOf64TokensRefused", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t7: " + bytesLine(63) + "\n",
         "Only a key size of up to 64 bytes is supported", nullptr},
        {"DefaultKeySecondReplacesFirst",
         keys + "\t" + bytesLine(16, 40) + "\n", nullptr,
         [](const tSecOC *s) {
             // Both lines have 16 tokens and no ID, so both are default keys and the later one
             // wins. Default keys are kept apart from the key table, hence nKeys stays 0.
             EXPECT_EQ(s->DefKeyLen, 16u);
             EXPECT_EQ(s->DefKey[0], 0x40);
             EXPECT_EQ(s->DefKey[15], 0x55);
             EXPECT_EQ(s->nKeys, 0);
         }},
        {"SeventeenTokensKeyForDataIds", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + " 0x1234,7,010\n",
         nullptr,
         [](const tSecOC *s) {
             // The key is stored once and the three Data IDs point to that one entry, so the entry
             // has to live as long as they do.
             ASSERT_EQ(s->nKeys, 1);
             EXPECT_EQ(s->Keys[0]->Len, 16u);
             EXPECT_EQ(s->Keys[0]->Bytes[0], 0x2b);
             ASSERT_EQ(s->nDataIds, 3);
             EXPECT_EQ(s->DataIds[0]->DataId, 0x1234u);
             EXPECT_EQ(s->DataIds[1]->DataId, 7u);
             EXPECT_EQ(s->DataIds[2]->DataId, 8u); // octal
             for (int i = 0; i < 3; ++i) EXPECT_EQ(s->DataIds[i]->Key, s->Keys[0]);
         }},
        {"DataIdTwiceRefused", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + " 0x1234\n\t" + Key16 + " 4660\n",
         "SecOC: DataId 4660 already exists in table", nullptr},
        {"DataIdNotANumber", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + " 12,zz\n",
         "SecOC: Conversion of DataId 'zz' to unsigned integer failed", nullptr},
        {"InvalidKeyID", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\tk1: 01 02\n",
         "RBS 0: Failed to read SecOC Secret Key #0 - Invalid KeyID", nullptr},
        {"SingleTokenInvalidLength", keys + "\t1: 01 02\n\t0a\n",
         "RBS 0: Failed to read SecOC Secret Key #1 - Invalid Length", nullptr},
        {"KeyByteNotHex", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t3: 01 0g\n",
         "SecOC: Error reading key 'RBS.0.SecOC.SecretKeys'", nullptr},
        {"BuiltinCSMAlwaysThereWithItsDefaultKey", keys + "RBS.0.SecOC.CSM.VK_CMAC_AES128.DefSecretKey = 0a 0b 1ff\n",
         nullptr,
         [](const tSecOC *s) {
             // The text has no CSM list, yet the built-in manager is there and its default key is
             // found under its name. Of the token "1ff" only the low eight bits are kept, giving
             // 0xff.
             ASSERT_EQ(s->nCSMs, 1u);
             EXPECT_STREQ(s->CSMs[0]->CSM->Name, "VK_CMAC_AES128");
             EXPECT_EQ(s->CSMs[0]->CSMData, nullptr);
             ASSERT_EQ(s->CSMs[0]->DefKeyLen, 3u);
             EXPECT_EQ(s->CSMs[0]->DefKey[2], 0xff);
         }},
        {"BuiltinNamedInCSMListOnce", keys + "RBS.0.SecOC.CSM:\n\t# managers\n\tVK_CMAC_AES128\n\tVK_CMAC_AES128\n", nullptr,
         [](const tSecOC *s) { EXPECT_EQ(s->nCSMs, 1u); }},
        {"UnregisteredCSM", keys + "RBS.0.SecOC.CSM:\n\tNope\n", "SecOC: CSM 'Nope' not registered", nullptr},
        {"FreshnessStructuresAndSync",
         keys + "RBS.0.SecOC.FVM:\n\t# id sync Q R S U period\n\t1 -1 1 8 4 4 0\n\t2 0x55 0 16 8 8 100\n\t1 -1 2 6 0 0 0\n",
         nullptr,
         [](const tSecOC *s) {
             // Three lines give two structures, because a repeated id updates the earlier entry in
             // place. Start bits are running sums of the lengths before them: 0, 16, 8, 8 for id 2
             // puts part 2 at bit 16 and part 3 at 24. For id 1 the updated lengths 2 and 6 put
             // part 1 at bit 2 with a maximum of 2^6 - 1 = 63.
             ASSERT_EQ(s->nFVs, 2);
             const tSecOCFVStruct *a = s->FVs[0], *b = s->FVs[1];
             EXPECT_EQ(a->FVId, 1); // the third line updated it
             EXPECT_EQ(a->Part[0].Len, 2);
             EXPECT_EQ(a->Part[1].StartBit, 2);
             EXPECT_EQ(a->Part[1].Max, 63u);
             EXPECT_EQ(a->Sync, nullptr);
             EXPECT_EQ(b->Part[2].StartBit, 16);
             EXPECT_EQ(b->Part[3].StartBit, 24);
             EXPECT_EQ(b->Part[3].Max, 255u);
             // Only id 2 has a sync column other than -1, so it alone gets a sync entry.
             ASSERT_EQ(s->nSyncs, 1);
             ASSERT_EQ(b->Sync, s->Syncs[0]);
             EXPECT_EQ(b->Sync->SyncDataId, 0x55);
             EXPECT_EQ(b->Sync->FVId, 2);
             EXPECT_EQ(b->Sync->ResetPeriod, 100.0);
             EXPECT_EQ(b->Sync->ResetCounter.Len, 8);
             // The sync message has its own layout: the trip counter starts at bit 8, behind the 8
             // bits of the reset counter.
             EXPECT_EQ(b->Sync->TripCounter.StartBit, 8);
         }},
        {"FreshnessLineOfSixIntegers", keys + "RBS.0.SecOC.FVM:\n\t1 -1 1 8 4 4 0\n\t2 -1 1 8 4 4\n",
         "SecOC: Error reading key 'RBS.0.SecOC.FVM'", nullptr},
        {"FreshnessPartsBeyond64Bits", keys + "RBS.0.SecOC.FVM:\n\t1 -1 0 32 32 1 0\n\t2 -1 0 8 8 8 0\n",
         "SecOC: Error reading key 'RBS.0.SecOC.FVM'", nullptr},
        {"UnregisteredFVM", keys + "RBS.0.SecOC.FVM = MyFVM\n", "SecOC: FVM MyFVM not registered", nullptr},
        {"FlagsFromKeys",
         keys + "RBS.0.SecOC.TxTruncatedFV = 1\nRBS.0.SecOC.RxSuppress = 2\nRBS.0.SecOC.Log.Verification = Warn+Log\nRBS.0.SecOC.OEM = stla\n",
         nullptr,
         [](const tSecOC *s) {
             // The whole flag word is compared, so a flag set in excess fails as well as a missing
             // one.
             EXPECT_EQ(s->Flags, unsigned(SecOC_TxTruncatedFV | SecOC_RxSuppress | SecOC_WarnVerification | SecOC_OEM));
         }},
        {"VerificationLogAndOtherOEM", keys + "RBS.0.SecOC.Log.Verification = 1\nRBS.0.SecOC.OEM = 3\n", nullptr,
         [](const tSecOC *s) { EXPECT_EQ(s->Flags, unsigned(SecOC_LogVerification)); }},
        {"OEMCustomAnyCase", keys + "RBS.0.SecOC.OEM = CUSTOM\nRBS.0.SecOC.Log.Verification = none\n", nullptr,
         [](const tSecOC *s) { EXPECT_EQ(s->Flags, unsigned(SecOC_OEM)); }},
    };
}

TEST_F(SecOCTest, ConfigurationTable)
{
    // The range-for keeps the returned vector alive for the whole loop, so c stays valid.
    for (const tCase &c : cases()) {
        SCOPED_TRACE(c.Name);
        tSecOC *s = read(c.Text);
        // Fetched right after the read, so that a row is judged by its own messages; the rows
        // expecting an empty log rely on nothing being left from the row before.
        const std::string logged = problems();
        if (c.Message != nullptr)
            EXPECT_NE(logged.find(c.Message), std::string::npos) << "logged: " << logged;
        else
            EXPECT_EQ(logged, "");
        if (c.Check == nullptr) {
            EXPECT_EQ(s, nullptr);
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(s->Text, "on");
            // An ASSERT that fails inside Check leaves only the lambda, so the instance is still
            // deleted below. The ASSERT on s above ends the whole table instead.
            c.Check(s);
        }
        // Also reached with nullptr for the refused rows, so SecOC_Delete has to accept it.
        SecOC_Delete(s);
    }
}

// The numbers of the SecOC keys in the readers' one grammar ("3.1e1" is 31, "0x1" is 1 for a
// number as for a choice), a text with a tail refused naming key and file.
TEST_F(SecOCTest, NumbersOfTheKeysAreReadInTheOneGrammar)
{
    const std::string keys = std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + "\n";
    const struct {
        const char *Reader, *Key;
        std::string Text;   // the keys, @ the text
        const char *Number; // the text
        double Expect;      // the number read, or NAN: refused with Refusal
        const char *Refusal;
        // Fetches the number under test from the instance. When the expected entry is missing it
        // returns NAN, which equals nothing, so the comparison fails instead of an index running
        // past the table. Refused rows have no instance to probe and leave it nullptr.
        double (*Probe)(const tSecOC *);
    } rows[] = {
        {"key line: KeyID", "RBS.0.SecOC.SecretKeys", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t@: 01 02\n",
         "3.1e1", 31, nullptr, [](const tSecOC *s) { return s->nKeys == 1 ? double(s->Keys[0]->KeyID) : NAN; }},
        {"key line: KeyID", "RBS.0.SecOC.SecretKeys", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t@: 01 02\n",
         "0x1fz", NAN, "Invalid KeyID, key 'RBS.0.SecOC.SecretKeys', file '", nullptr},
        {"key line: Data ID", "RBS.0.SecOC.SecretKeys", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + " @\n",
         "4.66e3", 4660, nullptr, [](const tSecOC *s) { return s->nDataIds == 1 ? double(s->DataIds[0]->DataId) : NAN; }},
        {"key line: Data ID", "RBS.0.SecOC.SecretKeys", std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + " @\n",
         "0x1234z", NAN, "SecOC: Conversion of DataId '0x1234z' to unsigned integer failed, key 'RBS.0.SecOC.SecretKeys', file '",
         nullptr},
        {"freshness line: reset period", "RBS.0.SecOC.FVM", keys + "RBS.0.SecOC.FVM:\n\t1 -1 1 8 4 4 0\n\t2 0x55 0 16 8 8 @\n",
         "1e2", 100, nullptr, [](const tSecOC *s) { return s->nSyncs == 1 ? s->Syncs[0]->ResetPeriod : NAN; }},
        {"freshness line: reset period", "RBS.0.SecOC.FVM", keys + "RBS.0.SecOC.FVM:\n\t1 -1 1 8 4 4 0\n\t2 0x55 0 16 8 8 @\n",
         "100ms", NAN, "SecOC: Error reading key 'RBS.0.SecOC.FVM', file '", nullptr},
        {"OEM", "RBS.0.SecOC.OEM", keys + "RBS.0.SecOC.OEM = @\n", "0x1", SecOC_OEM,
         nullptr, [](const tSecOC *s) { return double(s->Flags & SecOC_OEM); }},
        {"Log.Verification", "RBS.0.SecOC.Log.Verification", keys + "RBS.0.SecOC.Log.Verification = @\n", "02",
         SecOC_WarnVerification, nullptr, [](const tSecOC *s) { return double(s->Flags & SecOC_WarnVerification); }},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.Reader) + ": '" + r.Number + "' at key " + r.Key);
        std::string text = r.Text;
        // Replaces the first '@' only, so a row's text holds exactly one.
        text.replace(text.find('@'), 1, r.Number);
        tSecOC *s = read(text);
        const std::string logged = problems();
        // NAN marks a refused row and has to be tested with isnan, since it does not compare equal
        // even to itself.
        if (std::isnan(r.Expect)) {
            EXPECT_EQ(s, nullptr);
            EXPECT_NE(logged.find(r.Refusal), std::string::npos) << "logged: " << logged;
        } else if (s == nullptr) {
            // Not an ASSERT, so that the remaining rows still run.
            ADD_FAILURE() << "no instance; logged: " << logged;
        } else {
            EXPECT_EQ(logged, "");
            EXPECT_EQ(r.Probe(s), r.Expect);
        }
        SecOC_Delete(s);
    }
}

TEST_F(SecOCTest, KeyTablesLoggedWithoutKeyBytes)
{
    // The "l" is needed, as without it the switches are turned off. They outlast this test, and
    // the SetUp of the next one in this fixture resets them.
    setenv("SECOC", "lS", 1);
    tSecOC *s = read(std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + "\n\t5: de ad be ef\n\t" +
                     Key16 + " 0x99\n");
    // Done before the first ASSERT, which could otherwise leave the variable set for later tests.
    unsetenv("SECOC");
    ASSERT_NE(s, nullptr);
    std::string all;
    for (const std::string &t : LogCatch::take(LogKind_Info, false)) all += t;
    EXPECT_NE(all.find("SecOC #0 'on' - Secret Keys:"), std::string::npos) << all;
    EXPECT_NE(all.find("[KeyID 5]:\t4 bytes"), std::string::npos) << all;
    // 0x99 in the key line is logged in decimal as 153.
    EXPECT_NE(all.find("[DataID 153]:\t16 bytes"), std::string::npos) << all;
    EXPECT_NE(all.find("> Default Secret Keys:"), std::string::npos) << all;
    // A case-sensitive search through the whole log: "Default" passes because it holds "De", not
    // "de". A message reworded to contain, say, "loaded" would fail here although no key byte was
    // printed.
    for (const char *secret : {"de", "ad", "2b", "7e", "3c", "DE"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
    SecOC_Delete(s);
}

// ---- registries and managers ----

int NewCalls, CleanupCalls;
// The prefix last given to csmNew or fvmNew. It is copied, so the comparison after the read does
// not depend on how long the reader keeps its buffer.
std::string NewPrefix;
void *csmNew(tInfo *, const char *prefix)
{
    ++NewCalls;
    NewPrefix = prefix;
    // The address merely serves as a recognizable data pointer: the cleanup callbacks check that
    // they get the same one back. Nothing is allocated, so they free nothing.
    return &NewCalls;
}
void csmCleanup(tSecOCCSM *, void *data)
{
    EXPECT_EQ(data, &NewCalls);
    ++CleanupCalls;
}
// These two only fill the function slots, since a manager without them is refused. They report
// success and write no MAC.
int csmGen(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t *, void *) { return 0; }
int csmVer(const uint8_t *, uint32_t, const uint8_t *, uint32_t, const uint8_t *, uint32_t, void *) { return 0; }

TEST_F(SecOCTest, UserCSMCreatedCleanedAndCheckedForItsFunctions)
{
    // The registry keeps the pointer, not a copy, as the comparison with &mine below shows. Both
    // objects must therefore be unregistered before they go out of scope.
    tSecOCCSM mine = {"MyCSM", csmNew, nullptr, csmCleanup, csmGen, csmVer};
    tSecOCCSM noVerify = {"NoVerify", csmNew, nullptr, csmCleanup, csmGen, nullptr};
    ASSERT_EQ(SecOC_Register_CSM(&mine), 0);
    ASSERT_EQ(SecOC_Register_CSM(&noVerify), 0);
    const std::string keys = std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + "\n";
    // The counters are shared by the tests, and the CSM and FVM cleanups count in the same one, so
    // they start from zero here.
    NewCalls = CleanupCalls = 0;
    tSecOC *s = read(keys + "RBS.0.SecOC.CSM:\n\tMyCSM\nRBS.0.SecOC.CSM.MyCSM.DefSecretKey = 01 02\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(NewCalls, 1);
    EXPECT_EQ(NewPrefix, "RBS.0.SecOC.CSM.MyCSM");
    ASSERT_EQ(s->nCSMs, 2u); // then the built-in one
    EXPECT_EQ(s->CSMs[0]->CSM, &mine);
    EXPECT_EQ(s->CSMs[0]->DefKeyLen, 2u);
    SecOC_Delete(s);
    EXPECT_EQ(CleanupCalls, 1);

    // Registering a manager that lacks a function succeeds; it is refused only when a
    // configuration names it.
    EXPECT_EQ(read(keys + "RBS.0.SecOC.CSM:\n\tNoVerify\n"), nullptr);
    EXPECT_NE(problems().find("SecOC: CSM 'NoVerify' has no registered function to verify the MAC"), std::string::npos);
    EXPECT_EQ(SecOC_Unregister_CSM("MyCSM"), 0);
    EXPECT_EQ(SecOC_Unregister_CSM("NoVerify"), 0);
    EXPECT_EQ(SecOC_Unregister_CSM("NoVerify"), -1);
}

void *fvmNew(tInfo *, const char *prefix)
{
    NewPrefix = prefix;
    return &NewCalls;
}
void fvmCleanup(tSecOCFVM *, void *data)
{
    EXPECT_EQ(data, &NewCalls);
    ++CleanupCalls;
}
// Never called. Only its address is used, as a slot that is not null.
void fvmAcquire() {}

TEST_F(SecOCTest, FVMRegistryAndChoice)
{
    void *fn = reinterpret_cast<void *>(fvmAcquire);
    tSecOCFVM first = {nullptr, "Counter", fvmNew, nullptr, fn, nullptr, nullptr, fn, fvmCleanup};
    tSecOCFVM same = first;
    // Differs from the first in its name and in the empty slot for acquiring a Tx value, so the
    // refusal below can only come from that slot.
    tSecOCFVM noTx = {nullptr, "NoTx", fvmNew, nullptr, fn, nullptr, nullptr, nullptr, fvmCleanup};
    EXPECT_EQ(SecOC_Register_FVM(nullptr), -1);
    ASSERT_EQ(SecOC_Register_FVM(&first), 0);
    EXPECT_EQ(SecOC_Register_FVM(&same), 1); // the first one stays
    EXPECT_EQ(SecOC_Get_FVM("Counter"), &first);
    ASSERT_EQ(SecOC_Register_FVM(&noTx), 0);
    // A null name picks the first occupied slot, which is "Counter" only because the registry was
    // empty when this test began.
    EXPECT_EQ(SecOC_Get_FVM(nullptr), &first);

    const std::string keys = std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + "\n";
    CleanupCalls = 0;
    tSecOC *s = read(keys + "RBS.0.SecOC.FVM = Counter\n");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->FVM, &first);
    EXPECT_EQ(s->FVMData, &NewCalls);
    EXPECT_EQ(NewPrefix, "RBS.0.SecOC.FVM.Counter");
    SecOC_Delete(s);
    EXPECT_EQ(CleanupCalls, 1);

    EXPECT_EQ(read(keys + "RBS.0.SecOC.FVM = NoTx\n"), nullptr);
    EXPECT_NE(problems().find("SecOC: FVM NoTx has no registered function to acquire a FV for Tx"), std::string::npos);

    EXPECT_EQ(SecOC_Unregister_FVM(nullptr), 0); // the first occupied slot
    EXPECT_EQ(SecOC_Get_FVM("Counter"), nullptr);
    EXPECT_EQ(SecOC_Unregister_FVM("NoTx"), 0);
    // The registry must be left empty: the test that fills it expects every slot to be free.
    EXPECT_EQ(SecOC_Get_FVM(nullptr), nullptr);
}

TEST_F(SecOCTest, RegistryFullRefused)
{
    // Both vectors get their full size at once. The registry holds pointers to the entries, and
    // these hold c_str() of the names, so growing either vector would leave them dangling.
    std::vector<std::string> names(SecOC_nRegistrySlots + 1);
    std::vector<tSecOCFVM> fvms(names.size());
    int placed = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        names[i] = "F" + std::to_string(i);
        fvms[i] = {nullptr, names[i].c_str(), fvmNew, nullptr, nullptr, nullptr, nullptr, nullptr, fvmCleanup};
        const int rc = SecOC_Register_FVM(&fvms[i]);
        // EXPECT rather than ASSERT here, so that a failure does not skip the draining below.
        if (i < size_t(SecOC_nRegistrySlots)) {
            EXPECT_EQ(rc, 0);
            placed += rc == 0;
        } else
            EXPECT_EQ(rc, -1);
    }
    EXPECT_EQ(placed, SecOC_nRegistrySlots);
    // Each call frees the first occupied slot until none is left. This has to happen before the
    // vectors are destroyed.
    while (SecOC_Unregister_FVM(nullptr) == 0) {}
    EXPECT_EQ(SecOC_Get_FVM(nullptr), nullptr);
}

TEST_F(SecOCTest, BuiltinCMACSharedAcrossInstancesAndRegisteredAgain)
{
    const std::string text = std::string(Enabled) + "RBS.0.SecOC.SecretKeys:\n\t" + Key16 + "\n";
    // Two instances at once, so that the built-in manager has two users. It stays registered until
    // the second is deleted, and a later instance registers it anew.
    tSecOC *a = read(text), *b = read(text);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    tSecOCCSM *builtin = SecOC_Get_CSM("VK_CMAC_AES128");
    ASSERT_NE(builtin, nullptr);
    EXPECT_EQ(a->CSMs[0]->CSM, builtin);
    SecOC_Delete(a);
    EXPECT_EQ(SecOC_Get_CSM("VK_CMAC_AES128"), builtin) << "the other instance still uses it";
    SecOC_Delete(b);
    EXPECT_EQ(SecOC_Get_CSM("VK_CMAC_AES128"), nullptr);
    tSecOC *c = read(text);
    ASSERT_NE(c, nullptr);
    // The same address as before: registering again brings back the same object, not a new one.
    EXPECT_EQ(SecOC_Get_CSM("VK_CMAC_AES128"), builtin);
    SecOC_Delete(c);
}

TEST(SecOCBuiltinCMAC, GenerateAndVerifyTruncated)
{
    const uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    const uint8_t msg[16] = {0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a};
    const uint8_t rfc[16] = {0x07, 0x0a, 0x16, 0xb4, 0x6b, 0x4d, 0x41, 0x44, 0xf7, 0x9b, 0xdd, 0x9d, 0xd0, 0x4a, 0x28, 0x7c};
    uint8_t mac[SecOC_MaxMACLen] = {};
    uint32_t macLen = 0;
    ASSERT_EQ(SecOC_AES_CMAC_Generate(key, 16, msg, 16, mac, &macLen, nullptr), 0);
    EXPECT_EQ(macLen, 16u);
    EXPECT_EQ(memcmp(mac, rfc, 16), 0);
    EXPECT_EQ(SecOC_AES_CMAC_Generate(key, 15, msg, 16, mac, &macLen, nullptr), -1);
    // A null message is refused here, whereas VK_CMAC_AES128 further down accepts a length of 0
    // with a valid pointer.
    EXPECT_EQ(SecOC_AES_CMAC_Generate(key, 16, nullptr, 0, mac, &macLen, nullptr), -1);

    // The received truncated MAC is a little-endian integer: the 24 leading bits 07 0a 16 are
    // 0x070a16, bytes 16 0a 07; the 4 leading ones are 0x0, the low nibble of one byte.
    struct {
        uint32_t Bits;
        // Holds (Bits + 7) / 8 bytes, least significant first. For 12 bits the leading 0x070
        // becomes 70 00; the second byte contributes only its low nibble, so 70 01 is 0x170 and
        // fails. The row of 129 bits exceeds the MAC and is refused, but still gets its 17 bytes.
        std::vector<uint8_t> Rx;
        int Result;
    } cases[] = {
        {24, {0x16, 0x0a, 0x07}, 0},
        {24, {0x16, 0x0a, 0x06}, -1},
        {24, {0x07, 0x0a, 0x16}, -1}, // the leading bytes as sent, not as the integer
        {4, {0x00}, 0},
        {4, {0xF0}, 0},               // bits above the four are not part of the MAC
        {4, {0x01}, -1},
        {12, {0x70, 0x00}, 0},        // 0x070
        {12, {0x70, 0x01}, -1},
        {128, {0x7c, 0x28, 0x4a, 0xd0, 0x9d, 0xdd, 0x9b, 0xf7, 0x44, 0x41, 0x4d, 0x6b, 0xb4, 0x16, 0x0a, 0x07}, 0},
        {129, std::vector<uint8_t>(17), -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SecOC_AES_CMAC_Verify(key, 16, msg, 16, c.Rx.data(), c.Bits, nullptr), c.Result)
            << c.Bits << " bits";
    EXPECT_EQ(SecOC_AES_CMAC_Verify(key, 8, msg, 16, rfc, 24, nullptr), -1);
}

// The leading bits of a 16-byte MAC against 128-bit arithmetic: (MAC as big-endian) >> (128 - bits).
TEST(SecOCMACHelpers, TruncateMACAgainstWideArithmetic)
{
    // A fixed seed, so a failure can be repeated.
    std::mt19937 rng(4493);
    for (int trial = 0; trial < 20; ++trial) {
        uint8_t mac[16];
        for (auto &b : mac) b = uint8_t(rng());
        unsigned __int128 be = 0;
        // Byte 0 of the MAC ends up on top, so the leading bits are what a right shift leaves.
        for (uint8_t b : mac) be = be << 8 | b;
        // Starts at 1 because 0 bits would shift a 128-bit value by 128, which is undefined.
        for (uint32_t bits = 1; bits <= 128; ++bits) {
            // One byte more than the longest result, so that the guard byte out[n] exists even for
            // 128 bits, where n is 16.
            uint8_t out[17];
            memset(out, 0xA5, sizeof out);
            truncateMAC(mac, 16, bits, out);
            const unsigned __int128 want = bits == 128 ? be : be >> (128 - bits);
            // Rounded up to whole bytes: 12 bits take 2. As the expected value is below 2^bits,
            // the unused upper bits of the last byte have to be zero.
            const uint32_t n = (bits + 7) / 8;
            for (uint32_t i = 0; i < n; ++i)
                ASSERT_EQ(out[i], uint8_t(want >> (8 * i))) << bits << " bits, byte " << i;
            ASSERT_EQ(out[n], 0xA5) << "wrote past " << n << " bytes";
        }
    }
}

TEST(SecOCMACHelpers, UserCSMHelpersGiveTheWholeMAC)
{
    const std::string key = "Jefe", msg = "what do ya want for nothing?";
    const auto *k = reinterpret_cast<const uint8_t *>(key.data());
    const auto *m = reinterpret_cast<const uint8_t *>(msg.data());
    struct {
        // The helper reports its MAC length through the last pointer, while the reference function
        // is told the length wanted. Comparing both catches a helper that gives a truncated MAC.
        void (*Fn)(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t *);
        void (*Ref)(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t);
        uint32_t Len;
    } hmacs[] = {{VK_HMAC_SHA224, hmac_sha224, 28}, {VK_HMAC_SHA256, hmac_sha256, 32},
                 {VK_HMAC_SHA384, hmac_sha384, 48}, {VK_HMAC_SHA512, hmac_sha512, 64}};
    for (const auto &h : hmacs) {
        // Sized for the longest MAC, as the 64 bytes of SHA-512 have to fit.
        uint8_t mac[SecOC_MaxMACLen] = {}, ref[SecOC_MaxMACLen] = {};
        uint32_t len = 0;
        h.Fn(k, 4, m, uint32_t(msg.size()), mac, &len);
        h.Ref(k, 4, m, uint32_t(msg.size()), ref, h.Len);
        EXPECT_EQ(len, h.Len);
        EXPECT_EQ(memcmp(mac, ref, h.Len), 0) << h.Len;
    }
    struct {
        void (*Fn)(const uint8_t *, uint32_t, uint8_t *, uint32_t *);
        void (*Ref)(const uint8_t *, uint32_t, uint8_t *);
        uint32_t Len;
    } shas[] = {{VK_SHA224, sha224, 28}, {VK_SHA256, sha256, 32}, {VK_SHA384, sha384, 48}, {VK_SHA512, sha512, 64}};
    for (const auto &h : shas) {
        uint8_t d[SecOC_MaxMACLen] = {}, ref[SecOC_MaxMACLen] = {};
        uint32_t len = 0;
        h.Fn(m, uint32_t(msg.size()), d, &len);
        h.Ref(m, uint32_t(msg.size()), ref);
        EXPECT_EQ(len, h.Len);
        EXPECT_EQ(memcmp(d, ref, h.Len), 0) << h.Len;
    }
    const uint8_t key16[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    // An array of length 0 is not valid C++, so one unused byte provides a real pointer for the
    // empty message.
    const uint8_t empty[1] = {};
    uint8_t mac[16];
    // Starts at a value that is no MAC length, so the 16 below must have been written by the call.
    uint32_t len = 99;
    VK_CMAC_AES128(key16, 16, empty, 0, mac, &len);
    EXPECT_EQ(len, 16u);
    // The RFC 4493 example for a message of length 0 under the same key.
    const uint8_t rfcEmpty[16] = {0xbb, 0x1d, 0x69, 0x29, 0xe9, 0x59, 0x37, 0x28, 0x7f, 0xa3, 0x7d, 0x12, 0x9b, 0x75, 0x67, 0x46};
    EXPECT_EQ(memcmp(mac, rfcEmpty, 16), 0);
    VK_CMAC_AES128(key16, 15, empty, 0, mac, &len); // would read past a 15-byte key
    // The length was 16 from the call before, so 0 shows that the refusal is reported through it.
    EXPECT_EQ(len, 0u);
}

} // namespace
