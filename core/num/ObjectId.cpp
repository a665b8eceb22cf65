// Global object ids and mount frames: range tests, number and index arithmetic, the frame-name
// tables of vehicles, trailers, traffic and static objects, and the quantity-name prefixes.
// Pure functions over constant tables; nothing here allocates, locks or logs.
#include "core/num/ObjectId.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The used attribute keeps the string in the object file even when nothing refers to it.
__attribute__((used)) const char LibIdent[] = "(@@)VK-Defs win64 1.0 2024-11-25";

// Shared by the name functions and the prefix writers, so a failed lookup reads the same in both.
constexpr const char *Invalid = "invalid";
constexpr const char *InvalidType = "Invalid_tObjIdType";

// Upper ends (exclusive) of the ranges.
constexpr int RoadEnd = ObjId_VehicleBase;
// Each range ends where the next one begins, so the ranges have no gaps and a chain of ascending
// upper-end tests is enough to classify an id.
constexpr int VehicleEnd = ObjId_TrailerBase;
// The trailer range spans 700 blocks of 1000 ids, more than the 300 numbers that Tr_No2ObjId
// builds; the conversions from ids accept the whole range.
constexpr int TrailerEnd = ObjId_StaticBase;
constexpr int StaticEnd = ObjId_TrafficFrameBase;
constexpr int TrafficFrameEnd = ObjId_TrafficBase;

// Vehicle and trailer name parts of index 100 + slot, 200 + slot and 300 + slot; NULL where an
// index is not valid for the kind.
constexpr const char *VhclWheel[] = {"Fr2FL",  "Fr2FR",  "Fr2RL",  "Fr2RR",  "Fr2RL2", "Fr2RR2",
                                     "Fr2FL2", "Fr2FR2", "Fr2RL3", "Fr2RR3", "Fr2RL4", "Fr2RR4"};
// The position in the table is part of the id, so reordering or inserting names changes ids; new
// names belong at the end. Slots 4 and 5 differ from the vehicle table: index 104 is "Fr2ML" here
// and "Fr2RL2" there.
constexpr const char *TrWheel[] = {"Fr2FL", "Fr2FR", "Fr2RL", "Fr2RR", "Fr2ML", "Fr2MR"};
constexpr const char *BodyFrame[] = {"Fr1A", "Fr1B"};
constexpr const char *MountedFrame[] = {"FrCab", "FrPlf", "FrEng"};

// Takes the length from the array type, so the index limits below follow a table when it grows.
template <class T, int N>
constexpr int count(T (&)[N])
{
    return N;
}

// Name part of a vehicle (trailer) index; NULL when the index is not valid for the kind.
const char *vhclName(int i)
{
    if (i >= 100 && i < 100 + count(VhclWheel)) return VhclWheel[i - 100];
    if (i >= 200 && i < 200 + count(BodyFrame)) return BodyFrame[i - 200];
    if (i >= 300 && i < 300 + count(MountedFrame)) return MountedFrame[i - 300];
    // Valid indices without a name of their own: the empty string keeps them apart from NULL,
    // which means not valid.
    if (i == MountFrame_Other || i == MountFrame_Other2) return "";
    return nullptr;
}

const char *trName(int i)
{
    if (i >= 100 && i < 100 + count(TrWheel)) return TrWheel[i - 100];
    if (i >= 200 && i < 200 + count(BodyFrame)) return BodyFrame[i - 200];
    // Unlike for vehicles, index 901 is not valid here and falls through to NULL.
    if (i == MountFrame_Other) return "";
    return nullptr;
}

// Name parts of traffic ("Fr1") and static ("Fr0") indices 0 and 1.
const char *frameObjName(int i, const char *first)
{
    if (i == 0) return first;
    if (i == 1) return "";
    return nullptr;
}

// Index of a non-empty name part in a kind's table; MountFrame_Other when not listed.
int lookupPart(const char *part, const char *(*name)(int))
{
    // An empty part has to leave here, as the scan below does not reach the indices whose name is
    // empty.
    if (part == nullptr || part[0] == '\0') return MountFrame_Other;
    // Twelve is the length of the longest table, VhclWheel; a longer one needs a wider scan here.
    // The shorter tables answer NULL for the rest of their block, hence the test before strcmp.
    for (int base : {100, 200, 300})
        for (int i = base; i < base + 12; i++) {
            const char *n = name(i);
            if (n != nullptr && strcmp(n, part) == 0) return i;
        }
    return MountFrame_Other;
}

// The name part behind "<word>_" at the start of name; NULL when name does not start so.
const char *partAfter(const char *name, const char *word)
{
    if (name == nullptr) return nullptr;
    size_t n = strlen(word);
    // name[n] is read after the first n characters have matched, so a name shorter than the word
    // is not read past its end. "Vehicle2_Fr1A" is refused for "Vehicle", since a digit stands
    // where the underscore must be.
    if (strncmp(name, word, n) != 0 || name[n] != '_') return nullptr;
    return name + n + 1;
}

// Half-open test: end itself is outside, matching the exclusive range ends above.
bool inRange(int v, int lo, int end)
{
    return v >= lo && v < end;
}

// The id for a 64-bit sum, or -1 when it does not fit the non-negative ids.
int fitId(long long id)
{
    // Callers add in 64 bits, so an overflow shows up here instead of wrapping: 16000000 +
    // 2147483647 is above the int limit and gives -1.
    return id >= 0 && id <= 0x7fffffffLL ? (int)id : -1;
}

// snprintf into a caller buffer; the length actually written.
int put(char *buf, int size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int put(char *buf, int size, const char *fmt, ...)
{
    if (buf == nullptr || size <= 0) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, (size_t)size, fmt, ap);
    va_end(ap);
    // On a formatting error the buffer is emptied, so the caller still gets a terminated string.
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the full text would need. "Vehicle_Fr1A" has 12 characters;
    // with size 8 it is cut to 7 plus the terminator, and 7 is returned.
    return n < size ? n : size - 1;
}

// Keeps NULL out of the public name functions, whose results go straight into %s.
const char *orInvalid(const char *s)
{
    return s != nullptr ? s : Invalid;
}

} // namespace

// ---- kinds and ranges ----

int Get_ObjId_Offset(int kind)
{
    switch (kind) {
    case ObjIdType_RoadObj:
        return 0;
    case ObjIdType_Vehicle:
        return ObjId_VehicleBase;
    case ObjIdType_Trailer:
        return ObjId_TrailerBase;
    case ObjIdType_Traffic:
        // The base of the traffic objects, not the lower one of their mount frames.
        return ObjId_TrafficBase;
    case ObjIdType_Static:
        return ObjId_StaticBase;
    default:
        return -1;
    }
}

// The order of the tests matters: each one relies on the previous ones having excluded all lower
// ranges.
tObjIdType Gen_ObjId2Type(int id)
{
    if (id < 0) return ObjIdType_Invalid;
    if (id < RoadEnd) return ObjIdType_RoadObj;
    if (id < VehicleEnd) return ObjIdType_Vehicle;
    if (id < TrailerEnd) return ObjIdType_Trailer;
    if (id < StaticEnd) return ObjIdType_Static;
    // Covers both traffic ranges, the mount frames from 15900000 and the objects from 16000000.
    return ObjIdType_Traffic;
}

int Gen_ObjId2No(int id)
{
    if (id < 0) return -1;
    if (id < RoadEnd) return id;
    // The division drops the frame index: 15002100 gives 2100 / 1000 = 2.
    if (id < VehicleEnd) return (id - ObjId_VehicleBase) / 1000;
    if (id < TrailerEnd) return (id - ObjId_TrailerBase) / 1000;
    if (id < StaticEnd) return (id - ObjId_StaticBase) / 100;
    // A traffic frame and its object give the same number: 15900401 gives 401 / 100 = 4, and so
    // does 16000004 below.
    if (id < TrafficFrameEnd) return (id - ObjId_TrafficFrameBase) / 100;
    return id - ObjId_TrafficBase;
}

int Gen_ObjId2iMountFrame(int id)
{
    // Also catches negative ids, so the remainder below is taken of positive values.
    if (id < RoadEnd) return -1;
    if (id < VehicleEnd) return Vhcl_ObjId2iMountFrame(id);
    if (id < TrailerEnd) return Tr_ObjId2iMountFrame(id);
    // The static and traffic bases are multiples of 100, so the remainder is the index without
    // subtracting the base first.
    int i = id % 100;
    return i == 0 || i == 1 ? i : -1;
}

int Vhcl_ObjId2iMountFrame(int id)
{
    if (!inRange(id, ObjId_VehicleBase, VehicleEnd)) return -1;
    // The vehicle base is a multiple of 1000: 15002100 leaves 100, the front left wheel frame. An
    // index without a table entry, such as 150, gives -1 below.
    int i = id % 1000;
    return vhclName(i) != nullptr ? i : -1;
}

int Tr_ObjId2iMountFrame(int id)
{
    if (!inRange(id, ObjId_TrailerBase, TrailerEnd)) return -1;
    int i = id % 1000;
    return trName(i) != nullptr ? i : -1;
}

int Static_ObjId2iMountFrame(int id)
{
    if (!inRange(id, ObjId_StaticBase, StaticEnd)) return -1;
    int i = id % 100;
    return i == 0 || i == 1 ? i : -1;
}

int Traffic_ObjId2iMountFrame(int id)
{
    if (id < ObjId_TrafficFrameBase) return -1;
    int i = id % 100;
    return i == 0 || i == 1 ? i : -1;
}

int Vhcl_No2ObjId(int no)
{
    // One hundred blocks of 1000 fill the vehicle range exactly: number 99 with index 999 is
    // 15099999, the last id before the trailers.
    return no >= 0 && no < ObjId_nVehicle ? ObjId_VehicleBase + no * 1000 : -1;
}

int Tr_No2ObjId(int no)
{
    return no >= 0 && no < ObjId_nTrailer ? ObjId_TrailerBase + no * 1000 : -1;
}

int Traffic_No2ObjId(int no)
{
    // The largest number that still fits is 2147483647 - 16000000 = 2131483647.
    return no >= 0 ? fitId((long long)ObjId_TrafficBase + no) : -1;
}

int Static_No2ObjId(int)
{
    return -1;
}

int Gen_No2ObjId(int vhclClass, int no)
{
    if (vhclClass >= 1 && vhclClass <= 3) return Vhcl_No2ObjId(no);
    if (vhclClass == 4) return Tr_No2ObjId(no);
    return -1;
}

int Get_MountFrameIdFromObjIdType(tObjIdType kind, int no, int iFrame)
{
    int obj;
    switch (kind) {
    case ObjIdType_Vehicle:
        obj = Vhcl_No2ObjId(no);
        break;
    case ObjIdType_Trailer:
        obj = Tr_No2ObjId(no);
        break;
    case ObjIdType_Static:
        // Testing the number first keeps no * 100 at 99900 or less, so that product cannot
        // overflow.
        if (no < 0 || no >= ObjId_nFrameObj) return -1;
        // The index is not tested for static objects and may be any int, hence the 64-bit sum.
        return fitId((long long)ObjId_StaticBase + no * 100 + (long long)iFrame);
    case ObjIdType_Traffic:
        if (no < 0 || no >= ObjId_nFrameObj || !Traffic_IsValidiMountFrame(iFrame)) return -1;
        // Number and index are both bounded here, so plain int arithmetic is enough: number 4,
        // index 1 gives 15900401.
        return ObjId_TrafficFrameBase + no * 100 + iFrame;
    default:
        return -1;
    }
    // The failure value must be caught before adding: -1 plus index 100 would give 99, a
    // valid-looking road id.
    return obj < 0 ? -1 : fitId((long long)obj + iFrame);
}

int Get_MountFrameIdFromVehicleClass(int vhclClass, int no, int iFrame)
{
    int obj = Gen_No2ObjId(vhclClass, no);
    return obj < 0 ? -1 : fitId((long long)obj + iFrame);
}

int Get_MountFrameIdFromObjId(int objId, int iFrame)
{
    // The remainder test admits object ids only; for an id that already carries an index, such as
    // 15002100, a second index would be added on top.
    if (inRange(objId, ObjId_VehicleBase, TrailerEnd) && objId % 1000 == 0)
        return fitId((long long)objId + iFrame);
    // Traffic objects numbered 1000 and up have no room in the frame range and give -1. An
    // accepted id moves to that range: 16000004 with index 1 becomes 15900401.
    if (inRange(objId, ObjId_TrafficBase, ObjId_TrafficBase + ObjId_nFrameObj) &&
        Traffic_IsValidiMountFrame(iFrame))
        return ObjId_TrafficFrameBase + (objId - ObjId_TrafficBase) * 100 + iFrame;
    return -1;
}

int Vhcl_IsValidiMountFrame(int iFrame)
{
    // The name table is also the list of valid indices, so 900 counts as valid through its empty
    // name.
    return vhclName(iFrame) != nullptr;
}

int Tr_IsValidiMountFrame(int iFrame)
{
    return trName(iFrame) != nullptr;
}

int Traffic_IsValidiMountFrame(int iFrame)
{
    return iFrame == 0 || iFrame == 1;
}

int Static_IsValidiMountFrame(int iFrame)
{
    return iFrame == 0 || iFrame == 1;
}

// ---- frame names ----

int Vhcl_Str2iMountFrame(const char *name)
{
    const char *part = partAfter(name, "Vehicle");
    // Index 901 cannot come out of a name: "Vehicle_" and an unknown part both give 900.
    return part != nullptr ? lookupPart(part, vhclName) : MountFrame_Other;
}

int Tr_Str2iMountFrame(const char *name)
{
    const char *part = partAfter(name, "Trailer");
    return part != nullptr ? lookupPart(part, trName) : MountFrame_Other;
}

int Traffic_Str2iMountFrame(const char *name)
{
    return name != nullptr && strcmp(name, "Traffic_Fr1") == 0 ? MountFrame_Traffic_Fr1
                                                               : MountFrame_Traffic_Other;
}

int Static_Str2iMountFrame(const char *name)
{
    return name != nullptr && strcmp(name, "Static_Fr0") == 0 ? MountFrame_Static_Fr0
                                                              : MountFrame_Static_Other;
}

int cameraRSI_MountFrame2VhclEnum(const char *namePart)
{
    // Expects the bare part: "Fr2RL2" gives 104, while "Vehicle_Fr2RL2" is not in the table and
    // gives 900.
    return lookupPart(namePart, vhclName);
}

// The number counts from 0 here and is checked by the id builder; the index comes from a lookup
// and so is valid for the kind. Vehicle 1 with "Vehicle_Fr2FL" gives 15001100.
int Gen_iMountFrame_Str2ObjId(tObjIdType kind, int no, const char *name)
{
    switch (kind) {
    case ObjIdType_Vehicle:
        return Get_MountFrameIdFromObjIdType(kind, no, Vhcl_Str2iMountFrame(name));
    case ObjIdType_Trailer:
        return Get_MountFrameIdFromObjIdType(kind, no, Tr_Str2iMountFrame(name));
    case ObjIdType_Traffic:
        return Get_MountFrameIdFromObjIdType(kind, no, Traffic_Str2iMountFrame(name));
    case ObjIdType_Static:
        return Get_MountFrameIdFromObjIdType(kind, no, Static_Str2iMountFrame(name));
    default:
        return -1;
    }
}

// Splits the name into kind word, number and part, then composes the id from the three.
// "Vehicle2_Fr2FL" has number 2 and part index 100, giving 15000000 + (2 - 1) * 1000 + 100 =
// 15001100.
int Gen_MountFrameId_Str2ObjId(const char *name)
{
    struct Kind {
        const char *word;
        tObjIdType type;
        int fallback; // id for a malformed number part
    };
    static const Kind Kinds[] = {
        {"Vehicle", ObjIdType_Vehicle, ObjId_VehicleBase + MountFrame_Other},
        {"Trailer", ObjIdType_Trailer, ObjId_TrailerBase + MountFrame_Other},
        {"Traffic", ObjIdType_Traffic, ObjId_TrafficFrameBase + MountFrame_Traffic_Other},
        {"Static", ObjIdType_Static, ObjId_StaticBase + MountFrame_Static_Other}};
    const int noName = ObjId_VehicleBase + MountFrame_Other;
    if (name == nullptr) return noName;

    const Kind *k = nullptr;
    // No kind word is the beginning of another, so the order of the table does not affect the
    // match.
    for (const Kind &c : Kinds)
        if (strncmp(name, c.word, strlen(c.word)) == 0) {
            k = &c;
            break;
        }
    if (k == nullptr) return noName;

    const char *num = name + strlen(k->word);
    const char *us = strchr(num, '_');
    // The length limit also protects the copy below: three characters and a terminator fill
    // digits. "Vehicle1000_Fr1A" therefore gives the fallback id 15000900, not -1.
    if (us == nullptr || us - num > 3) return k->fallback;

    // The kind's index of "<word>_<part>", looked up without building that text.
    const char *part = us + 1;
    int iFrame;
    switch (k->type) {
    case ObjIdType_Vehicle:
        iFrame = lookupPart(part, vhclName);
        break;
    case ObjIdType_Trailer:
        iFrame = lookupPart(part, trName);
        break;
    case ObjIdType_Traffic:
        // Any part other than the listed frame counts as index 1, including an empty one.
        iFrame = strcmp(part, "Fr1") == 0 ? 0 : 1;
        break;
    default:
        iFrame = strcmp(part, "Fr0") == 0 ? 0 : 1;
        break;
    }

    char digits[4] = {0};
    memcpy(digits, num, (size_t)(us - num));
    // Remembered apart from the value, because a missing number and a part that reads as 0 both
    // give n = 0 but differ for vehicles and trailers.
    bool empty = digits[0] == '\0';
    // A part without leading digits reads as 0; digits with a tail ("2x") are no number: the
    // name is no frame of that number.
    char *end = nullptr;
    int n = (int)strtol(digits, &end, 10);
    if (end != digits && *end != '\0') return -1;

    switch (k->type) {
    case ObjIdType_Vehicle:
        // No number means the first vehicle, so "Vehicle_Fr1A" and "Vehicle1_Fr1A" both give
        // 15000200.
        if (empty) return ObjId_VehicleBase + iFrame;
        // Names count vehicles from 1 and ids from 0, hence n - 1; an explicit 0 or a negative
        // number is refused.
        return n >= 1 && n <= ObjId_nVehicle ? ObjId_VehicleBase + (n - 1) * 1000 + iFrame : -1;
    case ObjIdType_Trailer:
        if (empty) return ObjId_TrailerBase + iFrame;
        return n >= 1 && n <= ObjId_nTrailer ? ObjId_TrailerBase + (n - 1) * 1000 + iFrame : -1;
    case ObjIdType_Traffic:
        // Traffic and static names count from 0, so the number is used as it is and a missing one
        // means 0: "Traffic4_Radar" gives 15900000 + 400 + 1 = 15900401.
        return n >= 0 && n < ObjId_nFrameObj ? ObjId_TrafficFrameBase + n * 100 + iFrame : -1;
    default:
        return n >= 0 && n < ObjId_nFrameObj ? ObjId_StaticBase + n * 100 + iFrame : -1;
    }
}

const char *Vhcl_iMountFrame2Str(int iFrame)
{
    // Indices 900 and 901 give an empty string; "invalid" is left for indices outside the tables.
    return orInvalid(vhclName(iFrame));
}

const char *Tr_iMountFrame2Str(int iFrame)
{
    return orInvalid(trName(iFrame));
}

const char *Traffic_iMountFrame2Str(int iFrame)
{
    return orInvalid(frameObjName(iFrame, "Fr1"));
}

const char *Static_iMountFrame2Str(int iFrame)
{
    return orInvalid(frameObjName(iFrame, "Fr0"));
}

int Gen_No2Str(char *buf, int size, tObjIdType kind, int no, int iFrame)
{
    // Vehicles and trailers count from 1 in names; number 0 has no number at all.
    const long long no1 = (long long)no + 1;
    switch (kind) {
    case ObjIdType_Vehicle:
        // Negative numbers are written like number 0, without digits.
        if (no <= 0) return put(buf, size, "Vehicle_%s", Vhcl_iMountFrame2Str(iFrame));
        // Number 1 is written as 2, which Gen_MountFrameId_Str2ObjId turns back into number 1.
        return put(buf, size, "Vehicle%lld_%s", no1, Vhcl_iMountFrame2Str(iFrame));
    case ObjIdType_Trailer:
        if (no <= 0) return put(buf, size, "Trailer_%s", Tr_iMountFrame2Str(iFrame));
        return put(buf, size, "Trailer%lld_%s", no1, Tr_iMountFrame2Str(iFrame));
    case ObjIdType_Traffic:
        // Traffic numbers are written unshifted, 0 included, matching how the name parser reads
        // them.
        return put(buf, size, "Traffic%d_%s", no, Traffic_iMountFrame2Str(iFrame));
    case ObjIdType_Static:
        return put(buf, size, "Static%d_%s", no, Static_iMountFrame2Str(iFrame));
    default:
        return put(buf, size, "%s", InvalidType);
    }
}

int Gen_Id2Str(char *buf, int size, int id)
{
    if (id < 0) return put(buf, size, "%s", Invalid);
    if (id < RoadEnd) return put(buf, size, "%s", InvalidType);
    // The object number and the remainder rebuild the name: 15001200 is number 1 with index 200,
    // written "Vehicle2_Fr1A".
    if (id < VehicleEnd)
        return Gen_No2Str(buf, size, ObjIdType_Vehicle, Gen_ObjId2No(id), id % 1000);
    if (id < TrailerEnd)
        return Gen_No2Str(buf, size, ObjIdType_Trailer, Gen_ObjId2No(id), id % 1000);
    if (id < StaticEnd) return Gen_No2Str(buf, size, ObjIdType_Static, Gen_ObjId2No(id), id % 100);
    return Gen_No2Str(buf, size, ObjIdType_Traffic, Gen_ObjId2No(id), id % 100);
}

// ---- quantity-name prefixes ----

int Gen_No2Prefix(char *buf, int size, tObjIdType kind, int no, int style)
{
    // Rows: style; columns: vehicle, trailer, traffic, static.
    static const char *const Words[4][4] = {{"car", "tr", "trf", "st"},
                                            {"Car", "Tr", "Trf", "St"},
                                            {"car", "trailer", "traffic", "static"},
                                            {"Car", "Trailer", "Traffic", "Static"}};
    // Keeps both table indices within 0..3; road objects and invalid kinds have no prefix.
    if (kind < ObjIdType_Vehicle || kind > ObjIdType_Static || style < 0 || style > 3)
        return put(buf, size, "%s", Invalid);
    // The columns follow the enum values from vehicle = 1, so traffic comes before static although
    // its ids are higher.
    const char *word = Words[style][kind - 1];
    // Traffic keeps its number even when it is 0, so this must come before the test that drops the
    // number.
    if (kind == ObjIdType_Traffic) return put(buf, size, "%s%d", word, no);
    if (no <= 0) return put(buf, size, "%s", word);
    // Widened before adding 1, so the largest int does not overflow. Number 1 gives "Tr2".
    return put(buf, size, "%s%lld", word, (long long)no + 1);
}

int Gen_ObjId2Prefix(char *buf, int size, int id, int style)
{
    // Covers negative ids as well as road ids.
    if (id < RoadEnd) return put(buf, size, "%s", Invalid);
    // For example, 15102100 is trailer number 2, which the short capitalised style writes as
    // "Tr3".
    return Gen_No2Prefix(buf, size, Gen_ObjId2Type(id), Gen_ObjId2No(id), style);
}

// ---- library ----

const char *ObjectId_GetLibIdent()
{
    // Points to a constant of this module; the caller must not free or change it.
    return LibIdent;
}
