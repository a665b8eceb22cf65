// Secured PDUs on the rest bus: their settings read with the bus description as a table of cases
// (instance or failure, the message, the record read); the data to authenticate, the fields and
// the freshness rebuilding by hand, the MACs recomputed with OpenSSL's libcrypto; the freshness
// kinds (counter with replay refusal, synchronisation master and slave); and the cycle on the CAN
// layer's loopback: every EngSec sent verifies, BrkSec received is decoded only when authentic,
// a PDU that cannot be secured stays unsent, and a cycle allocates nothing.
#include "cosim/rbs/RBS_SecOC.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/cosim/rbs/RBSCycle_TestUtil.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

namespace {

using tBytes = std::vector<uint8_t>;

// The AES-128 key of RFC 4493 as the instance's default key.
const uint8_t TestKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                             0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const char *const KeyLine = "2b 7e 15 16 28 ae d2 a6 ab f7 15 88 09 cf 4f 3c";

tBytes cmacOf(const tBytes &msg, const uint8_t *key = TestKey)
{
    unsigned char mac[16];
    size_t n = 0;
    EXPECT_NE(EVP_Q_mac(nullptr, "CMAC", nullptr, "AES-128-CBC", nullptr, key, 16, msg.data(), msg.size(), mac,
                        sizeof mac, &n),
              nullptr);
    return tBytes(mac, mac + n);
}

// The brake's authentic PDU under that name: pressure (0.1 bar, bits 0-15) and counter (16-23).
std::string brkPDU(const std::string &name)
{
    const std::string k = "PDU." + name;
    return k + " = 3\n" + k + ".Signals:\n" +
           "\tPressure 16 0 LSB \"bar\" UINT16 LINEAR\n"
           "\tCnt 8 16 LSB \"\" UINT8 IDENTICAL\n" +
           k + ".Signal.0.Coding.:\n\t0 0.1\n";
}

// Eng sends EngSec (its authentic PDU Eng in bytes 0-1, the full 24-bit FV in bytes 2-4, a 24-bit
// MAC in bytes 5-7); Brk sends BrkSec (Brk in bytes 0-2, 8 of 24 FV bits in byte 3, the message
// link of Brk's counter in byte 4, the MAC in bytes 5-7; three attempts).
const std::string SecBus = R"(PDUMode = 1
TxFrame.0 = EngSecF 0x120 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.PDUs:
	EngSec 0 LSB
PDU.EngSec = 8
PDU.EngSec.TxMode = Cyclic 10000
PDU.EngSec.AuthenticPDU = Eng
PDU.EngSec.Id = 0x1234 -1 1 0
PDU.EngSec.MAC = 24 47 AES128
PDU.EngSec.FV = 24 24 23 1
PDU.EngSec.Signals:
	Freshness 24 23 MSB "" UINT32 IDENTICAL
	AuthInfo 24 47 MSB "" UINT32 IDENTICAL
PDU.Eng = 2
PDU.Eng.Signals:
	Speed 16 0 LSB "km/h" UINT16 LINEAR
PDU.Eng.Signal.0.Coding.:
	0 0.01
RxFrame.0 = BrkSecF 0x220 0 8 0 0 Brk
RxFrame.0.PDUs:
	BrkSec 0 LSB
PDU.BrkSec = 8
PDU.BrkSec.AuthenticPDU = Brk
PDU.BrkSec.Id = 0x2345 -1 2 0
PDU.BrkSec.MAC = 24 47 CMAC/AES-128
PDU.BrkSec.FV = 24 8 31 3
PDU.BrkSec.MsgLink = 8 16 39 LSB
PDU.BrkSec.Signals:
	Freshness 8 31 MSB "" UINT8 IDENTICAL
	MessageLink 8 39 MSB "" UINT8 IDENTICAL
	AuthInfo 24 47 MSB "" UINT32 IDENTICAL
)" + brkPDU("Brk");

std::string secocKeys(const std::string &more = "")
{
    return std::string("RBS.0.SecOC = on\nRBS.0.SecOC.SecretKeys:\n\t") + KeyLine + "\n" + more;
}

const char *const SecMaps = "RBS.0.TxMap.Eng:\n\tEng.Speed Car.v 3.6\nRBS.0.RxMap.Brk:\n\tBrk.Pressure User.Brake\n";

// BrkSec as its sender makes it: Brk = pressure (0.1 bar), counter; FV 24 bits, 8 sent.
tBytes brkFrame(unsigned pressure, unsigned cnt, uint32_t fv, const uint8_t *key = TestKey)
{
    const tBytes brk = {uint8_t(pressure), uint8_t(pressure >> 8), uint8_t(cnt)};
    const tBytes in = {0x23, 0x45, brk[0], brk[1], brk[2], uint8_t(fv >> 16), uint8_t(fv >> 8), uint8_t(fv)};
    const tBytes mac = cmacOf(in, key);
    return {brk[0], brk[1], brk[2], uint8_t(fv), uint8_t(cnt), mac[0], mac[1], mac[2]};
}

class RBSSecOC : public RBSCycle {
  protected:
    static tSecOCPDU *sec(const char *name) { return SecOC_FindPDU(RBS_GetHandle(0)->SecOC, name); }
    // Verifies the secured PDU from the bytes given as received (it is its own authentic PDU
    // when auth is empty).
    static int verify(tSecOCPDU *p, const tBytes &rx, const tBytes &auth)
    {
        memcpy(p->RxPDU, rx.data(), rx.size());
        memcpy(p->AuthPDU, auth.empty() ? rx.data() : auth.data(), auth.empty() ? rx.size() : auth.size());
        p->RxNew = p->RxAuthNew = 1;
        return SecOC_VerifyPDU(RBS_GetHandle(0)->SecOC, p, p->RxPDU);
    }
};

// ---- configuration ----

struct tCfgCase {
    const char *Name;
    std::string Keys;    // the instance's SecOC keys
    std::string PDUKeys; // further keys of PDU.X (a plain 8-byte PDU sent by Eng)
    const char *Message; // part of the error or warning; nullptr none
    int ReadRc;          // of RBS_Param_Get
    std::function<void(tRBS *)> Check;
};

TEST_F(RBSSecOC, ConfigurationCases)
{
    const std::string xBus = "PDUMode = 1\nTxFrame.0 = XF 0x10 0 8 0 0 Eng\nTxFrame.0.PDUs:\n\tX 0 LSB\nPDU.X = 8\n"
                             "PDU.X.Signals:\n\tA 8 0 LSB \"\" UINT8 IDENTICAL\n";
    const std::vector<tCfgCase> cases = {
        {"no SecOC key: no instance, the PDU plain", "", "PDU.X.SecOC = 24 47 5 1 8 8 39 0\n", nullptr, 0,
         [](tRBS *r) {
             EXPECT_EQ(r->SecOC, nullptr);
             EXPECT_EQ(r->ECUs[0]->PDUs[0]->Kind, RBS_PDUPlain);
         }},
        {"eight values, Attempts 0 stays 0 without OEM", secocKeys(), "PDU.X.SecOC = 24 47 5 1 8 8 39 0\n", nullptr, 0,
         [](tRBS *r) {
             tSecOCPDU *p = SecOC_FindPDU(r->SecOC, "X");
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(r->ECUs[0]->PDUs[0]->Kind, RBS_PDUSecured);
             EXPECT_EQ(p->Attempts, 0);
             EXPECT_EQ(p->DataId, 5);
             EXPECT_EQ(p->TruncFVMask, 0xFFu);
             EXPECT_EQ(p->AuthLen, 64 - 8 - 24) << "its own authentic PDU: the bits before FV and MAC";
             EXPECT_EQ(p->CSM, SecOC_Get_CSM("VK_CMAC_AES128")) << "no algorithm: the first manager";
             EXPECT_EQ(memcmp(p->Key, TestKey, 16), 0);
             EXPECT_EQ(p->FVKind, SecOC_FVCounter);
             EXPECT_EQ(RBS_GetSecOCDataId(r->ECUs[0]->PDUs[0]), 5);
         }},
        {"Attempts 0 under OEM becomes 7", secocKeys("RBS.0.SecOC.OEM = STLA\n"), "PDU.X.SecOC = 24 47 5 1 8 8 39 0\n",
         nullptr, 0, [](tRBS *r) { EXPECT_EQ(SecOC_FindPDU(r->SecOC, "X")->Attempts, 7); }},
        {"\"AES128\" chooses the built-in manager", secocKeys(),
         "PDU.X.Id = 5 -1 1 0\nPDU.X.MAC = 24 47 AES128\nPDU.X.FV = 8 8 39 1\n", nullptr, 0,
         [](tRBS *r) {
             tSecOCPDU *p = SecOC_FindPDU(r->SecOC, "X");
             EXPECT_STREQ(p->Algorithm, "VK_CMAC_AES128");
             EXPECT_EQ(p->CSM, SecOC_Get_CSM("VK_CMAC_AES128"));
         }},
        // (a comment behind the numbers was taken for the algorithm's name, which failed the
        // start-up; behind the freshness numbers for their byte order)
        {"a comment behind the keys is none of their words", secocKeys(),
         "PDU.X.Id = 5 -1 1 0 # data id 5\nPDU.X.MAC = 24 47 # bits\nPDU.X.FV = 8 8 39 1 # counter\n"
         "PDU.X.AuthFV = 8 8 # the lower byte\n",
         nullptr, 0,
         [](tRBS *r) {
             tSecOCPDU *p = SecOC_FindPDU(r->SecOC, "X");
             ASSERT_NE(p, nullptr);
             EXPECT_EQ(p->Algorithm, nullptr) << "no algorithm named: the first manager";
             EXPECT_EQ(p->CSM, SecOC_Get_CSM("VK_CMAC_AES128"));
             EXPECT_EQ(p->DataId, 5);
         }},
        {"\"CMAC/AES-128\" too, separated by a comma", secocKeys(),
         "PDU.X.Id = 5 -1 1 0\nPDU.X.MAC = 24,47,CMAC/AES-128\nPDU.X.FV = 8 8 39 1\n", nullptr, 0,
         [](tRBS *r) { EXPECT_EQ(SecOC_FindPDU(r->SecOC, "X")->CSM, SecOC_Get_CSM("VK_CMAC_AES128")); }},
        {"a SecOC configuration that fails fails the instance", secocKeys("RBS.0.SecOC.CSM:\n\tNope\n"),
         "PDU.X.SecOC = 24 47 5 1 8 8 39 0\n", "SecOC: CSM 'Nope' not registered", -4, nullptr},
        {"an unknown algorithm fails the start-up", secocKeys(),
         "PDU.X.Id = 5 -1 1 0\nPDU.X.MAC = 24 47 HMAC-SHA1\nPDU.X.FV = 8 8 39 1\n",
         "RBS 0: No authentication algorithm 'HMAC-SHA1' found for SecOC-PDU 'X' (key 'PDU.X.MAC', file '", -4, nullptr},
        {"no key at all fails the start-up naming the PDU",
         "RBS.0.SecOC = on\nRBS.0.SecOC.SecretKeys:\n\t7: 1 2 3\n", "PDU.X.SecOC = 24 47 5 1 8 8 39 0\n",
         "RBS 0: No secret key found for SecOC-PDU 'X'", -4, nullptr},
        {"the KeyID's record first, then the Data ID's",
         secocKeys("\t7: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
                   "\t0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 5,6\n"),
         "PDU.X.Id = 5 7 1 0\nPDU.X.MAC = 24 47\nPDU.X.FV = 8 8 39 1\n", nullptr, 0,
         [](tRBS *r) {
             tSecOCPDU *p = SecOC_FindPDU(r->SecOC, "X");
             EXPECT_EQ(p->KeyLen, 16u);
             EXPECT_EQ(p->Key[0], 1) << "KeyID 7";
         }},
        {"a KeyID without record takes the Data ID's key",
         secocKeys("\t0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 5,6\n"),
         "PDU.X.Id = 5 9 1 0\nPDU.X.MAC = 24 47\nPDU.X.FV = 8 8 39 1\n", nullptr, 0,
         [](tRBS *r) { EXPECT_EQ(SecOC_FindPDU(r->SecOC, "X")->Key[1], 1) << "the 17-token line's bytes"; }},
        {"seven values of .SecOC", secocKeys(), "PDU.X.SecOC = 24 47 5 1 8 8 39\n",
         "RBS 0: Error reading SecOC key 'PDU.X.SecOC'", 0,
         [](tRBS *r) { EXPECT_EQ(r->ECUs[0]->PDUs[0]->Kind, RBS_PDUPlain); }},
        {"a malformed .MAC", secocKeys(), "PDU.X.Id = 5 -1 1 0\nPDU.X.MAC = 24x 63\nPDU.X.FV = 8 8 39 1\n",
         "SecOC: Error reading key 'PDU.X.MAC'", 0,
         [](tRBS *r) { EXPECT_EQ(SecOC_FindPDU(r->SecOC, "X"), nullptr); }},
        {"without .FV the PDU is not secured, no message", secocKeys(), "PDU.X.Id = 5 -1 1 0\nPDU.X.MAC = 24 47\n",
         nullptr, 0, [](tRBS *r) { EXPECT_EQ(r->ECUs[0]->PDUs[0]->Kind, RBS_PDUPlain); }},
        {"a MAC beyond the PDU's bytes", secocKeys(), "PDU.X.SecOC = 24 71 5 1 8 8 39 0\n",
         "RBS 0: SecOC-PDU 'X': the MAC (24 bits from bit 71) does not fit its PDU of 8 bytes, key 'PDU.X.SecOC', "
         "file '", 0,
         [](tRBS *r) { EXPECT_EQ(SecOC_FindPDU(r->SecOC, "X"), nullptr); }},
        {"an authentic PDU that cannot be read", secocKeys(), "PDU.X.AuthenticPDU = Nowhere\nPDU.X.SecOC = 24 47 5 1 8 8 39 0\n",
         "RBS: No authentic PDU found for secured PDU 'X'", 0,
         [](tRBS *r) { EXPECT_EQ(SecOC_FindPDU(r->SecOC, "X"), nullptr); }},
    };
    for (const tCfgCase &c : cases) {
        SCOPED_TRACE(c.Name);
        Reports.clear();
        const int rc = read("RBS.0.BusType = CAN\nRBS.0.ConfigFile = " + bus(xBus + c.PDUKeys) + "\n" + c.Keys);
        EXPECT_EQ(rc, c.ReadRc);
        if (c.Message != nullptr) EXPECT_TRUE(reported(c.Message)) << (Reports.empty() ? "" : Reports[0]);
        else EXPECT_TRUE(Reports.empty()) << Reports[0];
        if (c.Check && RBS_GetHandle(0) != nullptr) c.Check(RBS_GetHandle(0));
        RBS_Cleanup();
        nRBS = 0;
    }
}

// ---- by hand ----

TEST_F(RBSSecOC, TheDataToAuthenticateAndTheFieldsByHand)
{
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    tSecOCPDU *p = sec("EngSec");
    ASSERT_NE(p, nullptr);
    tRBS_PDU *eng = pdu("Eng", "Eng");
    ASSERT_NE(eng, nullptr);
    eng->Data[0] = 0xAA, eng->Data[1] = 0xBB;
    p->FV = 0x000102;
    uint8_t buf[8] = {};
    ASSERT_EQ(createSecurityMessage(p, buf), 0);
    EXPECT_EQ(tBytes(p->Msg, p->Msg + 7), (tBytes{0x12, 0x34, 0xAA, 0xBB, 0x00, 0x01, 0x02}));
    const tBytes mac = cmacOf({0x12, 0x34, 0xAA, 0xBB, 0x00, 0x01, 0x02});
    EXPECT_EQ(tBytes(buf + 2, buf + 8), (tBytes{0x00, 0x01, 0x02, mac[0], mac[1], mac[2]}))
        << "the FV in bytes 2-4; a 24-bit MAC at bit 7 of byte 5 fills bytes 5 to 7 in order";

    p->FVLen = p->TruncFVLen = 12, p->TruncFVMask = 0xFFF, p->FV = 0xABC;
    ASSERT_EQ(createSecurityMessage(p, buf), 0);
    EXPECT_EQ(tBytes(p->Msg, p->Msg + 6), (tBytes{0x12, 0x34, 0xAA, 0xBB, 0xAB, 0xC0}));

    // A 4-bit MAC compares those 4 bits: the first nibble of the MAC at bit 7 of byte 5.
    p->FVLen = p->TruncFVLen = 24, p->TruncFVMask = 0xFFFFFF, p->MACLen = 4;
    p->FV = 0x000102;
    memset(buf, 0, sizeof buf);
    ASSERT_EQ(createSecurityMessage(p, buf), 0);
    EXPECT_EQ(buf[5], mac[0] & 0xF0);
    EXPECT_EQ(buf[6], 0);
}

// The built-in manager's key is expanded once at start-up into the PDU's record, which the
// manager's calls then get; a call with another key than the one expanded computes with that key.
TEST_F(RBSSecOC, TheBuiltInManagersKeyIsExpandedOnce)
{
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    for (const char *name : {"EngSec", "BrkSec"}) {
        tSecOCPDU *p = sec(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->CSMData, static_cast<void *>(&p->CMACKey)) << name;
        EXPECT_EQ(p->CMACKey.Key, p->Key) << name;
        EXPECT_EQ(p->CMACKey.Ctx.Set, 1u) << name;
    }
    tSecOCPDU *p = sec("EngSec");
    const tBytes in = {0x12, 0x34, 0xAA, 0xBB, 0x00, 0x01, 0x02};
    uint8_t other[16], mac[16];
    memcpy(other, TestKey, 16);
    other[0] ^= 0x80;
    uint32_t len = 0;
    ASSERT_EQ(SecOC_AES_CMAC_Generate(p->Key, 16, in.data(), uint32_t(in.size()), mac, &len, p->CSMData), 0);
    EXPECT_EQ(tBytes(mac, mac + 16), cmacOf(in));
    ASSERT_EQ(SecOC_AES_CMAC_Generate(other, 16, in.data(), uint32_t(in.size()), mac, &len, p->CSMData), 0);
    EXPECT_EQ(tBytes(mac, mac + 16), cmacOf(in, other)) << "not the expansion of the PDU's key";
}

TEST_F(RBSSecOC, FreshnessRebuiltFromItsSentBitsAndReplaysRefused)
{
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    tSecOCPDU *p = sec("BrkSec");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->FVKind, SecOC_FVCounter);
    // 8 of 24 bits sent (the 8-of-32 case of the same arithmetic), 0x1FE accepted last.
    struct tRow {
        uint32_t SenderFV; // what the sender authenticated
        uint8_t Sent;      // its low byte in the frame
        int Result;
        uint64_t LastAfter;
    };
    const std::vector<tRow> rows = {
        {0x202, 0x02, 0, 0x202}, // above the last low byte: the next 256 block
        {0x1FF, 0xFF, 0, 0x1FF},
        {0x1FE, 0xFE, -1, 0x1FE}, // the last one again: a replay
        {0x2FE, 0xFE, 0, 0x2FE},  // the same low byte one block up is fresh
        {0x2FF, 0xFF, 0, 0x2FF},  // the next upper value, at the second attempt
        {0x3FF, 0xFF, 0, 0x3FF},  // at the third
        {0x4FF, 0xFF, -1, 0x1FE}, // beyond three attempts
    };
    for (const tRow &row : rows) {
        SCOPED_TRACE(row.SenderFV);
        p->FVParts.Part[1].Value = 0x1FE;
        tBytes f = brkFrame(123, 7, row.SenderFV);
        ASSERT_EQ(f[3], row.Sent);
        EXPECT_EQ(verify(p, f, {f[0], f[1], f[2]}), row.Result);
        EXPECT_EQ(p->FVParts.Part[1].Value, row.LastAfter);
        EXPECT_EQ(p->RxNew + p->RxAuthNew, 0) << "both flags cleared after a verification";
    }

    // One attempt only: the next upper value fails.
    p->Attempts = 1;
    p->FVParts.Part[1].Value = 0x1FE;
    tBytes f = brkFrame(123, 7, 0x2FF);
    EXPECT_EQ(verify(p, f, {f[0], f[1], f[2]}), -1);
    p->Attempts = 3;

    // Any bit of the 24-bit MAC, a wrong message link, a wrong key: refused, the FV kept.
    for (int bit = 0; bit < 24; bit += 5) {
        p->FVParts.Part[1].Value = 0x1FE;
        f = brkFrame(123, 7, 0x1FF);
        f[5 + bit / 8] ^= uint8_t(0x80 >> (bit % 8));
        EXPECT_EQ(verify(p, f, {f[0], f[1], f[2]}), -1) << bit;
        EXPECT_EQ(p->FVParts.Part[1].Value, 0x1FEu);
    }
    f = brkFrame(123, 7, 0x1FF);
    f[4] = 8;
    EXPECT_EQ(verify(p, f, {f[0], f[1], f[2]}), -1) << "message link 8 against counter 7";
    uint8_t other[16];
    memcpy(other, TestKey, 16);
    other[15] ^= 1;
    f = brkFrame(123, 7, 0x1FF, other);
    EXPECT_EQ(verify(p, f, {f[0], f[1], f[2]}), -1);

    // Only the secured part new: not performed, the flags kept for the other part.
    memcpy(p->RxPDU, f.data(), 8);
    p->RxNew = 1, p->RxAuthNew = 0;
    EXPECT_EQ(SecOC_VerifyPDU(RBS_GetHandle(0)->SecOC, p, p->RxPDU), 1);
    EXPECT_EQ(p->RxNew, 1);

    // Verification suppressed: 0 without a MAC check, the last FV not taken.
    RBS_GetHandle(0)->SecOC->Flags |= SecOC_RxSuppress;
    f[5] ^= 0xFF;
    EXPECT_EQ(verify(p, f, {f[0], f[1], f[2]}), 0);
    EXPECT_EQ(p->FVParts.Part[1].Value, 0x1FEu);
}

// BrkSec with the FV's upper 8 bits carried in its authentic PDU (Brk's counter byte): the sender
// authenticates the FV with that upper part, so the receiver takes the FV as received, fresh only
// above the last accepted. Rebuilt from the last accepted instead, the upper part was dropped and
// the MAC failed (or passed only where an attempt happened to reach the same value).
TEST_F(RBSSecOC, TheUpperFreshnessPartOfTheAuthenticPDUIsTaken)
{
    std::string b = SecBus;
    b.insert(b.find("PDU.BrkSec.MsgLink"), "PDU.BrkSec.AuthFV = 8 16 LSB\n");
    start(b, secocKeys() + SecMaps, "CAN", true);
    tSecOCPDU *p = sec("BrkSec");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->AuthFVLen, 8);
    struct tRow {
        unsigned Cnt;      // Brk's counter byte: the FV's bits 8 to 15
        uint32_t SenderFV; // what the sender authenticated: Cnt above the low byte sent
        int Result;
        uint64_t LastAfter;
    };
    const std::vector<tRow> rows = {
        {0x10, 0x1002, 0, 0x1002}, // far above the last: four blocks of 256 beyond the attempts
        {0x02, 0x0203, 0, 0x0203},
        {0x01, 0x01FE, -1, 0x01FE}, // the last accepted again
        {0x01, 0x01F0, -1, 0x01FE}, // below it
        {0x01, 0x01FF, 0, 0x01FF},
    };
    for (const tRow &row : rows) {
        SCOPED_TRACE(row.SenderFV);
        p->FVParts.Part[1].Value = 0x1FE;
        const tBytes f = brkFrame(123, row.Cnt, row.SenderFV);
        EXPECT_EQ(verify(p, f, {f[0], f[1], f[2]}), row.Result);
        EXPECT_EQ(p->FVParts.Part[1].Value, row.LastAfter);
    }
}

// A counter at the largest value of its 24 bits is used up: the last value goes out, the next
// securing fails (its frame stays unsent) instead of wrapping to values every receiver refuses.
TEST_F(RBSSecOC, AnExhaustedFreshnessCounterStopsSecuring)
{
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    tSecOCPDU *p = sec("EngSec");
    ASSERT_NE(p, nullptr);
    p->FVParts.Part[1].Value = 0xFFFFFE;
    uint8_t buf[8] = {};
    EXPECT_EQ(SecOC_UpdatePDU(RBS_GetHandle(0)->SecOC, p, buf), 0);
    EXPECT_EQ(p->FV, 0xFFFFFFu);
    EXPECT_EQ(tBytes(buf + 2, buf + 5), (tBytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(SecOC_UpdatePDU(RBS_GetHandle(0)->SecOC, p, buf), -1);
    EXPECT_EQ(p->FVParts.Part[1].Value, 0xFFFFFFu) << "no wrap";
    EXPECT_EQ(SecOC_UpdatePDU(RBS_GetHandle(0)->SecOC, p, buf), -1);
}

TEST_F(RBSSecOC, SynchronisationMasterAndSlave)
{
    // FV structure 1: Q 2 reset flag, R 8 message counter, S 4 reset counter, U 6 trip counter;
    // the master sends Data ID 0x99 every 100 ms; X (FV id 1) is its slave with 6 bits sent.
    const std::string b = R"(PDUMode = 1
TxFrame.0 = SyncF 0x30 0 8 0 0 Eng
TxFrame.0.PDUs:
	Sync 0 LSB
PDU.Sync = 8
PDU.Sync.SecOC = 24 31 0x99 1 10 10 15 1
TxFrame.1 = XF 0x31 0 8 0 0 Eng
TxFrame.1.PDUs:
	X 0 LSB
PDU.X = 8
PDU.X.SecOC = 24 31 5 1 20 6 15 1
)";
    start(b, secocKeys("RBS.0.SecOC.FVM:\n\t1 0x99 2 8 4 6 100\n\t# comment\n"), "CAN", true);
    tSecOCPDU *m = sec("Sync"), *x = sec("X");
    ASSERT_TRUE(m != nullptr && x != nullptr);
    ASSERT_EQ(m->FVKind, SecOC_FVSyncMaster);
    ASSERT_EQ(x->FVKind, SecOC_FVSyncSlave);
    EXPECT_EQ(x->FVParts.Part[0].Mask, 0x3u);
    EXPECT_EQ(x->FVParts.Part[1].Mask, 0xFu << 2) << "4 of the counter's 8 bits are sent";
    tSecOCSync *sy = m->Sync;
    EXPECT_EQ(sy->Value, 1u | (1u << 4)) << "reset and trip counter start at 1";
    ASSERT_NE(m->PDU->Trigger, nullptr);
    EXPECT_STREQ(m->PDU->Trigger->Expr, "0");

    // The reset counter goes up once per 100 ms and stops at its maximum 15.
    uint8_t buf[8];
    tSecOC *s = RBS_GetHandle(0)->SecOC;
    std::vector<uint64_t> resets;
    for (unsigned c = 0; c <= 2000; c += 50) {
        SimCore.CycleCount = c;
        ASSERT_EQ(SecOC_UpdatePDU(s, m, buf), 0);
        resets.push_back(sy->ResetCounter.Value);
    }
    EXPECT_EQ(resets[0], 1u);
    EXPECT_EQ(resets[1], 1u) << "50 ms";
    EXPECT_EQ(resets[2], 2u) << "100 ms";
    EXPECT_EQ(resets[4], 3u);
    EXPECT_EQ(resets.back(), 15u);
    // The sync message's MAC covers Data ID and the 10-bit value, no authentic data.
    const uint64_t v = sy->Value;
    const tBytes mac = cmacOf({0x00, 0x99, uint8_t(v >> 2), uint8_t(v << 6)});
    EXPECT_EQ(tBytes(buf + 3, buf + 6), tBytes(mac.begin(), mac.begin() + 3));
    // ECU state 1 -> 2: reset counter 1, trip counter + 1, the message pending.
    m->PDU->ECU->State = RBS_ECUInactive;
    ASSERT_EQ(SecOC_UpdatePDU(s, m, buf), 0);
    m->PDU->ECU->State = RBS_ECUActive;
    ASSERT_EQ(SecOC_UpdatePDU(s, m, buf), 0);
    EXPECT_EQ(sy->ResetCounter.Value, 1u);
    EXPECT_EQ(sy->TripCounter.Value, 2u);
    EXPECT_EQ(m->PDU->Trigger->Pending, 1);
    sy->TripCounter.Value = 63;
    m->PDU->ECU->State = RBS_ECUInactive;
    SecOC_UpdatePDU(s, m, buf);
    m->PDU->ECU->State = RBS_ECUActive;
    SecOC_UpdatePDU(s, m, buf);
    EXPECT_EQ(sy->TripCounter.Value, 1u) << "the trip counter wraps to 1";

    // The same synchronisation message received twice: the second time not performed.
    tBytes f(8, 0);
    memcpy(f.data(), buf, 8);
    sy->Value = 0; // as a receiver that has not seen it
    EXPECT_EQ(verify(m, f, {}), 0);
    EXPECT_EQ(verify(m, f, {}), -1);

    // The slave: its message counter counts while the counters stay, restarts at 1 on a reset.
    sy->ResetCounter.Value = 3, sy->TripCounter.Value = 2;
    sy->Value = 3 | (2u << 4);
    ASSERT_EQ(SecOC_UpdatePDU(s, x, buf), 0);
    EXPECT_EQ(x->FVParts.Part[1].Value, 1u);
    EXPECT_EQ(x->FVParts.Part[0].Value, 3u);
    ASSERT_EQ(SecOC_UpdatePDU(s, x, buf), 0);
    EXPECT_EQ(x->FVParts.Part[1].Value, 2u);
    EXPECT_EQ(x->FV, 3u | (2u << 2) | (3u << 10) | (2u << 14));
}

// With ECU deactivation: each time the master's ECU is switched on again its trip counter goes
// up and its reset counter restarts at 1, although the ECU sent nothing while it was off.
TEST_F(RBSSecOC, SwitchingTheMastersECUOnAgainRestartsTheSynchronisation)
{
    const std::string b = R"(PDUMode = 1
TxFrame.0 = SyncF 0x30 0 8 0 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.PDUs:
	Sync 0 LSB
PDU.Sync = 8
PDU.Sync.TxMode = Cyclic 10000
PDU.Sync.SecOC = 24 31 0x99 1 10 10 15 1
)";
    start(b, secocKeys("RBS.0.SupportECUDeactivation = 1\nRBS.0.SecOC.FVM:\n\t1 0x99 2 8 4 6 100000\n\t1 -1 2 8 4 6 0\n"),
          "CAN", true);
    tSecOCSync *sy = sec("Sync")->Sync;
    ASSERT_NE(sy, nullptr);
    std::vector<uint64_t> trips;
    for (int on = 0; on < 3; ++on) {
        ASSERT_EQ(RBS_SetECUState(0, "Eng", RBS_ECUActive), 0);
        for (int i = 0; i < 25; ++i) cycle();
        trips.push_back(sy->TripCounter.Value);
        EXPECT_EQ(sy->ResetCounter.Value, 1u);
        ASSERT_EQ(RBS_SetECUState(0, "Eng", RBS_ECUInactive), 0);
        const size_t sent = withId(SeenB, 0x30).size();
        for (int i = 0; i < 25; ++i) cycle();
        EXPECT_EQ(withId(SeenB, 0x30).size(), sent) << "nothing sent while off";
    }
    EXPECT_EQ(trips, (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_GE(withId(SeenB, 0x30).size(), 6u);
}

TEST(RBSSecOCCounter, TheSlavesMessageCounterAcrossTheWrap)
{
    // The slave's counter is rebuilt as the smallest value not below the stored one whose sent
    // bits match: 4 of 8 bits sent.
    struct tRow {
        uint64_t Stored, Sent, Want;
    };
    for (const tRow &r : std::vector<tRow>{{0x12, 0x3, 0x13}, {0x12, 0x2, 0x12}, {0x1E, 0x1, 0x21},
                                           {0xFE, 0xF, 0xFF}, {0xFE, 0x1, 0x00}}) {
        // Through the reception of a slave PDU whose sender is that counter.
        tSecOCPDU p{};
        tSecOCSync sy{};
        sy.ResetCounter = {0, 4, 0, 0, 15};
        sy.TripCounter = {4, 6, 0, 0, 63};
        p.FVKind = SecOC_FVSyncSlave;
        p.FVParts.Part[0] = {0, 2, 3, 0, 3};
        p.FVParts.Part[1] = {2, 8, 0x3C, r.Stored, 255};
        p.FVParts.Part[2] = {10, 4, 0, 0, 15};
        p.FVParts.Part[3] = {14, 6, 0, 0, 63};
        p.FVParts.Sync = &sy;
        p.TruncFVLen = 6;
        p.TruncFVMask = 0x3F;
        p.Attempts = 1;
        p.MACLen = 0;
        uint8_t rx[8] = {}, auth[8] = {}, msg[16] = {};
        p.RxPDU = rx, p.AuthPDU = auth, p.Msg = msg, p.MsgSize = sizeof msg;
        p.TxFVStart = 39;
        rx[4] = uint8_t(r.Sent << 4); // 6 bits from bit 7: reset flag 0, the counter's low 4 bits
        p.RxNew = p.RxAuthNew = 1;
        tSecOC s{};
        s.Flags = SecOC_RxSuppress; // the freshness alone
        EXPECT_EQ(SecOC_VerifyPDU(&s, &p, rx), 0);
        EXPECT_EQ(p.FVParts.Part[1].Value, r.Want) << std::hex << r.Stored << " " << r.Sent;
    }
}

// ---- the cycle ----

TEST_F(RBSSecOC, EverySentPDUVerifiesAndOnlyAuthenticOnesAreDecoded)
{
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    CarV = 10; // 36 km/h: 3600 in 0.01 km/h
    for (int i = 0; i < 45; ++i) cycle();
    const std::vector<tSeen> sent = withId(SeenB, 0x120);
    ASSERT_GE(sent.size(), 4u);
    uint32_t last = 0;
    for (const tSeen &s : sent) {
        const uint8_t *d = s.Msg.Data;
        const uint32_t fv = uint32_t(d[2]) << 16 | d[3] << 8 | d[4];
        EXPECT_EQ(fv, last + 1) << "each FV one above the last";
        last = fv;
        EXPECT_EQ(d[0] | d[1] << 8, 3600);
        const tBytes mac = cmacOf({0x12, 0x34, d[0], d[1], d[2], d[3], d[4]});
        EXPECT_EQ(tBytes(d + 5, d + 8), tBytes(mac.begin(), mac.begin() + 3));
    }

    struct tRx {
        const char *Name;
        tBytes Frame;
        bool Accepted;
        double Brake; // User.Brake after it
    };
    const tBytes good = brkFrame(250, 1, 1);
    tBytes forged = brkFrame(300, 2, 2);
    forged[7] ^= 1;
    tBytes badLink = brkFrame(300, 2, 2);
    badLink[4] = 3;
    const std::vector<tRx> rows = {
        {"authentic", good, true, 25.0},
        {"forged MAC", forged, false, 25.0},
        {"replayed", good, false, 25.0},
        {"wrong message link", badLink, false, 25.0},
        {"the next authentic one", brkFrame(400, 2, 2), true, 40.0},
    };
    tRBS_PDU *brkSec = pdu("Brk", "BrkSec");
    ASSERT_NE(brkSec, nullptr);
    for (const tRx &row : rows) {
        SCOPED_TRACE(row.Name);
        deliver(0x220, row.Frame);
        cycle();
        EXPECT_EQ(brkSec->State, row.Accepted ? RBS_GetHandle(0)->SigState[RBS_SigValid]
                                              : RBS_GetHandle(0)->SigState[RBS_SigInvalid]);
        EXPECT_DOUBLE_EQ(UserBrake, row.Brake);
    }
}

// Forged BrkSec frames in every cycle for 6 s of simulated time, with Log.Verification = Warn:
// the first is warned, the others only counted (CAN.0.SecOCFailures, and at the run's end), so
// that the log's warning limit never ends the run; none is decoded, and the authentic frame
// after them is taken as it would be without them.
TEST_F(RBSSecOC, ForgedFramesForLongerThanTheWarningWindowLeaveTheRunGoing)
{
    start(SecBus, secocKeys("RBS.0.SecOC.Log.Verification = Warn\n") + SecMaps, "CAN", true);
    const int n = 6000;
    auto forged = [](int k) {
        tBytes f = brkFrame(600, k & 0xFF, 1 + k);
        f[5 + k % 3] ^= uint8_t(1 << k % 8); // one MAC bit wrong, a different one by turns
        return f;
    };
    ASSERT_NO_FATAL_FAILURE(flood(n, [&](int k) { deliver(0x220, forged(k)); }, 1)) << "once for the PDU";
    EXPECT_EQ(Problems[0].rfind("1: SecOC: PDU 'BrkSec' - Verification failed (Time = ", 0), 0u) << Problems[0];
    EXPECT_EQ(dictValue("CAN.0.SecOCFailures"), n);
    EXPECT_DOUBLE_EQ(UserBrake, -1) << "no forged pressure decoded";

    deliver(0x220, brkFrame(250, 1, 1));
    cycle();
    EXPECT_DOUBLE_EQ(UserBrake, 25.0) << "the authentic one taken";
    floodEnds(n, "CAN.0.SecOCFailures", "    6000  MAC verification failed from SecOC-PDU 'BrkSec'",
              [&] {
                  tBytes f = brkFrame(600, 2, 2);
                  f[7] ^= 1;
                  deliver(0x220, f);
              });
}

// An authentic PDU sent in a frame of its own (0x221) ahead of its secured PDU (0x222: FV and
// MAC only): its signals wait, unverified, and reach their quantity when the secured PDU
// verifies them; with a forged MAC they never do.
TEST_F(RBSSecOC, AnAuthenticPDUOfItsOwnFrameIsMappedOnceVerified)
{
    const std::string b = R"(PDUMode = 1
RxFrame.0 = AuthF 0x221 0 3 0 0 Brk
RxFrame.0.PDUs:
	Brk2 0 LSB
)" + brkPDU("Brk2") + R"(RxFrame.1 = SecF 0x222 0 4 0 0 Brk
RxFrame.1.PDUs:
	BrkSec2 0 LSB
PDU.BrkSec2 = 4
PDU.BrkSec2.AuthenticPDU = Brk2
PDU.BrkSec2.Id = 0x2345 -1 2 0
PDU.BrkSec2.MAC = 24 15 AES128
PDU.BrkSec2.FV = 24 8 7 1
)";
    start(b, secocKeys() + "RBS.0.RxMap.Brk:\n\tBrk2.Pressure User.Brake\n", "CAN", true);
    struct tRow {
        unsigned Pressure;
        uint32_t FV;
        bool Forged;
        double Brake;
    };
    for (const tRow &row : std::vector<tRow>{{250, 1, false, 25.0}, {600, 2, true, 25.0}, {400, 3, false, 40.0}}) {
        const tBytes f = brkFrame(row.Pressure, 0, row.FV);
        tBytes sec = {f[3], f[5], f[6], uint8_t(f[7] ^ (row.Forged ? 1 : 0))};
        deliver(0x221, {f[0], f[1], f[2]});
        deliver(0x222, sec);
        cycle();
        EXPECT_DOUBLE_EQ(UserBrake, row.Brake) << row.FV;
    }
}

// A gateway forwarding BrkSec from LoopA to LoopB: its copy has a record of its own (its own
// buffers, freshness and signals) and its own authentic PDU. The copy takes the verdict on the
// received PDU and is secured anew with its own freshness counter when the cycle forwards its frame
// (1, 2, 3 while the sender counts 5, 6, 7); a refused PDU's frame is not forwarded.
// Sharing the original's record, the copy's second verification refused every PDU as a replay
// and its securing advanced the freshness the next received PDU was checked against.
TEST_F(RBSSecOC, AGatewayCopyIsVerifiedWithItsPDUAndSecuredWithAFreshnessOfItsOwn)
{
    std::string b = SecBus; // its BrkSec and Brk, in the gateway's one frame list
    b = "PDUMode = 1\nGatewayMode = 1\n" + b.substr(b.find("RxFrame.0"));
    for (size_t at; (at = b.find("RxFrame.0")) != std::string::npos;) b.replace(at, 9, "Frame.0");
    b.insert(b.find("Frame.0.PDUs"), "Frame.0.RecvIf = 0\nFrame.0.SendIf = 1\n");
    start(b, secocKeys() + "RBS.0.CAN_If.1 = LoopB\nRBS.0.RxMap.Brk:\n\tBrk.Pressure User.Brake\n", "CAN", true);
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    tRBS *r = RBS_GetHandle(0);
    tRBS_PDU *orig = pdu("Brk", "BrkSec");
    tRBS_PDU *copy = pdu("Brk", "BrkSec", true);
    ASSERT_NE(orig, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->SecOCPDU, nullptr);
    EXPECT_NE(copy->SecOCPDU, orig->SecOCPDU);
    EXPECT_EQ(copy->SecOCPDU->PDU, copy);
    EXPECT_NE(copy->SecOCPDU->RxPDU, orig->SecOCPDU->RxPDU);
    ASSERT_NE(copy->Peer, nullptr);
    EXPECT_NE(copy->Peer, orig->Peer) << "the copy of the authentic PDU";
    EXPECT_EQ(copy->Peer->Peer, copy);
    EXPECT_STREQ(copy->Peer->Name, "Brk");
    ASSERT_NE(copy->SecOCPDU->FVSignal, nullptr);
    EXPECT_EQ(copy->SecOCPDU->FVSignal->Owner, copy);
    ASSERT_NE(copy->SecOCPDU->MsgLinkSignal, nullptr);
    EXPECT_EQ(copy->SecOCPDU->MsgLinkSignal->Owner, copy);

    struct tRow {
        const char *Name;
        tBytes Frame;
        bool Accepted;
        double Brake;
        tBytes Sent; // forwarded; empty: not forwarded
    };
    tBytes forged = brkFrame(300, 2, 6);
    forged[6] ^= 0x10;
    const std::vector<tRow> rows = {
        {"authentic", brkFrame(250, 1, 5), true, 25.0, brkFrame(250, 1, 1)},
        {"forged MAC", forged, false, 25.0, {}},
        {"replayed", brkFrame(250, 1, 5), false, 25.0, {}},
        {"the next authentic one", brkFrame(400, 2, 6), true, 40.0, brkFrame(400, 2, 2)},
        {"and the next", brkFrame(410, 3, 7), true, 41.0, brkFrame(410, 3, 3)},
    };
    for (const tRow &row : rows) {
        SCOPED_TRACE(row.Name);
        const unsigned at = Cycle;
        deliver(0x220, row.Frame);
        cycle();
        EXPECT_EQ(orig->State, r->SigState[row.Accepted ? RBS_SigValid : RBS_SigInvalid]);
        EXPECT_EQ(copy->State, orig->State) << "the copy takes the verdict";
        EXPECT_DOUBLE_EQ(UserBrake, row.Brake);
        // Sent on LoopB; LoopA, joined to it, sees it in the next cycle (and the gateway refuses
        // that echo as stale).
        cycle();
        const std::vector<tSeen> fwd = withId(SeenA, 0x220, at + 1);
        if (row.Sent.empty()) {
            EXPECT_TRUE(fwd.empty()) << "not forwarded";
        } else {
            ASSERT_EQ(fwd.size(), 1u) << "forwarded once, in the cycle it arrived";
            EXPECT_EQ(tBytes(fwd[0].Msg.Data, fwd[0].Msg.Data + 8), row.Sent)
                << "the received data, its own FV, link and MAC";
        }
    }
}

// After a send of a secured PDU (or before its first), its freshness and authenticator signals
// whose state is Valid take every bit of their value type's width (the other bytes of the cell
// untouched); a signal in another state, or a PDU sent two cycles back, keeps its value.
TEST_F(RBSSecOC, SecuredSignalsTakeTheAllOnesMarkerAfterASend)
{
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    for (int i = 0; i < 3; ++i) cycle();
    tRBS *r = RBS_GetHandle(0);
    tRBS_PDU *engSec = pdu("Eng", "EngSec");
    ASSERT_NE(engSec, nullptr);
    tRBS_Sig *fv = engSec->SecOCPDU->FVSignal, *mac = engSec->SecOCPDU->MACSignal;
    ASSERT_TRUE(fv != nullptr && mac != nullptr && fv->Value != nullptr && mac->Value != nullptr);

    struct tType {
        int Type;
        uint64_t After; // the cell's 8 bytes, little-endian, from all 0x00
    };
    const tType types[] = {
        {DDict_Double, 0xffffffffffffffffull}, {DDict_Float, 0x00000000ffffffffull},
        {DDict_LLong, 0xffffffffffffffffull},  {DDict_ULLong, 0xffffffffffffffffull},
        {DDict_Long, 0x00000000ffffffffull},   {DDict_ULong, 0x00000000ffffffffull},
        {DDict_Int, 0x00000000ffffffffull},    {DDict_UInt, 0x00000000ffffffffull},
        {DDict_Short, 0x000000000000ffffull},  {DDict_UShort, 0x000000000000ffffull},
        {DDict_Char, 0x00000000000000ffull},   {DDict_UChar, 0x00000000000000ffull},
    };
    struct tWhen {
        const char *Name;
        double CyclesBack; // of its last send; -1: never sent (time 0)
        bool Marked;
    };
    const tWhen whens[] = {
        {"never sent", -1, true}, {"just sent", 1, true}, {"sent two cycles back", 2, false}};
    const int fvType = fv->Value->Type, macType = mac->Value->Type;
    const unsigned cyc = 100;
    SimCore.CycleCount = cyc;
    for (const tWhen &w : whens)
        for (const tType &t : types) {
            SCOPED_TRACE(std::string(w.Name) + ", type " + std::to_string(t.Type));
            fv->Value->Type = mac->Value->Type = t.Type;
            fv->Value->Value.ull = mac->Value->Value.ull = 0;
            fv->State = r->SigState[RBS_SigValid];
            mac->State = r->SigState[RBS_SigNoUpdate];
            engSec->LastSendTime = w.CyclesBack < 0 ? 0.0 : (cyc - w.CyclesBack) * SimCore.DeltaT;
            RBS_In(cyc);
            EXPECT_EQ(fv->Value->Value.ull, w.Marked ? t.After : 0u);
            EXPECT_EQ(mac->Value->Value.ull, 0u) << "not Valid";
        }
    fv->Value->Type = fvType;
    mac->Value->Type = macType;
}

// The user library's SecOC hooks around securing and verification; its PostVerification's result
// replaces the verification's: 0 takes a forged PDU, -1 refuses an authentic one.
TEST_F(RBSSecOC, TheLibrarysPostVerificationDecides)
{
    start(SecBus, secocKeys() + SecMaps + "RBS.0.Prefix = Lib\nRBS.0.LibPath = " RBSUSERLIB_PATH "\n", "CAN", true);
    void *h = dlopen(RBSUSERLIB_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto *calls = static_cast<int *>(dlsym(h, "Lib_SecOCCalls"));
    auto *result = static_cast<int *>(dlsym(h, "Lib_SecOCResult"));
    dlclose(h);
    ASSERT_TRUE(calls != nullptr && result != nullptr);
    *calls = 0;
    for (int i = 0; i < 12; ++i) cycle();
    EXPECT_EQ(*calls, 1 | 2) << "around the securing of EngSec";
    *result = 0;
    tBytes forged = brkFrame(250, 1, 1);
    forged[7] ^= 1;
    deliver(0x220, forged);
    cycle();
    EXPECT_EQ(*calls & (4 | 8), 4 | 8);
    EXPECT_DOUBLE_EQ(UserBrake, 25.0) << "taken by the hook's word";
    *result = -1;
    deliver(0x220, brkFrame(400, 2, 2));
    cycle();
    EXPECT_DOUBLE_EQ(UserBrake, 25.0) << "refused by the hook's word";
    *result = 0;
}

// A manager whose MAC never comes: the frame of its PDU is not sent, warned about once.
int failingGenerate(const uint8_t *, uint32_t, const uint8_t *, uint32_t, uint8_t *, uint32_t *, void *)
{
    return -1;
}
int passingVerify(const uint8_t *, uint32_t, const uint8_t *, uint32_t, const uint8_t *, uint32_t, void *)
{
    return 0;
}
void *newNothing(tInfo *, const char *) { return nullptr; }
void cleanNothing(tSecOCCSM *, void *) {}
tSecOCCSM FailingCSM = {"Failing", newNothing, nullptr, cleanNothing, failingGenerate, passingVerify};

TEST_F(RBSSecOC, APDUWhoseSecuringFailedIsNotSent)
{
    ASSERT_EQ(SecOC_Register_CSM(&FailingCSM), 0);
    std::string b = SecBus;
    b.replace(b.find("24 47 AES128"), 12, "24 47 Failing");
    start(b, secocKeys("RBS.0.SecOC.CSM:\n\tFailing\n") + SecMaps, "CAN", true);
    for (int i = 0; i < 35; ++i) cycle();
    SecOC_Unregister_CSM("Failing");
    EXPECT_TRUE(withId(SeenB, 0x120).empty());
    EXPECT_EQ(sec("EngSec")->TxFailures, 4u);
    int warned = 0;
    for (const std::string &r : Reports) warned += r.find("SecOC-PDU 'EngSec' could not be secured") != std::string::npos;
    EXPECT_EQ(warned, 1);
}

// EngSec in a container (short headers) of its own frame: with a manager that secures it, the
// frame goes out with it; when its securing fails, a filling that holds it stays unsent as the
// frame of a secured PDU does (it went out with the PDU unsecured inside); empty fillings (a
// zero identifier) still go.
TEST_F(RBSSecOC, AContainerWhoseSecuredPDUFailedIsNotSent)
{
    ASSERT_EQ(SecOC_Register_CSM(&FailingCSM), 0);
    std::string b = SecBus;
    b = b.substr(b.find("PDU.EngSec = 8"));
    b = b.substr(0, b.find("RxFrame.0"));
    b = std::string(R"(PDUMode = 1
TxFrame.0 = ContF 0x130 0 16 1 0 Eng
TxFrame.0.TxMode = Cyclic 10000
TxFrame.0.PDUs:
	C 0 LSB
PDU.C = 16
PDU.C.Container = 0 0 1 0 0
PDU.C.ContainedPdus:
	EngSec 8 0x301 0 0 0
)") + b;
    for (const char *csm : {"AES128", "Failing"}) {
        SCOPED_TRACE(csm);
        std::string bus = b;
        bus.replace(bus.find("24 47 AES128"), 12, std::string("24 47 ") + csm);
        start(bus, secocKeys("RBS.0.SecOC.CSM:\n\tFailing\n") + "RBS.0.TxMap.Eng:\n\tEng.Speed Car.v 3.6\n", "CANFD",
              true);
        EXPECT_TRUE(Reports.empty() || strcmp(csm, "Failing") == 0) << Reports.front();
        for (int i = 0; i < 35; ++i) cycle();
        const std::vector<tSeen> sent = withId(SeenB, 0x130);
        if (strcmp(csm, "AES128") == 0) {
            ASSERT_GE(sent.size(), 3u);
            const uint8_t *d = sent.back().Msg.Data;
            EXPECT_EQ(d[0] | d[1] << 8 | d[2] << 16, 0x301) << "EngSec's header";
            EXPECT_EQ(d[3], 8);
            const tBytes mac = cmacOf({0x12, 0x34, d[4], d[5], d[6], d[7], d[8]});
            EXPECT_EQ(tBytes(d + 9, d + 12), tBytes(mac.begin(), mac.begin() + 3)) << "secured inside";
        } else {
            for (const tSeen &f : sent)
                EXPECT_NE(f.Msg.Data[0] | f.Msg.Data[1] << 8 | f.Msg.Data[2] << 16, 0x301)
                    << "sent with EngSec unsecured inside, cycle " << f.Cycle;
            EXPECT_GE(sec("EngSec")->TxFailures, 3u);
        }
        RBS_Stop();
        RBS_Cleanup();
        nRBS = 0;
        RBS_Init_First();
        SeenA.clear();
        SeenB.clear();
        Reports.clear();
    }
    SecOC_Unregister_CSM("Failing");
}

// A freshness value manager of the test: EngSec's FV 0x500 + n, BrkSec's rebuilt as 0x100 above
// the low byte received; its main function counts the receive steps.
struct tTestFVM {
    int Tx = 0, MainCalls = 0, Cleaned = 0;
    int LastAttempt = -1;
} TestFVMData;
void *fvmNew(tInfo *, const char *prefix)
{
    EXPECT_STREQ(prefix, "RBS.0.SecOC.FVM.TestFVM");
    return &TestFVMData;
}
void fvmMain(void *d, void *rbs, int n)
{
    EXPECT_EQ(rbs, RBS_GetHandle(0));
    EXPECT_EQ(n, 0);
    ++static_cast<tTestFVM *>(d)->MainCalls;
}
int fvmTx(void *d, uint16_t fvId, uint64_t *fv, uint32_t *len)
{
    EXPECT_EQ(fvId, 1);
    *fv = 0x500 + uint64_t(static_cast<tTestFVM *>(d)->Tx++);
    *len = 24;
    return 0;
}
int fvmRx(void *d, uint16_t, const uint64_t *trunc, uint32_t truncLen, uint16_t attempt, uint64_t *fv, uint32_t *len)
{
    EXPECT_EQ(truncLen, 8u);
    static_cast<tTestFVM *>(d)->LastAttempt = attempt;
    *fv = 0x100 * (attempt + 1) | (*trunc & 0xFF);
    *len = 24;
    return 0;
}
void fvmCleanup(tSecOCFVM *, void *d) { ++static_cast<tTestFVM *>(d)->Cleaned; }
tSecOCFVM TestFVM = {nullptr, "TestFVM", fvmNew, fvmMain, reinterpret_cast<void *>(fvmRx), nullptr,
                     reinterpret_cast<void *>(fvmTx), nullptr, fvmCleanup};

TEST_F(RBSSecOC, AFreshnessValueManagersFunctionsAndMainFunction)
{
    TestFVMData = tTestFVM{};
    ASSERT_EQ(SecOC_Register_FVM(&TestFVM), 0);
    start(SecBus, secocKeys("RBS.0.SecOC.FVM = TestFVM\n") + SecMaps, "CAN", true);
    EXPECT_EQ(SecOC_GetFVMData(RBS_GetHandle(0)), &TestFVMData);
    EXPECT_EQ(SecOC_GetCSMData(RBS_GetHandle(0), "VK_CMAC_AES128"), nullptr);
    ASSERT_EQ(sec("EngSec")->FVKind, SecOC_FVFunctions);
    for (int i = 0; i < 25; ++i) cycle();
    const std::vector<tSeen> sent = withId(SeenB, 0x120);
    ASSERT_GE(sent.size(), 2u);
    for (size_t k = 0; k < sent.size(); ++k) {
        const uint8_t *d = sent[k].Msg.Data;
        EXPECT_EQ(uint32_t(d[2]) << 16 | d[3] << 8 | d[4], 0x500 + k) << "the manager's FV";
        const tBytes mac = cmacOf({0x12, 0x34, d[0], d[1], d[2], d[3], d[4]});
        EXPECT_EQ(tBytes(d + 5, d + 8), tBytes(mac.begin(), mac.begin() + 3));
    }
    EXPECT_EQ(TestFVMData.MainCalls, 25) << "once in each receive step";
    deliver(0x220, brkFrame(555, 3, 0x2AB)); // verifies at the manager's second attempt
    cycle();
    EXPECT_EQ(TestFVMData.LastAttempt, 1);
    EXPECT_DOUBLE_EQ(UserBrake, 55.5);
    RBS_Cleanup();
    nRBS = 0;
    EXPECT_EQ(TestFVMData.Cleaned, 1);
    SecOC_Unregister_FVM("TestFVM");
}

// The log of every step with MAC logging on: inputs, MACs and the key's length, never its bytes.
std::string InfoLog;
int keepAll(int, const char *text, int)
{
    InfoLog += text != nullptr ? text : "";
    return 1;
}

TEST_F(RBSSecOC, MACLoggingShowsInputsAndMACsButNoKeyBytes)
{
    setenv("SECOC", "lTRMS", 1);
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    unsetenv("SECOC");
    auto *saved = LogOutputHook;
    InfoLog.clear();
    LogOutputHook = keepAll;
    for (int i = 0; i < 12; ++i) cycle();
    deliver(0x220, brkFrame(250, 1, 1));
    cycle();
    LogOutputHook = saved;
    // The switches are process-wide: "SECOC" set without "l" turns them off again.
    setenv("SECOC", "", 1);
    tInfo *none = InfoNew();
    EXPECT_EQ(SecOC_New(none, "X.", 0), nullptr);
    InfoDelete(none);
    unsetenv("SECOC");

    EXPECT_NE(InfoLog.find("Update SecOC-PDU 'EngSec' - FVId 1 - DataId 4660 - KeyId -1"), std::string::npos) << InfoLog;
    EXPECT_NE(InfoLog.find("> Key: Data[16]:\n"), std::string::npos) << "the key's length alone";
    EXPECT_NE(InfoLog.find("> Input: Data[7]: 12 34"), std::string::npos);
    EXPECT_NE(InfoLog.find("> MAC(Rx): Data[3]:"), std::string::npos);
    EXPECT_NE(InfoLog.find("=> res = 0 / Verification successful"), std::string::npos);
    EXPECT_EQ(InfoLog.find("2b 7e 15 16"), std::string::npos) << "no key bytes";
    EXPECT_EQ(InfoLog.find("2b7e1516"), std::string::npos);
}

TEST_F(RBSSecOC, ACycleWithSecuredPDUsAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced by another tool";
    start(SecBus, secocKeys() + SecMaps, "CAN", true);
    for (int i = 0; i < 30; ++i) cycle();
    TestAllocs = 0;
    for (uint32_t i = 0; i < 40; ++i) {
        deliver(0x220, brkFrame(100 + i, i & 0xFF, 1 + i));
        cycle(true);
    }
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_DOUBLE_EQ(UserBrake, 13.9) << "every BrkSec verified and mapped";
    EXPECT_GE(withId(SeenB, 0x120).size(), 4u);
}

} // namespace
