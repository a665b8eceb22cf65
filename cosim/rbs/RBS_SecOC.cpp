// Secured PDUs: their keys read with the bus description, the freshness kinds, and the
// authentication and verification in the cycle. The data to authenticate is the Data ID's 16
// low bits (big-endian), the authentic data and the full freshness value (big-endian from the
// next byte on); the fields of the secured PDU are placed big-endian with the rest bus's bit
// functions. Buffers are sized when the PDU is read, so the cycle allocates nothing; MACs are
// compared by the managers (the built-in one in constant time). Key bytes never reach the log.
#include "cosim/rbs/RBS_SecOC.h"

#include "cosim/rbs/RBS_Internal.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The failed verifications of secured-PDU records that belong to no instance (made by hand
// through this header rather than read with a bus description): warned once per PDU as well.
tLogPeerFaults UnboundFaults;

// Mask with the low `bits` bits set: 12 gives 0xFFF. The two ends are handled apart because
// shifting a 64-bit value by 64 is undefined in C++; a length of 0 or less, as an unset -1, gives
// an empty mask.
uint64_t maskOf(int bits)
{
    return bits <= 0 ? 0 : bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
}

// Reads a field into one 64-bit word, so longer fields are cut to 64 bits to keep bitsget within
// v. An empty or unset (negative) length yields 0 and leaves the data unread.
uint64_t getBits(const uint8_t *data, int start, int len, int order)
{
    uint64_t v = 0;
    if (len > 0) bitsget(&v, data, start, len > 64 ? 64 : len, order);
    return v;
}

// Counterpart of getBits: at most 64 bits are taken from v, and a length of 0 or less writes
// nothing, so callers may pass an optional field that was not configured.
void putBits(uint8_t *data, uint64_t v, int start, int len, int order)
{
    if (len > 0) bitsput(data, &v, start, len > 64 ? 64 : len, order);
}

// A field of len bits at start lies within a buffer of bytes.
bool fits(int start, int len, int order, int bytes)
{
    int lo, hi;
    // An empty field fits anywhere, whatever its start bit, so a PDU without a transmitted
    // freshness value or without a MAC passes settingsFit even with a meaningless start.
    if (len == 0) return true;
    return len > 0 && rbs_bitsExtent(start, len, order, &lo, &hi) == 0 && lo >= 0 && hi < bytes;
}

// Integers of a key separated by blanks, tabs or commas, each a whole number in the readers'
// grammar ("0x1234", "2.4e1"); the count read (at most n), -1 when a token is none (*why: which,
// and why). rest: behind the separator that ends the last one read.
int readInts(const char *v, int n, long *out, const char **rest = nullptr, std::string *why = nullptr)
{
    // Callers compare the count with n. Running out of text early returns the smaller count and
    // leaves *why empty, whereas a bad token returns -1 with the reason; that is how the log tells
    // a short key from a malformed one.
    int k = 0;
    const char *p = v;
    while (k < n) {
        while (*p == ' ' || *p == '\t' || *p == ',') ++p;
        if (*p == '\0') break;
        // The token is copied out because iTextWhole is given a terminated string of its own, not
        // the remainder of the line.
        const char *end = p + strcspn(p, " \t,");
        const std::string tok(p, end);
        long x = 0;
        const int rc = iTextWhole(tok.c_str(), INT32_MIN, INT32_MAX, &x);
        if (rc != 1) {
            if (why != nullptr)
                *why = "'" + tok +
                       (rc == -2 ? "' is out of range (" + std::to_string(INT32_MIN) + " .. " +
                                       std::to_string(INT32_MAX) + ")"
                                 : "' is no whole number");
            return -1;
        }
        out[k++] = x;
        p = end;
        // *rest is written only once the n-th integer has been read, so on a short or malformed
        // key it keeps its earlier value. For "64 0 CMAC" with n = 2, out is {64, 0} and rest
        // points to "CMAC"; for "64 0" it points to the terminating zero.
        if (k == n && rest != nullptr) *rest = *p != '\0' ? p + 1 : p;
    }
    return k;
}

// "SecOC: Error reading key '<key>'", with the token that is no whole number (why) and the file.
void keyError(tInfo *inf, const std::string &key, const std::string &why)
{
    LogErrF(EC_Init, "SecOC: Error reading key '%s'%s%s, file '%s'", key.c_str(), why.empty() ? "" : ": ",
            why.c_str(), iGetFilename(inf));
}

// Byte order named behind the integers of a key. Separators are skipped first, so trailing blanks
// alone still count as no word and give the default.
int orderWord(const char *rest, int dflt)
{
    while (*rest == ' ' || *rest == '\t' || *rest == ',') ++rest;
    return *rest == '\0' ? dflt : Str2ByteOrder(rest);
}

// Name for log texts; it is never NULL, so it can go straight to a %s.
const char *nameOf(const tRBS_PDU *p)
{
    return p != nullptr && p->Name != nullptr ? p->Name : "???";
}

// The authentic data of a secured PDU at transmission: its authentic PDU, or itself.
const uint8_t *authTx(const tSecOCPDU *p, const uint8_t *buffer)
{
    return p->PDU->Peer != nullptr ? p->PDU->Peer->Data : buffer;
}

// A PDU without an ECU counts as inactive. As a consequence such a synchronisation master never
// shows the change from inactive to active that raises the trip counter in SecOC_UpdatePDU.
int ecuState(const tSecOCPDU *p)
{
    return p->PDU != nullptr && p->PDU->ECU != nullptr ? p->PDU->ECU->State : RBS_ECUInactive;
}

// Number of freshness bits that enter the data to authenticate, which is not the number
// transmitted. Sender and receiver both go through here, since a different length changes the MAC.
// A slave's length is the sum of its parts; with a freshness manager it is the length the manager
// last reported, held to 0..64.
int fvBitsOf(const tSecOCPDU *p)
{
    switch (p->FVKind) {
    case SecOC_FVSyncMaster: return p->Sync->ResetCounter.Len + p->Sync->TripCounter.Len;
    case SecOC_FVSyncSlave: {
        int n = 0;
        for (const tSecOCFVPart &part : p->FVParts.Part) n += part.Len;
        return n;
    }
    case SecOC_FVFunctions: return p->FVLenFVM < 0 ? 0 : p->FVLenFVM > 64 ? 64 : p->FVLenFVM;
    default: return p->FVLen;
    }
}

// Each part is cut to its Max before it is shifted, so an oversized value cannot spill into its
// neighbour: 0x13 with Max 0xF at StartBit 4 contributes 0x30. Parts starting at bit 64 or above
// are left out, as that shift is undefined.
uint64_t composeParts(const tSecOCFVStruct &fv)
{
    uint64_t v = 0;
    for (const tSecOCFVPart &part : fv.Part)
        if (part.Len > 0 && part.StartBit < 64) v |= (part.Value & part.Max) << part.StartBit;
    return v;
}

// Value is a cached combination of the two counters and must be rebuilt after any change to
// either, because transmission and the comparison at reception read Value alone. Reset counter 5
// and trip counter 2 at StartBit 16 give 0x20005.
void composeSync(tSecOCSync *sy)
{
    sy->Value = (sy->ResetCounter.Value & sy->ResetCounter.Max) |
                (sy->TripCounter.Len > 0 && sy->TripCounter.StartBit < 64
                     ? (sy->TripCounter.Value & sy->TripCounter.Max) << sy->TripCounter.StartBit
                     : 0);
}

// The data to authenticate with the freshness value fv of fvBits bits, from the authentic data
// auth (NULL: none, as the synchronisation message has). Its length, or 0 when Msg is too short.
uint32_t composeInput(tSecOCPDU *p, const uint8_t *auth, uint64_t fv, int fvBits, bool log)
{
    // Whole bytes taken by the authentic data: 60 bits occupy 8. The freshness value starts behind
    // these bytes, not directly behind the last authentic bit.
    const int a = auth != nullptr ? (p->AuthLen + 7) / 8 : 0;
    if (initInputData(p, fvBits, a) != 0) return 0;
    putBits(p->Msg, uint64_t(uint16_t(p->DataId)), 7, 16, RBS_MSB);
    // Bit 16 is the start of byte 2, behind the Data ID. Only AuthLen bits are copied; the unused
    // bits of a partly filled last byte stay zero from initInputData, so they are the same on both
    // sides.
    if (a > 0) bitsput(p->Msg, auth + p->SecureAreaOffset, 16, p->AuthLen, RBS_LSB);
    // With 8 authentic bytes the value starts in byte 10, at bit 8 * 10 + 7 = 87. A freshness
    // value of 20 bits then takes 3 bytes, and the returned length is 2 + 8 + 3 = 13.
    putBits(p->Msg, fv, 8 * (2 + a) + 7, fvBits, RBS_MSB);
    if (log)
        Log(" DataId[16] 0x%04x - Data[%d] - FV[%d] 0x%llx", unsigned(uint16_t(p->DataId)), a, fvBits,
            static_cast<unsigned long long>(fv));
    return uint32_t(2 + a + (fvBits + 7) / 8);
}

// The FV with the upper part carried in the authentic PDU put above its truncated bits.
uint64_t withUpperPart(const tSecOCPDU *p, const uint8_t *auth, uint64_t fv)
{
    // Without an upper part the FV goes through unchanged. Otherwise everything above the
    // truncated bits is replaced: with 8 truncated bits, FV 0x1234 and an upper part of 5 give
    // 0x534. The receiver puts the same value together in SecOC_VerifyPDU.
    if (p->AuthFVLen <= 0) return fv;
    const uint64_t upper = getBits(auth, p->AuthFVStart, p->AuthFVLen, p->AuthFVOrder);
    return (fv & p->TruncFVMask) | (p->TruncFVLen < 64 ? upper << p->TruncFVLen : 0);
}

// The smallest value not below stored whose low `bits` bits are `sent` (the synchronisation
// slave's message counter from its transmitted bits); 0 beyond max.
uint64_t rebuildCounter(uint64_t stored, uint64_t sent, int bits, uint64_t max)
{
    // With no bits transmitted there is nothing to correct the stored value with, so it is
    // returned as it is.
    if (bits <= 0) return stored;
    if (bits >= 64) return sent > max ? 0 : sent;
    const uint64_t m = maskOf(bits);
    // The upper bits come from the stored value, the low ones from the message; a result below the
    // stored value means that the low bits have rolled over once. Stored 0x1FE and sent 0x02 in 8
    // bits give 0x102, which is too small, then 0x202.
    uint64_t v = (stored & ~m) | (sent & m);
    if (v < stored) {
        if (v + (m + 1) < v) return 0; // beyond 64 bits
        v += m + 1;
    }
    return v > max ? 0 : v;
}

// The number of low bits of the truncated FV that lie in the part.
int sentBitsOf(const tSecOCFVPart &part, int truncLen)
{
    // For a part of 8 bits at StartBit 2: 6 truncated bits carry 4 of them, 12 carry all 8, and 2
    // carry none.
    const int n = truncLen - part.StartBit;
    return n <= 0 ? 0 : n > part.Len ? part.Len : n;
}

} // namespace

// ---- reading ----

int initInputData(tSecOCPDU *p, int fvBits, int authBytes)
{
    // Sizes and clears Msg for one MAC calculation: 2 bytes of Data ID, the authentic bytes and
    // the freshness value rounded up to bytes. On failure -1 is returned and composeInput reports
    // a length of 0, which its callers take as an error.
    const unsigned need = unsigned(2 + authBytes + (fvBits + 7) / 8);
    if (need > p->MsgSize) {
        // Only at start-up: the buffer is made for the longest FV when the PDU is read.
        auto *m = static_cast<uint8_t *>(realloc(p->Msg, need));
        if (m == nullptr) {
            LogErrF(EC_General, "SecOC: Failed to initialize buffer for SecOC-PDU '%s'", p->Name);
            // A failed realloc leaves the old block allocated, so it is freed here. With Msg NULL
            // and MsgSize 0 the record stays consistent and a later call can allocate again.
            free(p->Msg);
            p->Msg = nullptr;
            p->MsgSize = 0;
            return -1;
        }
        p->Msg = m;
        p->MsgSize = need;
    }
    // The fields written afterwards need not fill their last bytes. Without clearing, bits of the
    // previous message would remain there and change the MAC.
    memset(p->Msg, 0, need);
    return 0;
}

// Returns the first match. A gateway copy bears its original's name and is listed after it, so a
// search by name finds the original. A NULL list or name gives NULL.
tSecOCPDU *SecOC_FindPDU(tSecOC *s, const char *name)
{
    for (int i = 0; s != nullptr && name != nullptr && i < s->nPDUs; ++i)
        if (strcmp(s->PDUs[i]->Name, name) == 0) return s->PDUs[i];
    return nullptr;
}

// Returns -1 for a PDU that is NULL or has no security record.
int SecOC_GetDataId(tRBS_PDU *p)
{
    return p != nullptr && p->SecOCPDU != nullptr ? p->SecOCPDU->DataId : -1;
}

void *SecOC_GetFVMData(tRBS *rbs)
{
    return rbs != nullptr && rbs->SecOC != nullptr ? rbs->SecOC->FVMData : nullptr;
}

// A NULL name selects the first registered manager. The result can be NULL both for an unknown
// name and for a manager that keeps no data, so it does not tell whether the manager exists.
void *SecOC_GetCSMData(tRBS *rbs, const char *name)
{
    const tSecOC *s = rbs != nullptr ? rbs->SecOC : nullptr;
    for (unsigned i = 0; s != nullptr && i < s->nCSMs; ++i)
        if (name == nullptr || (s->CSMs[i]->CSM->Name != nullptr && strcmp(s->CSMs[i]->CSM->Name, name) == 0))
            return s->CSMs[i]->CSMData;
    return nullptr;
}

namespace {

// Same selection as SecOC_GetCSMData, but it returns the instance, so the caller can tell a
// missing manager from one without data. A NULL name takes the first one: that is how a PDU whose
// keys name no algorithm gets its manager. s must not be NULL.
const tSecOCCSMInst *csmByName(const tSecOC *s, const char *name)
{
    for (unsigned i = 0; i < s->nCSMs; ++i)
        if (name == nullptr || (s->CSMs[i]->CSM->Name != nullptr && strcmp(s->CSMs[i]->CSM->Name, name) == 0))
            return s->CSMs[i];
    return nullptr;
}

bool selectsCMAC(const char *text)
{
    std::string low(text);
    // The cast matters: tolower on a negative char, as bytes above 127 can be, is undefined.
    for (char &c : low) c = char(tolower(static_cast<unsigned char>(c)));
    return low.find("cmac/aes-128") != std::string::npos || low.find("cmac") != std::string::npos ||
           low.find("aes-128") != std::string::npos || low.find("aes128") != std::string::npos;
}

// Settings as read from either form of the keys, before any check. -1 marks what was not given;
// later code tests AuthFVLen and MsgLinkLen for > 0 and SecureAreaLen for >= 0. The one-key form
// has no key ID, so KeyId stays -1 there and the key is looked up by other means.
struct tSettings {
    long MACLen = -1, MACStart = -1, DataId = -1, KeyId = -1, FVId = -1, FVLen = -1, TruncFVLen = -1,
         TxFVStart = -1, Attempts = 0;
    long AuthFVLen = -1, AuthFVStart = -1, AuthFVOrder = RBS_MSB;
    long SecureAreaOffset = 0, SecureAreaLen = -1;
    long MsgLinkLen = -1, MsgLinkSrc = -1, MsgLinkDst = -1, MsgLinkOrder = RBS_MSB;
    std::string Algorithm;
    bool HasAlgorithm = false;
};

// The value of a key without a comment behind it ("64 0 # bits" is "64 0"), NULL when the key is
// missing. Each key its own buffer: the form's keys are read side by side.
const char *settingText(tInfo *inf, const std::string &key, std::string *buffer)
{
    const char *text = iValueTextOpt(inf, key.c_str());
    if (text == nullptr) return nullptr;
    *buffer = text;
    // The pointer is valid only while the buffer lives and is not refilled. readIdForm can use one
    // buffer for its optional keys because each is fully evaluated before the next is fetched.
    return buffer->c_str();
}

// The keys of the .Id form; 1 read, 0 not secured (no message), -1 malformed (logged).
int readIdForm(tInfo *inf, const std::string &k, tSettings &c)
{
    std::string idText, macText, fvText, moreText;
    long v[4];
    const char *rest = nullptr;
    std::string bad;
    // Logs the failing key with the reason readInts left in bad and yields -1, so each key can be
    // refused in one statement.
    auto failed = [&](const char *sub) {
        keyError(inf, k + sub, bad);
        return -1;
    };
    const char *id = settingText(inf, k + ".Id", &idText);
    if (id == nullptr) return 0;
    // Four integers are demanded although only the first three are kept: a key with three is
    // refused as malformed.
    if (readInts(id, 4, v, nullptr, &bad) != 4) return failed(".Id");
    c.DataId = v[0], c.KeyId = v[1], c.FVId = v[2];
    const char *mac = settingText(inf, k + ".MAC", &macText);
    const char *fv = settingText(inf, k + ".FV", &fvText);
    // An .Id without both .MAC and .FV counts as not secured rather than as an error, so no
    // message appears.
    if (mac == nullptr || fv == nullptr) return 0;
    if (readInts(mac, 2, v, &rest, &bad) != 2) return failed(".MAC");
    c.MACLen = v[0], c.MACStart = v[1];
    // Text behind the two integers names the algorithm: "64 0 AES128" gives a MAC of 64 bits at
    // bit 0 and Algorithm "AES128". It is copied, since rest points into macText, which ends with
    // this function.
    if (rest != nullptr && *rest != '\0') {
        c.Algorithm = rest;
        c.HasAlgorithm = true;
    }
    if (readInts(fv, 4, v, nullptr, &bad) != 4) return failed(".FV");
    c.FVLen = v[0], c.TruncFVLen = v[1], c.TxFVStart = v[2], c.Attempts = v[3];
    if (const char *a = settingText(inf, k + ".AuthFV", &moreText)) {
        if (readInts(a, 2, v, &rest, &bad) != 2) return failed(".AuthFV");
        c.AuthFVLen = v[0], c.AuthFVStart = v[1], c.AuthFVOrder = orderWord(rest, RBS_MSB);
    }
    if (const char *a = settingText(inf, k + ".SecureArea", &moreText)) {
        if (readInts(a, 2, v, nullptr, &bad) != 2) return failed(".SecureArea");
        c.SecureAreaOffset = v[0], c.SecureAreaLen = v[1];
    }
    if (const char *a = settingText(inf, k + ".MsgLink", &moreText)) {
        if (readInts(a, 3, v, &rest, &bad) != 3) return failed(".MsgLink");
        c.MsgLinkLen = v[0], c.MsgLinkSrc = v[1], c.MsgLinkDst = v[2], c.MsgLinkOrder = orderWord(rest, RBS_MSB);
    }
    return 1;
}

// Lengths, start bits and the secure area against the PDUs they lie in. A field that does not
// fit is named with its key (k + ".SecOC" in the one-key form, else the field's own key) and the
// file; false then.
bool settingsFit(const tSettings &c, const tRBS_PDU *pdu, int authBytes, int authLen, const std::string &k,
                 bool oneKey, int rbsIndex, const char *file)
{
    // The order of the checks matters: lengths are tested for their range before fits() narrows
    // them to int, and before later checks add them up. The first check that fails sets field and
    // ends the chain, so one fault is logged per PDU.
    char why[256] = "";
    const char *field = nullptr;
    const long sent = c.TruncFVLen;
    if (c.FVLen < 0 || c.FVLen > 64 || c.TruncFVLen < 0 || c.TruncFVLen > 64) {
        // The limit of 64 follows from the freshness value being kept in one uint64_t throughout.
        field = ".FV";
        snprintf(why, sizeof why, "the freshness value of %ld bits, %ld of them sent: each 0 to 64 bits", c.FVLen,
                 c.TruncFVLen);
    } else if (c.Attempts < 0 || c.Attempts > 0xFFFF) {
        field = ".FV";
        snprintf(why, sizeof why, "%ld attempts of the verification (0 to 65535)", c.Attempts);
    } else if (!fits(int(c.TxFVStart), int(c.TruncFVLen), RBS_MSB, pdu->Length)) {
        field = ".FV";
        snprintf(why, sizeof why, "the freshness value sent (%ld bits from bit %ld) does not fit its PDU of %d bytes",
                 sent, c.TxFVStart, pdu->Length);
    } else if (c.MACLen < 0 || c.MACLen > 8 * SecOC_MaxMACLen) {
        // The MAC arrays on the stack in createSecurityMessage and SecOC_VerifyPDU hold
        // SecOC_MaxMACLen bytes, so this limit also bounds what is copied into them.
        field = ".MAC";
        snprintf(why, sizeof why, "a MAC of %ld bits (0 to %d)", c.MACLen, 8 * int(SecOC_MaxMACLen));
    } else if (!fits(int(c.MACStart), int(c.MACLen), RBS_MSB, pdu->Length)) {
        field = ".MAC";
        snprintf(why, sizeof why, "the MAC (%ld bits from bit %ld) does not fit its PDU of %d bytes", c.MACLen,
                 c.MACStart, pdu->Length);
    } else if (c.AuthFVLen > 0 && c.AuthFVLen + c.TruncFVLen > 64) {
        // Both pieces are joined in a single 64-bit word, the authentic part shifted above the
        // bits sent. 48 bits above 24 would need 72, and the top 8 would be lost.
        field = ".AuthFV";
        snprintf(why, sizeof why, "the authentic freshness value of %ld bits and the %ld sent exceed 64 bits",
                 c.AuthFVLen, sent);
    } else if (c.AuthFVLen > 0 && !fits(int(c.AuthFVStart), int(c.AuthFVLen), int(c.AuthFVOrder), authBytes)) {
        field = ".AuthFV";
        snprintf(why, sizeof why,
                 "the authentic freshness value (%ld bits from bit %ld) does not fit the authentic PDU of %d bytes",
                 c.AuthFVLen, c.AuthFVStart, authBytes);
    } else if (c.MsgLinkLen > 64) {
        field = ".MsgLink";
        snprintf(why, sizeof why, "a message link of %ld bits (at most 64)", c.MsgLinkLen);
    } else if (c.MsgLinkLen > 0 && !fits(int(c.MsgLinkSrc), int(c.MsgLinkLen), int(c.MsgLinkOrder), authBytes)) {
        field = ".MsgLink";
        snprintf(why, sizeof why, "the message link (%ld bits from bit %ld) does not fit the authentic PDU of %d bytes",
                 c.MsgLinkLen, c.MsgLinkSrc, authBytes);
    } else if (c.MsgLinkLen > 0 && !fits(int(c.MsgLinkDst), int(c.MsgLinkLen), RBS_MSB, pdu->Length)) {
        field = ".MsgLink";
        snprintf(why, sizeof why, "the message link sent (%ld bits from bit %ld) does not fit its PDU of %d bytes",
                 c.MsgLinkLen, c.MsgLinkDst, pdu->Length);
    } else if (c.SecureAreaLen < 0 && authLen < 0) {
        // Without a secure area and a separate authentic PDU the authentic length is what remains
        // beside FV and MAC. A PDU of 64 bits with 24 bits of FV and a MAC of 48 leaves -8, which
        // is refused here.
        field = ".MAC";
        snprintf(why, sizeof why,
                 "the MAC (%ld bits) and the freshness value sent (%ld bits) leave no authentic bits in its PDU of "
                 "%d bits",
                 c.MACLen, sent, pdu->BitLength);
    } else if (c.SecureAreaOffset < 0 || authLen < 0 || c.SecureAreaOffset + (authLen + 7) / 8 > authBytes) {
        // The offset counts bytes, and the length is rounded up to bytes: 56 bits from byte 2 end
        // at byte 9 and do not fit a PDU of 8 bytes.
        field = ".SecureArea";
        snprintf(why, sizeof why, "the secure area (%ld bytes from byte %ld) does not fit the authentic PDU of %d bytes",
                 c.SecureAreaLen, c.SecureAreaOffset, authBytes);
    }
    if (field == nullptr) return true;
    LogErrF(EC_Init, "RBS %d: SecOC-PDU '%s': %s, key '%s', file '%s'", rbsIndex, pdu->Name, why,
            (k + (oneKey ? ".SecOC" : field)).c_str(), file);
    return false;
}

} // namespace

tSecOCPDU *iRead_SecOCPDU(tSecOC *s, tInfo *inf, tRBS_PDU *pdu, const char *prefix)
{
    if (s == nullptr || pdu == nullptr || pdu->Name == nullptr) return nullptr;
    // A PDU already listed keeps its record: its keys are not read again and no duplicate arises.
    if (tSecOCPDU *old = SecOC_FindPDU(s, pdu->Name)) return old;
    const std::string k = std::string(prefix != nullptr ? prefix : "PDU.") + pdu->Name;
    tSettings c;
    std::string faultKey = k + ".SecOC", faultText;
    // The one-key form takes precedence: when <prefix><name>.SecOC exists the single keys are not
    // looked at, even if the value turns out malformed.
    if (const char *v = settingText(inf, faultKey, &faultText)) {
        long x[8];
        std::string bad;
        if (readInts(v, 8, x, nullptr, &bad) != 8) {
            LogErrF(EC_Init, "RBS %d: Error reading SecOC key '%s'%s%s, file '%s'", s->RBSIndex, faultKey.c_str(),
                    bad.empty() ? "" : ": ", bad.c_str(), iGetFilename(inf));
            return nullptr;
        }
        c.MACLen = x[0], c.MACStart = x[1], c.DataId = x[2], c.FVId = x[3], c.FVLen = x[4], c.TruncFVLen = x[5],
        c.TxFVStart = x[6], c.Attempts = x[7];
    } else {
        const int rc = readIdForm(inf, k, c);
        if (rc <= 0) return nullptr;
    }
    // Tells settingsFit which key to name in its message, since in the one-key form all values
    // stem from .SecOC.
    const bool oneKey = iEntryExists(inf, faultKey.c_str()) != 0;
    const tRBS_PDU *auth = pdu->Peer;
    const int authBytes = auth != nullptr ? auth->Length : pdu->Length;
    // A separate authentic PDU is authenticated over its whole length. Otherwise FV and MAC share
    // the PDU with the data and are subtracted: 512 bits less 24 of FV and 64 of MAC leave 424.
    int authLen = auth != nullptr ? auth->BitLength : pdu->BitLength - int(c.TruncFVLen) - int(c.MACLen);
    // A configured secure area overrides the derived length; it is given in bytes, AuthLen is in
    // bits.
    if (c.SecureAreaLen >= 0) authLen = int(8 * c.SecureAreaLen);
    // Checked before anything is allocated or listed, so a refused PDU leaves no trace and needs
    // no cleanup. The cycle relies on these limits and does not test the configured positions
    // again.
    if (!settingsFit(c, pdu, authBytes, authLen, k, oneKey, s->RBSIndex, iGetFilename(inf))) return nullptr;

    auto *p = static_cast<tSecOCPDU *>(calloc(1, sizeof(tSecOCPDU)));
    if (p == nullptr) return nullptr;
    p->Name = strdup(pdu->Name);
    p->KeyId = int(c.KeyId);
    p->DataId = int(c.DataId);
    p->FVId = int(c.FVId);
    p->FVLen = int(c.FVLen);
    p->TruncFVLen = int(c.TruncFVLen);
    p->TxFVStart = int(c.TxFVStart);
    p->TruncFVMask = maskOf(p->TruncFVLen);
    p->Attempts = int(c.Attempts);
    // Without this flag an attempt count of 0 stays 0, which SecOC_VerifyPDU treats as a single
    // attempt.
    if (p->Attempts == 0 && (s->Flags & SecOC_OEM)) p->Attempts = 7;
    p->MACLen = int(c.MACLen);
    p->MACStart = int(c.MACStart);
    p->AuthLen = authLen;
    p->AuthFVLen = int(c.AuthFVLen), p->AuthFVStart = int(c.AuthFVStart), p->AuthFVOrder = int(c.AuthFVOrder);
    p->MsgLinkLen = int(c.MsgLinkLen), p->MsgLinkSrc = int(c.MsgLinkSrc), p->MsgLinkDst = int(c.MsgLinkDst);
    p->MsgLinkOrder = int(c.MsgLinkOrder);
    p->SecureAreaOffset = int(c.SecureAreaOffset), p->SecureAreaLen = int(c.SecureAreaLen);
    p->PDU = pdu;
    p->LastECUState = ecuState(p);
    // At least one byte is requested because calloc may return NULL for size 0, which the check
    // below would take for a lack of memory.
    p->RxPDU = static_cast<uint8_t *>(calloc(size_t(pdu->Length > 0 ? pdu->Length : 1), 1));
    p->AuthPDU = static_cast<uint8_t *>(calloc(size_t(authBytes > 0 ? authBytes : 1), 1));
    // Room for the longest freshness value any kind can take.
    p->MsgSize = unsigned(2 + (authLen + 7) / 8 + 8);
    // For 64 authentic bits the buffer has 2 + 8 + 8 = 18 bytes. The last 8 cover a freshness
    // value of 64 bits, so initInputData finds enough room in the cycle whatever kind SecOC_Init
    // chooses.
    p->Msg = static_cast<uint8_t *>(calloc(p->MsgSize, 1));
    if (c.HasAlgorithm) p->Algorithm = strdup(selectsCMAC(c.Algorithm.c_str()) ? "VK_CMAC_AES128" : c.Algorithm.c_str());
    // rbs_add works on a local count, so nPDUs changes only when the record is complete and
    // listed.
    int n = s->nPDUs;
    if (p->Name == nullptr || p->RxPDU == nullptr || p->AuthPDU == nullptr || p->Msg == nullptr ||
        (c.HasAlgorithm && p->Algorithm == nullptr) ||
        rbs_add(&s->PDUs, &n, p) != 0) {
        if (p->Msg == nullptr) LogErrF(EC_Init, "SecOC: Failed to initialize buffer for SecOC-PDU '%s'", pdu->Name);
        // One cleanup serves every partial failure, since free(NULL) does nothing and calloc left
        // the members not yet set at NULL.
        free(p->Name), free(p->RxPDU), free(p->AuthPDU), free(p->Msg), free(p->Algorithm), free(p);
        return nullptr;
    }
    s->nPDUs = n;
    // Set only after the record is listed: from here on the PDU is treated as secured, and
    // rbs_verifySecured tests this kind.
    pdu->Kind = RBS_PDUSecured;

    const tSecOCCSMInst *ci = csmByName(s, p->Algorithm);
    if (ci == nullptr) {
        LogErrF(EC_Init,
                "RBS %d: No authentication algorithm '%s' found for SecOC-PDU '%s' (key '%s', file '%s'; "
                "known: VK_CMAC_AES128, named by any text with CMAC, AES-128 or AES128, and the CSMs registered)",
                s->RBSIndex, c.HasAlgorithm ? c.Algorithm.c_str() : "", p->Name,
                (k + (iEntryExists(inf, (k + ".SecOC").c_str()) ? ".SecOC" : ".MAC")).c_str(),
                iGetFilename(inf));
        // The record stays listed and is returned all the same; the error is counted instead, so
        // the remaining PDUs are still read and their errors are reported in the same start-up.
        ++s->nConfigErrors;
    } else {
        p->CSM = ci->CSM;
        p->CSMData = ci->CSMData;
    }
    // The key is searched from the most specific source to the most general: the key ID, the key
    // tied to the Data ID, the default key of the crypto manager, the default of the whole
    // configuration. Each step runs only while no key is found. The bytes are not copied: p->Key
    // points into those tables, which must outlive the record.
    for (int i = 0; p->KeyId >= 0 && p->Key == nullptr && i < s->nKeys; ++i)
        if (s->Keys[i]->KeyID == unsigned(p->KeyId) && s->Keys[i]->Len > 0)
            p->Key = s->Keys[i]->Bytes, p->KeyLen = s->Keys[i]->Len;
    for (int i = 0; p->Key == nullptr && i < s->nDataIds; ++i)
        if (s->DataIds[i]->DataId == unsigned(p->DataId) && s->DataIds[i]->Key != nullptr)
            p->Key = s->DataIds[i]->Key->Bytes, p->KeyLen = s->DataIds[i]->Key->Len;
    if (p->Key == nullptr && ci != nullptr && ci->DefKeyLen > 0) p->Key = ci->DefKey, p->KeyLen = ci->DefKeyLen;
    if (p->Key == nullptr && s->DefKeyLen > 0) p->Key = s->DefKey, p->KeyLen = s->DefKeyLen;
    if (p->Key == nullptr) {
        // A PDU that cannot be authenticated would go out unprotected or be refused forever:
        // the start-up fails naming it.
        LogErrF(EC_Init, "RBS %d: No secret key found for SecOC-PDU '%s'", s->RBSIndex, p->Name);
        ++s->nConfigErrors;
    }
    return p;
}

// Makes the security record of a gateway copy of a PDU. Key, manager and settings are shared with
// or taken from the original, while names and buffers are its own. RxOf links back to the
// original, whose freshness kind and verification result the copy uses.
tSecOCPDU *SecOC_CopyPDU(tSecOC *s, tSecOCPDU *orig, tRBS_PDU *copy)
{
    if (s == nullptr || orig == nullptr || copy == nullptr) return nullptr;
    auto *p = static_cast<tSecOCPDU *>(malloc(sizeof(tSecOCPDU)));
    if (p == nullptr) return nullptr;
    *p = *orig;
    const tRBS_PDU *o = orig->PDU;
    const int authBytes = o->Peer != nullptr ? o->Peer->Length : o->Length;
    // After the structure copy every owned pointer still refers to the original's memory. Each
    // must be replaced before the cleanup below can run, or it would free buffers the original
    // still uses. A newly added owned pointer needs the same treatment.
    p->Name = strdup(orig->Name);
    p->Algorithm = orig->Algorithm != nullptr ? strdup(orig->Algorithm) : nullptr;
    p->RxPDU = static_cast<uint8_t *>(calloc(size_t(copy->Length > 0 ? copy->Length : 1), 1));
    p->AuthPDU = static_cast<uint8_t *>(calloc(size_t(authBytes > 0 ? authBytes : 1), 1));
    p->Msg = static_cast<uint8_t *>(calloc(p->MsgSize, 1));
    p->PDU = copy;
    p->RxOf = orig;
    p->RxResult = 0;
    p->RxNew = p->RxAuthNew = 0;
    p->TxFailed = p->TxFailWarned = 0;
    p->TxFailures = 0;
    // These pointed to signals of the original PDU. They are cleared and then found again by name
    // among the children of the copy; a signal the copy lacks stays NULL.
    p->FVSignal = p->MACSignal = p->MsgLinkSignal = nullptr;
    for (int i = 0; i < copy->nChildren; ++i) {
        auto *sig = static_cast<tRBS_Sig *>(copy->Children[i]);
        if (sig == nullptr || sig->Name == nullptr) continue;
        if (orig->MACSignal != nullptr && strcmp(sig->Name, orig->MACSignal->Name) == 0) p->MACSignal = sig;
        else if (orig->FVSignal != nullptr && strcmp(sig->Name, orig->FVSignal->Name) == 0) p->FVSignal = sig;
        else if (orig->MsgLinkSignal != nullptr && strcmp(sig->Name, orig->MsgLinkSignal->Name) == 0)
            p->MsgLinkSignal = sig;
    }
    int n = s->nPDUs;
    if (p->Name == nullptr || p->RxPDU == nullptr || p->AuthPDU == nullptr || p->Msg == nullptr ||
        (orig->Algorithm != nullptr && p->Algorithm == nullptr) || rbs_add(&s->PDUs, &n, p) != 0) {
        if (p->Msg == nullptr) LogErrF(EC_Init, "SecOC: Failed to initialize buffer for SecOC-PDU '%s'", orig->Name);
        free(p->Name), free(p->RxPDU), free(p->AuthPDU), free(p->Msg), free(p->Algorithm), free(p);
        return nullptr;
    }
    s->nPDUs = n;
    return p;
}

// Chooses the freshness kind of each PDU and sets the starting values. The kind is first the
// manager's functions or the plain counter; a matching synchronisation entry then overrides it. It
// runs after all PDUs, copies and synchronisation entries are in place, since it walks their
// lists.
void SecOC_Init(tSecOC *s)
{
    if (s == nullptr) return;
    for (int i = 0; i < s->nPDUs; ++i) {
        tSecOCPDU *p = s->PDUs[i];
        p->LastECUState = ecuState(p);
        p->FVParts = tSecOCFVStruct{};
        if (s->FVM != nullptr) {
            p->FVKind = SecOC_FVFunctions;
            p->FVLenFVM = p->FVLen;
            p->TruncFVLenFVM = 0;
        } else {
            p->FVKind = SecOC_FVCounter;
            // The plain counter borrows Part[1] as its store: the value last sent or accepted
            // lives there, not in p->FV. It starts at 0, so the first value sent is 1.
            p->FVParts.Part[1].Len = p->FVLen;
            p->FVParts.Part[1].Mask = p->TruncFVMask;
            p->FVParts.Part[1].Value = 0;
        }
        // The built-in manager's key expanded once: a CMAC then costs no key schedule.
        p->CMACKey.Key = nullptr;
        p->CMACKey.Ctx.Set = 0;
        // (Its functions take no data of their own: CSMData is free for the expansion.)
        if (p->CSM != nullptr && p->CSM->Generate == SecOC_AES_CMAC_Generate) {
            p->CSMData = nullptr;
            // The expansion is made only for a key of AES_BlockSize bytes. With any other length
            // CSMData stays NULL and the manager gets just the key and its length.
            if (p->Key != nullptr && p->KeyLen == AES_BlockSize) {
                AES_CMAC_SetKey(p->Key, &p->CMACKey.Ctx);
                p->CMACKey.Key = p->Key;
                p->CSMData = &p->CMACKey;
            }
        }
        if (p->RxOf != nullptr) {
            // A gateway copy (listed after its original) forwards under its original's kind;
            // the synchronisation record and its trigger stay the original's.
            p->FVKind = p->RxOf->FVKind;
            // Sync is a shared pointer, so the copy sees each change of the counters, while
            // FVParts is a snapshot that the copy then counts on independently.
            p->Sync = p->RxOf->Sync;
            p->FVParts = p->RxOf->FVParts;
            continue;
        }
        // The first entry that matches decides. An equal Data ID makes this PDU the sender or
        // receiver of the synchronisation message itself, an equal freshness ID makes it one of
        // the PDUs that follow that synchronisation.
        for (int k = 0; k < s->nSyncs; ++k) {
            tSecOCSync *sy = s->Syncs[k];
            if (sy->SyncDataId == p->DataId) {
                p->FVKind = SecOC_FVSyncMaster;
                p->Sync = sy;
                sy->PDU = p;
                sy->ResetCounter.Value = sy->TripCounter.Value = 1;
                sy->tLastReset = rbs_clock();
                composeSync(sy);
                // Sent on a trip-counter reset only: a trigger of its own that never fires by
                // itself.
                auto *t = static_cast<tRBS_Trigger *>(calloc(1, sizeof(tRBS_Trigger)));
                void **objs = static_cast<void **>(calloc(2, sizeof(void *)));
                char *name = strdup(p->Name), *expr = strdup("0");
                if (t == nullptr || objs == nullptr || name == nullptr || expr == nullptr) {
                    // When memory runs out the PDU keeps the trigger it had; the old trigger is
                    // released below only after the new one is complete.
                    free(t), free(objs), free(name), free(expr);
                    break;
                }
                objs[0] = p->PDU;
                t->Name = name, t->Objects = objs, t->Expr = expr, t->nUsers = 1;
                t->Type = RBS_LevelHigh; // sent while pending
                FreeRBS_Trigger(&p->PDU->Trigger);
                p->PDU->Trigger = t;
                break;
            }
            if (sy->FVId == p->FVId) {
                const tSecOCFVStruct *fv = SecOC_FindFV(s, p->FVId);
                if (fv == nullptr) continue;
                p->FVKind = SecOC_FVSyncSlave;
                p->FVParts = *fv;
                for (tSecOCFVPart &part : p->FVParts.Part) {
                    // Mask marks the bits of the part that are really transmitted. With 8
                    // truncated bits (0xFF), a part of 8 bits at StartBit 2 covers 0x3FC and keeps
                    // 0xFC.
                    part.Mask = part.Len > 0 && part.StartBit < 64 ? p->TruncFVMask & (maskOf(part.Len) << part.StartBit) : 0;
                    part.Value = 0;
                }
                break;
            }
        }
    }
}

// The freshness values, the synchronisation counters and the stored parts of a slave live from
// SecOC_Init to SecOC_Delete: a receiver refuses a value it accepted before, so they run on
// through the test runs, and so does the time since a master's last reset.
void rbs_secocRunStart(tRBS *rbs, double clockShift)
{
    tSecOC *s = rbs->SecOC;
    if (s == nullptr) return;
    // Only the marks of the previous run are cleared: pending halves of received PDUs, the last
    // result and the failure counters. Clearing TxFailWarned lets the warning about an unsecured
    // PDU appear once in each run.
    for (int i = 0; i < s->nPDUs; ++i) {
        tSecOCPDU *p = s->PDUs[i];
        p->RxNew = p->RxAuthNew = 0;
        p->RxResult = 0;
        p->TxFailed = p->TxFailWarned = 0;
        p->TxFailures = 0;
    }
    // Keeps the elapsed time when the clock is set back. If it falls from 100 s to 0 s the shift
    // is 100: a reset at 99 s becomes -1 s and still lies 1 s in the past.
    for (int k = 0; k < s->nSyncs; ++k) s->Syncs[k]->tLastReset -= clockShift;
}

// Gives the managers their cyclic call, the freshness manager first. A crypto manager without data
// is skipped, which includes the built-in one when it has no expanded key; the freshness manager
// is called even if its data are NULL.
void SecOC_MainFunctions(tRBS *rbs)
{
    tSecOC *s = rbs->SecOC;
    if (s == nullptr) return;
    if (s->FVM != nullptr && s->FVM->MainFunction != nullptr) s->FVM->MainFunction(s->FVMData, rbs, rbs->Index);
    for (unsigned i = 0; i < s->nCSMs; ++i) {
        const tSecOCCSMInst *c = s->CSMs[i];
        if (c->CSMData != nullptr && c->CSM->MainFunction != nullptr) c->CSM->MainFunction(c->CSMData, rbs, rbs->Index);
    }
}

// ---- transmission ----

int createSecurityMessage(tSecOCPDU *p, uint8_t *buf)
{
    // Computes the MAC for the freshness value already chosen by SecOC_UpdatePDU and writes FV,
    // MAC and message link into buf. On -1 buf may already hold the new FV without a matching MAC,
    // so the caller must not send it.
    const bool master = p->FVKind == SecOC_FVSyncMaster;
    const uint8_t *auth = master ? nullptr : authTx(p, buf);
    const int fvBits = fvBitsOf(p);
    // The synchronisation message authenticates the combined counters and has no authentic data;
    // for the other kinds the value prepared in p->FV is used.
    const uint64_t fv = master ? p->Sync->Value : withUpperPart(p, auth, p->FV);
    const uint32_t n = composeInput(p, auth, fv, fvBits, SecOC_LogTxOn() != 0);
    if (n == 0) return -1;
    uint8_t mac[SecOC_MaxMACLen];
    uint32_t macLen = 0;
    int rc = -1;
    // Without a key or a generating manager rc stays -1, and the check after the FV has been
    // placed ends the function.
    if (p->Key != nullptr && p->CSM != nullptr && p->CSM->Generate != nullptr)
        rc = p->CSM->Generate(p->Key, p->KeyLen, p->Msg, n, mac, &macLen, p->CSMData);
    if (p->TruncFVLen > 0) {
        const bool fvm = p->TruncFVLenFVM > 0;
        // A truncated value delivered by the freshness manager goes out as it is, cut to the
        // shorter of its own and the configured length. Otherwise the low bits of the full value
        // are sent: 0x34 of 0x1234 for 8 bits.
        const int len = fvm && p->TruncFVLenFVM < p->TruncFVLen ? p->TruncFVLenFVM : p->TruncFVLen;
        const uint64_t tfv = fvm ? p->TruncFVFVM : fv;
        putBits(buf, tfv & maskOf(len), p->TxFVStart, p->TruncFVLen, RBS_MSB);
        if (SecOC_LogTxOn()) Log("\n> TxFV[%d] 0x%llx", p->TruncFVLen, static_cast<unsigned long long>(tfv & maskOf(len)));
    }
    // The manager must deliver at least as many bits as are transmitted: 16 bytes satisfy a MAC of
    // 64 bits, 4 bytes do not. The upper limit guards the array mac.
    if (rc < 0 || macLen < 1 || macLen > SecOC_MaxMACLen || 8 * macLen < unsigned(p->MACLen)) return -1;
    uint8_t trunc[SecOC_MaxMACLen] = {};
    truncateMAC(mac, macLen, uint32_t(p->MACLen), trunc);
    bitsput(buf, trunc, p->MACStart, p->MACLen, RBS_MSB);
    if (SecOC_LogTxOn()) Log("\n> TxAuth[%d] 0x%llx", p->MACLen, static_cast<unsigned long long>(getBits(trunc, 0, p->MACLen < 64 ? p->MACLen : 64, RBS_LSB)));
    if (!master && p->MsgLinkLen > 0) {
        // The link repeats some bits of the authentic PDU in the secured one, so that the receiver
        // can tell whether two separately received PDUs belong together.
        const uint64_t link = getBits(auth, p->MsgLinkSrc, p->MsgLinkLen, p->MsgLinkOrder);
        putBits(buf, link, p->MsgLinkDst, p->MsgLinkLen, RBS_MSB);
        if (SecOC_LogTxOn()) Log("\n> MsgLink[%d] 0x%llx", p->MsgLinkLen, static_cast<unsigned long long>(link));
    }
    return 0;
}

int SecOC_UpdatePDU(tSecOC *s, tSecOCPDU *p, uint8_t *buf)
{
    if (s == nullptr || p == nullptr || buf == nullptr || p->PDU == nullptr) return -1;
    const bool logTx = SecOC_LogTxOn() != 0;
    if (logTx)
        Log("\nRBS %d: Update SecOC-PDU '%s' - FVId %u - DataId %u - KeyId %d", s->RBSIndex, p->Name,
            unsigned(p->FVId), unsigned(p->DataId), p->KeyId);
    // The hook runs before the freshness value is chosen, so what it changes in the record still
    // takes effect in this message.
    if (s->PreEncode != nullptr) s->PreEncode(p);
    const int state = ecuState(p);
    if (p->FVKind == SecOC_FVSyncMaster && p->LastECUState == RBS_ECUInactive && state == RBS_ECUActive) {
        tSecOCSync *sy = p->Sync;
        if (logTx) Log("\nSYNC TRIP RESET");
        sy->ResetCounter.Value = 1;
        // The trip counter wraps to 1 and not to 0: with Max 255, 255 is followed by 1. The reset
        // counter restarts at 1 with each new trip.
        sy->TripCounter.Value = sy->TripCounter.Value + 1 > sy->TripCounter.Max ? 1 : sy->TripCounter.Value + 1;
        composeSync(sy);
        // The trigger's own expression is the constant 0, so marking it pending here is what
        // requests the synchronisation message to be sent.
        if (p->PDU->Trigger != nullptr) p->PDU->Trigger->Pending = 1;
    }
    // Stored after the comparison above and before the switch, so that the change of state is
    // noticed once even if securing the PDU then fails.
    p->LastECUState = state;
    int rc = 0;
    switch (p->FVKind) {
    case SecOC_FVCounter:
        if (logTx) Log("\nCOUNTER:");
        // A counter at the largest value its length holds is used up: wrapping to 0 would send
        // values the receiver refuses as old (and let recorded PDUs come fresh again).
        if (p->FVLen > 0 && p->FVLen < 64 && p->FVParts.Part[1].Value >= maskOf(p->FVLen)) {
            if (logTx) Log(" exhausted");
            // With 8 bits, 255 is still sent; the next call finds the counter at 255, ends here,
            // and the frame stays unsent.
            rc = -1;
            break;
        }
        // The counter moves on before the MAC is made and is not set back on failure, so a value
        // is skipped rather than used twice.
        p->FV = ++p->FVParts.Part[1].Value;
        rc = createSecurityMessage(p, buf);
        break;
    case SecOC_FVSyncMaster: {
        tSecOCSync *sy = p->Sync;
        if (logTx) Log("\nSYNC MASTER:");
        const double now = rbs_clock(), dt = SimCore.DeltaT;
        // The elapsed time is rounded to whole cycles before the comparison. Otherwise 99.9999 ms
        // from floating-point noise would miss a period of 100 ms and delay the reset by a cycle;
        // at a cycle of 1 ms it is rounded to 100.
        const double ms = dt > 0 ? std::round((now - sy->tLastReset) / dt) * dt * 1000 : (now - sy->tLastReset) * 1000;
        if (ms >= sy->ResetPeriod) {
            if (logTx) Log("  SYNC MASTER RESET\n");
            // The reset counter stops at Max instead of wrapping; it starts again at 1 with the
            // next trip.
            if (sy->ResetCounter.Value < sy->ResetCounter.Max) ++sy->ResetCounter.Value;
            sy->tLastReset = now;
            composeSync(sy);
        }
        if (logTx) Log(" SyncVal[%u] 0x%llx\n", unsigned(p->DataId), static_cast<unsigned long long>(sy->Value));
        rc = createSecurityMessage(p, buf);
        break;
    }
    case SecOC_FVSyncSlave: {
        tSecOCFVPart *part = p->FVParts.Part;
        const tSecOCSync *sy = p->FVParts.Sync;
        if (logTx) Log("\nSYNC SLAVE:");
        // The synchronisation counters have not moved since the last message, so only the message
        // counter in part[1] advances. Parts 3 and 2 hold the trip and reset counters this slave
        // last used.
        if (sy != nullptr && sy->TripCounter.Value == part[3].Value && sy->ResetCounter.Value == part[2].Value) {
            if (logTx) Log("  SYNC SLAVE INCREMENT\n");
            part[1].Value = part[1].Value + 1 > part[1].Max ? 0 : part[1].Value + 1;
        } else {
            if (logTx) Log("  SYNC SLAVE RESET\n");
            if (sy != nullptr) part[3].Value = sy->TripCounter.Value, part[2].Value = sy->ResetCounter.Value;
            // A new trip or reset starts a fresh series of message counts at 1.
            part[1].Value = 1;
            // part[0] repeats the low bits of the reset counter for the receiver: with Max 3 a
            // reset counter of 6 gives 2. It must follow the update of part[2] above.
            part[0].Value = part[2].Value & part[0].Max;
        }
        p->FV = composeParts(p->FVParts);
        rc = createSecurityMessage(p, buf);
        break;
    }
    case SecOC_FVFunctions: {
        if (logTx) Log("\nHOOK FUNC:");
        // Needs no test for NULL: SecOC_Init chooses this kind only when a freshness manager
        // exists.
        tSecOCFVM *fvm = s->FVM;
        // Both lengths go in as the configured size and may be changed by the manager; what comes
        // back is limited to 64 bits below and then determines the length of the authenticated FV.
        uint32_t fvLen = uint32_t(p->FVLen > 0 ? p->FVLen : 0), truncLen = 0;
        p->TruncFVLenFVM = 0;
        if (p->FVLen != 0) {
            // The full value is preferred. The call that also returns the truncated value is taken
            // when the flag asks for it or when the manager has no GetTxFV.
            if (fvm->GetTxFV != nullptr && !(s->Flags & SecOC_TxTruncatedFV)) {
                if (logTx) Log(" GetTxFV()");
                rc = reinterpret_cast<tSecOCGetTxFV>(fvm->GetTxFV)(s->FVMData, uint16_t(p->FVId), &p->FV, &fvLen);
            } else {
                truncLen = uint32_t(p->TruncFVLen);
                if (fvm->GetTxFVTrunc != nullptr) {
                    if (logTx) Log(" GetTxFVTrunc()");
                    rc = reinterpret_cast<tSecOCGetTxFVTrunc>(fvm->GetTxFVTrunc)(s->FVMData, uint16_t(p->FVId), &p->FV,
                                                                               &fvLen, &p->TruncFVFVM, &truncLen);
                }
            }
        }
        if (rc < 0) return rc;
        p->FVLenFVM = int(fvLen > 64 ? 64 : fvLen);
        p->TruncFVLenFVM = int(truncLen > 64 ? 64 : truncLen);
        rc = createSecurityMessage(p, buf);
        break;
    }
    default:
        if (logTx) Log("\nTIMESTAMP:\n");
        ++p->FV;
        rc = createSecurityMessage(p, buf);
        break;
    }
    if (logTx) Log("\n");
    // The hook behind this line sees only PDUs that were secured; after a failure the buffer is
    // not to be used.
    if (rc != 0) return rc;
    if (s->PostEncode != nullptr) s->PostEncode(p);
    return 0;
}

// ---- reception ----

namespace {

// The order must match OutcomeWords, which is indexed with these values.
enum tOutcome { NotPerformed, Failed, Successful };
const char *const OutcomeWords[] = {"not performed", "failed", "successful"};

// The candidate FV of one attempt; false: verification not performed.
bool candidateOf(tSecOC *s, tSecOCPDU *p, uint64_t rx, int attempt, uint64_t *cand)
{
    // *cand carries over between calls: attempt 0 sets it and later attempts of the counter kind
    // add to it, so the caller must pass the same variable and count attempts from 0.
    const bool logRx = SecOC_LogRxOn() != 0;
    switch (p->FVKind) {
    case SecOC_FVCounter: {
        if (logRx) Log("\nCOUNTER:");
        const uint64_t last = p->FVParts.Part[1].Value;
        const uint64_t r = rx & p->TruncFVMask;
        if (p->AuthFVLen > 0) {
            // The sender authenticated its FV with the upper part its authentic PDU carries in
            // place of the counter's upper bits: the received FV is whole, one candidate.
            *cand = rx;
            return attempt == 0 && rx > last && (p->FVLen >= 64 || rx <= maskOf(p->FVLen));
        }
        if (p->TruncFVLen == p->FVLen && p->TruncFVLen != 0) {
            *cand = r;
            // Only a value above the last one accepted is fresh: a recorded PDU cannot replay.
            return r > last;
        }
        // Distance between values with the same low bits: 256 for 8 transmitted bits. With no bits
        // sent it is 1, so the attempts simply try the following values one by one.
        const uint64_t step = p->TruncFVLen >= 64 ? 0 : uint64_t(1) << p->TruncFVLen;
        if (attempt == 0) {
            if (logRx) Log(" [FV: 0x%llx] -", static_cast<unsigned long long>(last));
            // The smallest value above the last accepted whose low bits are those received.
            uint64_t c = (last & ~p->TruncFVMask) | r;
            // With a last value of 0x1FE and 0x02 received in 8 bits, 0x102 is too old and becomes
            // 0x202. The next attempt tries 0x302, which covers a sender that is a further 256
            // messages ahead.
            if (c <= last) c += step;
            *cand = c;
        } else {
            *cand += step;
        }
        // The first condition also catches an addition that ran past 64 bits, the second a value
        // the configured length cannot hold.
        return *cand > last && (p->FVLen >= 64 || *cand <= maskOf(p->FVLen));
    }
    case SecOC_FVSyncMaster: {
        tSecOCSync *sy = p->Sync;
        if (logRx) Log("\nSYNC MASTER:");
        // A value equal to the current one brings nothing new, so the message is not verified
        // again.
        if (rx == sy->Value) return false;
        if (logRx) Log("  SYNC MASTER Update\n");
        sy->ResetCounter.Value = (rx >> sy->ResetCounter.StartBit) & sy->ResetCounter.Max;
        sy->TripCounter.Value = sy->TripCounter.StartBit < 64 ? (rx >> sy->TripCounter.StartBit) & sy->TripCounter.Max : 0;
        composeSync(sy);
        *cand = sy->Value;
        return true;
    }
    case SecOC_FVSyncSlave: {
        if (logRx) Log("\nSYNC SLAVE:");
        tSecOCFVPart *part = p->FVParts.Part;
        const tSecOCSync *sy = p->FVParts.Sync;
        if (sy == nullptr) return false;
        const uint64_t flag = (rx >> part[0].StartBit) & part[0].Max;
        // The sender may have seen a synchronisation message that is not yet known here, or the
        // other way round. The nearest distances are tried first, so the smallest shift that
        // explains the received bits wins.
        static const int Offsets[] = {0, -1, 1, -2, 2};
        int m = 0;
        bool found = false;
        for (int off : Offsets) {
            const int64_t e = int64_t(sy->ResetCounter.Value & part[0].Max) + off;
            // An expectation outside the range of the flag becomes 0. With Max 3 and an own reset
            // counter of 7 the low bits are 3; a received 0 fails for 0 (3) and -1 (2) and matches
            // +1, where 4 exceeds 3 and becomes 0.
            const uint64_t expected = e < 0 || uint64_t(e) > part[0].Max ? 0 : uint64_t(e);
            if (flag == expected) {
                m = off;
                found = true;
                break;
            }
        }
        if (!found) return false;
        int d;
        if (sy->TripCounter.Value == part[3].Value) {
            const int64_t mine = int64_t(part[2].Value) + m, theirs = int64_t(sy->ResetCounter.Value);
            d = mine == theirs ? 0 : mine < theirs ? 1 : -1;
        } else {
            d = 1;
        }
        const int sent = sentBitsOf(part[1], p->TruncFVLen);
        const uint64_t bits = part[1].StartBit < 64 ? (rx >> part[1].StartBit) & maskOf(sent) : 0;
        part[1].Value = rebuildCounter(part[1].Value, bits, sent, part[1].Max);
        if (d == -1) return false;
        if (logRx) Log("  SYNC SLAVE Update\n");
        part[3].Value = sy->TripCounter.Value;
        if (d == 1) {
            // m can be negative; the addition is then a subtraction modulo 2^64. Reset counter 7
            // with m = 1 gives 8, and 0 with m = -1 gives a huge number that the next line turns
            // into 0.
            const uint64_t rc = sy->ResetCounter.Value + uint64_t(int64_t(m));
            part[2].Value = rc > part[2].Max ? 0 : rc;
        } else {
            part[2].Value = sy->ResetCounter.Value;
        }
        part[0].Value = part[2].Value & part[0].Max;
        *cand = composeParts(p->FVParts);
        return true;
    }
    case SecOC_FVFunctions: {
        if (logRx) Log("\nHOOK FUNC:");
        tSecOCFVM *fvm = s->FVM;
        if (p->FVLenFVM == 0) return false;
        const uint64_t trunc = getBits(p->RxPDU, p->TxFVStart, p->TruncFVLen, RBS_MSB);
        // The length is passed in and back: the manager gets the length in force and may change
        // it, and fvBitsOf then uses the returned one for the MAC.
        uint32_t len = uint32_t(p->FVLenFVM);
        int rc = -1;
        if (p->AuthFVLen > 0) {
            if (logRx) Log(" GetRxFVFVAuth()");
            // The upper part from the authentic PDU is handed over separately; joining it with the
            // truncated value is left to the freshness manager.
            const uint64_t upper = getBits(p->AuthPDU, p->AuthFVStart, p->AuthFVLen, p->AuthFVOrder);
            if (fvm->GetRxFVFVAuth != nullptr)
                rc = reinterpret_cast<tSecOCGetRxFVFVAuth>(fvm->GetRxFVFVAuth)(
                    s->FVMData, uint16_t(p->FVId), &trunc, uint32_t(p->TruncFVLen), &upper, uint16_t(p->AuthFVLen),
                    uint16_t(attempt), &p->FV, &len);
        } else {
            if (logRx) Log(" GetRxFV()");
            if (fvm->GetRxFV != nullptr)
                rc = reinterpret_cast<tSecOCGetRxFV>(fvm->GetRxFV)(s->FVMData, uint16_t(p->FVId), &trunc,
                                                                  uint32_t(p->TruncFVLen), uint16_t(attempt), &p->FV, &len);
        }
        if (rc < 0) return false;
        p->FVLenFVM = int(len > 64 ? 64 : len);
        *cand = p->FV;
        return true;
    }
    default:
        if (logRx) Log("\nTIMESTAMP:");
        *cand = p->TruncFVLen < p->FVLen ? p->FV : rx;
        return true;
    }
}

// A MAC that failed every attempt. Whoever sends on the bus sends such frames, so they must not
// end the run: counted for the instance (<instance>.SecOCFailures); with Log.Verification = Warn
// warned once per PDU through the instance's peer faults, then only counted there and listed at
// the run's end, never against the log's warning limit; with Log a line each.
void macFailed(const tSecOC *s, tSecOCPDU *p)
{
    tRBS *r = p->RBS;
    // Counted whatever the log settings are; a record without an instance has no such counter.
    if (r != nullptr) ++r->nSecOCFailures;
    if (s->Flags & SecOC_WarnVerification) {
        char pdu[LOG_PEER_NAME_LEN + 1];
        // snprintf cuts a long name to the size of the buffer, so the text stays terminated.
        snprintf(pdu, sizeof pdu, "SecOC-PDU '%s'", p->Name);
        LogPeerFaultF(r != nullptr ? &r->PeerFaults : &UnboundFaults, EC_General, pdu, "MAC verification failed",
                      "SecOC: PDU '%s' - Verification failed (Time = %.3fs)\n", p->Name, SimCore.Time);
    } else if (s->Flags & SecOC_LogVerification) {
        Log("SecOC: PDU '%s' - Verification failed (Time = %.3fs)\n", p->Name, SimCore.Time);
    }
}

} // namespace

int SecOC_VerifyPDU(tSecOC *s, tSecOCPDU *p, const uint8_t *data)
{
    // Returns 0 for an accepted PDU, 1 while one of its two halves is still to come, and a
    // negative value for a refused one, unless the PostVerification hook supplies its own result.
    if (s == nullptr || p == nullptr || data == nullptr) return -1;
    const bool logRx = SecOC_LogRxOn() != 0;
    if (logRx)
        Log("\nRBS %d: Verify SecOC-PDU '%s' - FVId %u - DataId %u - KeyId %d", s->RBSIndex, p->Name,
            unsigned(p->FVId), unsigned(p->DataId), p->KeyId);
    if (s->PreVerification != nullptr) s->PreVerification(p);
    int res = -1;
    tOutcome outcome = NotPerformed;
    // Secured and authentic data may arrive in separate frames and in either order. Until both are
    // new nothing is verified, and the flag of the half already there is kept.
    if (!(p->RxNew && p->RxAuthNew)) {
        res = 1;
    } else {
        // A lambda so that each early return below still reaches the clearing of both flags: a
        // pair is used up by one verification, whatever its outcome.
        [&] {
            if (p->MsgLinkLen > 0) {
                const uint64_t got = getBits(p->RxPDU, p->MsgLinkDst, p->MsgLinkLen, RBS_MSB);
                const uint64_t want = getBits(p->AuthPDU, p->MsgLinkSrc, p->MsgLinkLen, p->MsgLinkOrder);
                if (logRx) Log(" - MsgLink[%d] 0x%llX/0x%llX", p->MsgLinkLen, static_cast<unsigned long long>(got),
                               static_cast<unsigned long long>(want));
                // The two PDUs do not belong together. The result stays -1, but the failure is not
                // counted as a wrong MAC.
                if (got != want) return;
            }
            // Truncated bits come from the secured PDU, the upper part, if configured, from the
            // authentic one: 8 truncated bits 0x34 and an upper part of 5 give 0x534, the value
            // the sender authenticated.
            uint64_t rx = getBits(p->RxPDU, p->TxFVStart, p->TruncFVLen, RBS_MSB);
            if (p->AuthFVLen > 0 && p->TruncFVLen < 64)
                rx |= getBits(p->AuthPDU, p->AuthFVStart, p->AuthFVLen, p->AuthFVOrder) << p->TruncFVLen;
            if (logRx) Log(" - RxFV[%d]: 0x%llx", p->TruncFVLen, static_cast<unsigned long long>(rx));
            const bool master = p->FVKind == SecOC_FVSyncMaster;
            uint8_t rxMac[SecOC_MaxMACLen] = {};
            if (p->MACLen > 0) bitsget(rxMac, p->RxPDU, p->MACStart, p->MACLen, RBS_MSB);
            uint64_t cand = 0;
            const bool whole = p->FVKind == SecOC_FVCounter && p->AuthFVLen > 0; // no other candidate
            // Configured counts of 0 and 1 both mean a single attempt.
            const int attempts = p->Attempts > 1 && !whole ? p->Attempts : 1;
            for (int attempt = 0; attempt < attempts; ++attempt) {
                if (!candidateOf(s, p, rx, attempt, &cand)) return;
                if (s->Flags & SecOC_RxSuppress) {
                    res = 0;
                    return;
                }
                const uint32_t n = composeInput(p, master ? nullptr : p->AuthPDU, cand, fvBitsOf(p), logRx);
                if (n == 0) return;
                if (logRx) Log(" > RxAuth[%d] 0x%llx", p->MACLen, static_cast<unsigned long long>(getBits(rxMac, 0, p->MACLen < 64 ? p->MACLen : 64, RBS_LSB)));
                if (p->Key == nullptr || p->CSM == nullptr || p->CSM->Verify == nullptr) {
                    outcome = Failed;
                    return;
                }
                if (p->CSM->Verify(p->Key, p->KeyLen, p->Msg, n, rxMac, uint32_t(p->MACLen), p->CSMData) >= 0) {
                    p->FV = cand;
                    // The counter advances only after the MAC has matched. A frame with a wrong
                    // MAC therefore cannot raise it and cause genuine PDUs to be refused as old.
                    if (p->FVKind == SecOC_FVCounter) p->FVParts.Part[1].Value = cand;
                    res = 0;
                    outcome = Successful;
                    return;
                }
            }
            // Reached only when the MAC was computed for each permitted attempt and none matched;
            // the early returns above bypass it.
            outcome = Failed;
            macFailed(s, p);
        }();
        p->RxNew = p->RxAuthNew = 0;
    }
    // When a hook is installed its return value replaces the result, including the 1 for an
    // incomplete pair, so it must return a value in each of these cases.
    if (s->PostVerification != nullptr) res = s->PostVerification(p);
    if (logRx) Log("\n=> res = %d / Verification %s\n", res, OutcomeWords[outcome]);
    return res;
}

// ---- the rest bus's calls ----

int rbs_verifySecured(tRBS *r, tRBS_PDU *pdu, const unsigned char *data, int startBit, int len)
{
    // Called for either half of a secured pair: for the secured PDU itself, or for its authentic
    // PDU when that has frames of its own. Each call stores its half and marks it new, and the
    // call that completes the pair gets the real verdict. PDUs that are neither return 0.
    tSecOC *s = r->SecOC;
    if (s == nullptr) return 0;
    tSecOCPDU *p = pdu->SecOCPDU;
    if (pdu->Kind == RBS_PDUSecured && p != nullptr) {
        memcpy(p->RxPDU, pdu->Data, size_t(pdu->Length));
        p->RxNew = 1;
        tRBS_PDU *auth = pdu->Peer;
        // An authentic PDU that is in no frame of its own travels inside the secured PDU, so its
        // bits are taken from the received data here. If it does have frames, its half is
        // delivered by the branch for the peer below.
        if (auth != nullptr && auth->nFrames == 0) {
            int lo, hi;
            // The extent is tested against the received length before any bit is read. If the data
            // are too short, the authentic half is not marked new and SecOC_VerifyPDU reports an
            // incomplete pair.
            if (auth->BitLength > 0 && rbs_bitsExtent(startBit, auth->BitLength, pdu->ByteOrder, &lo, &hi) == 0 &&
                lo >= 0 && hi < len) {
                bitsget(p->AuthPDU, data, startBit, auth->BitLength, pdu->ByteOrder);
                p->RxAuthNew = 1;
            }
        } else if (auth == nullptr) {
            // The whole PDU is copied, FV and MAC included; composeInput later takes only AuthLen
            // bits from the secure area.
            memcpy(p->AuthPDU, pdu->Data, size_t(pdu->Length));
            p->RxAuthNew = 1;
        }
    } else if (pdu->Peer != nullptr && pdu->Peer->Kind == RBS_PDUSecured && pdu->Peer->SecOCPDU != nullptr) {
        p = pdu->Peer->SecOCPDU;
        memcpy(p->AuthPDU, pdu->Data, size_t(pdu->Length));
        p->RxAuthNew = 1;
    } else {
        return 0;
    }
    // In this state no verification takes place, and the halves marked above stay marked for a
    // later call.
    if (p->PDU->State == r->SigState[RBS_SigNoUpdate]) return 0;
    // A gateway copy takes the verdict on the PDU it copies, verified just before: verifying
    // it again would refuse the same freshness value as a replay.
    if (p->RxOf != nullptr) return p->RxOf->RxResult;
    // Kept in the record because gateway copies read it, so the original has to be verified before
    // its copies.
    p->RxResult = SecOC_VerifyPDU(s, p, data);
    return p->RxResult;
}

int rbs_authenticateSecured(tRBS *r, tRBS_PDU *pdu, unsigned char *buf)
{
    tSecOCPDU *p = pdu->SecOCPDU;
    // A gateway copy of a PDU that failed its verification is not forwarded: securing it anew
    // would make a forged or replayed PDU authentic.
    if (p->RxOf != nullptr && pdu->State == r->SigState[RBS_SigInvalid]) {
        // Marked as failed, but neither counted in TxFailures nor warned about, since refusing to
        // forward is intended here.
        p->TxFailed = 1;
        return -1;
    }
    const int rc = SecOC_UpdatePDU(r->SecOC, p, buf);
    // Set anew at each transmission, so a PDU that can be secured again clears the mark by itself.
    p->TxFailed = rc != 0;
    if (rc == 0) return 0;
    // The frame that carries it stays unsent: a PDU without a valid MAC would only be refused.
    ++p->TxFailures;
    // One warning per PDU and run; further failures only raise TxFailures until rbs_secocRunStart
    // clears the mark.
    if (!p->TxFailWarned) {
        p->TxFailWarned = 1;
        LogWarnF(EC_General, "RBS %d: SecOC-PDU '%s' could not be secured; its frame is not sent", r->Index, nameOf(pdu));
    }
    return rc;
}
