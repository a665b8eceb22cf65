// Tests of the global object ids: kinds and numbers at the range borders, the id builders, the
// frame-name parser and writers on the documented cases, and both directions of the mapping
// between ids and frame names over every id of the vehicle, trailer, static and traffic ranges.
#include "core/num/ObjectId.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// Expected ids are built from plain numbers here, so the tests do not lean on the library's own
// constants. A vehicle owns a block of 1000 ids and n counts from 0: V(1, 200) is 15001200.
int V(int n, int i)
{
    return 15000000 + 1000 * n + i;
}
// Trailers use blocks of 1000 as well. The range up to 15799999 holds 700 blocks, more than the
// builders hand out.
int T(int n, int i)
{
    return 15100000 + 1000 * n + i;
}
// Static objects have blocks of 100, so their range holds the numbers 0 to 999.
int S(int n, int i)
{
    return 15800000 + 100 * n + i;
}
// Frame ids of traffic objects, in blocks of 100. They are separate from the object ids made by
// O(), although both decode to the traffic kind.
int F(int n, int i)
{
    return 15900000 + 100 * n + i;
}
// Object ids of traffic: one id for each object, with no room for a frame index.
int O(int n)
{
    return 16000000 + n;
}

// Besides returning the text, this checks for every name written that the reported length equals
// the length of the string.
std::string idName(int id)
{
    char buf[ObjId_NameSize];
    int len = Gen_Id2Str(buf, sizeof buf, id);
    EXPECT_EQ(len, (int)strlen(buf));
    return buf;
}

std::string prefix(tObjIdType kind, int no, int style)
{
    char buf[ObjId_NameSize];
    Gen_No2Prefix(buf, sizeof buf, kind, no, style);
    return buf;
}

// Lets the cases give a kind by its number, including 0 and 5, which the frame id builder answers
// with -1.
tObjIdType kind(int k)
{
    return (tObjIdType)k;
}

} // namespace

TEST(ObjectId, KindAndNumberAtRangeBorders)
{
    // Below 15000000 the kind is 0 and the number is the id itself; a negative id gives -1 for
    // both. Above that, the number is the distance from the range start divided by the block size:
    // 15899999 is 99999 past the static start, and 99999 / 100 gives 999.
    struct {
        int id, type, no;
    } cases[] = {
        {-1, -1, -1},
        {0, 0, 0},
        {1234, 0, 1234},
        {14999999, 0, 14999999},
        {15000000, 1, 0},
        {V(1, 200), 1, 1},
        {15099999, 1, 99},
        {15100000, 2, 0},
        {T(2, 104), 2, 2},
        {15799999, 2, 699},
        {15800000, 4, 0},
        {S(5, 0), 4, 5},
        {15899999, 4, 999},
        {15900000, 3, 0},
        {F(4, 0), 3, 4},
        {15999999, 3, 999},
        {16000000, 3, 0},
        {O(7), 3, 7},
        {INT_MAX, 3, INT_MAX - 16000000},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Gen_ObjId2Type(c.id), c.type) << c.id;
        EXPECT_EQ(Gen_ObjId2No(c.id), c.no) << c.id;
    }
    // Indexed by kind, so the order differs from that of the ranges: static, kind 4, comes last
    // though its ids lie below those of traffic. For traffic the offset is that of the object ids,
    // not of the frame ids at 15900000.
    const int offsets[] = {0, 15000000, 15100000, 16000000, 15800000};
    for (int k = 0; k < 5; k++) EXPECT_EQ(Get_ObjId_Offset(k), offsets[k]);
    EXPECT_EQ(Get_ObjId_Offset(-1), -1);
    EXPECT_EQ(Get_ObjId_Offset(5), -1);
}

// The index is what remains of an id within its block, and it counts only if that kind of object
// has such a frame; otherwise the result is -1.
TEST(ObjectId, MountFrameIndexOfIds)
{
    EXPECT_EQ(Gen_ObjId2iMountFrame(14999999), -1);
    EXPECT_EQ(Gen_ObjId2iMountFrame(-5), -1);
    EXPECT_EQ(Gen_ObjId2iMountFrame(V(3, 302)), 302);
    EXPECT_EQ(Gen_ObjId2iMountFrame(V(3, 150)), -1);
    EXPECT_EQ(Gen_ObjId2iMountFrame(T(3, 105)), 105);
    EXPECT_EQ(Gen_ObjId2iMountFrame(T(3, 106)), -1); // vehicle-only index
    EXPECT_EQ(Gen_ObjId2iMountFrame(T(3, 901)), -1);
    EXPECT_EQ(Gen_ObjId2iMountFrame(V(3, 901)), 901);
    EXPECT_EQ(Gen_ObjId2iMountFrame(S(9, 1)), 1);
    EXPECT_EQ(Gen_ObjId2iMountFrame(S(9, 2)), -1);
    EXPECT_EQ(Gen_ObjId2iMountFrame(O(1)), 1); // traffic object ids are read like frame ids
    EXPECT_EQ(Gen_ObjId2iMountFrame(O(5)), -1);

    EXPECT_EQ(Vhcl_ObjId2iMountFrame(V(0, 200)), 200);
    // Index 200 exists for trailers too, so the -1 comes from the kind of the id, not from its
    // index.
    EXPECT_EQ(Vhcl_ObjId2iMountFrame(T(0, 200)), -1);
    EXPECT_EQ(Tr_ObjId2iMountFrame(T(0, 104)), 104);
    EXPECT_EQ(Tr_ObjId2iMountFrame(V(0, 104)), -1);
    EXPECT_EQ(Static_ObjId2iMountFrame(S(0, 1)), 1);
    EXPECT_EQ(Static_ObjId2iMountFrame(F(0, 1)), -1);
    EXPECT_EQ(Traffic_ObjId2iMountFrame(F(0, 1)), 1);
    // 16000100 is a multiple of 100, so it reads as index 0 although it is object number 100.
    EXPECT_EQ(Traffic_ObjId2iMountFrame(O(100)), 0);
    EXPECT_EQ(Traffic_ObjId2iMountFrame(S(0, 1)), -1);

    EXPECT_EQ(Tr_IsValidiMountFrame(901), 0);
    EXPECT_EQ(Vhcl_IsValidiMountFrame(901), 1);
    // One past 111, the index of Fr2RR4.
    EXPECT_EQ(Vhcl_IsValidiMountFrame(112), 0);
    EXPECT_EQ(Traffic_IsValidiMountFrame(2), 0);
    EXPECT_EQ(Static_IsValidiMountFrame(-1), 0);
}

TEST(ObjectId, Builders)
{
    EXPECT_EQ(Vhcl_No2ObjId(0), V(0, 0));
    EXPECT_EQ(Vhcl_No2ObjId(99), V(99, 0));
    // Number 100 would give 15100000, which is already the first trailer id.
    EXPECT_EQ(Vhcl_No2ObjId(100), -1);
    EXPECT_EQ(Vhcl_No2ObjId(-1), -1);
    EXPECT_EQ(Tr_No2ObjId(299), T(299, 0));
    // Trailer 300 would still lie inside the trailer id range; the builder's own limit of 300
    // trailers refuses it.
    EXPECT_EQ(Tr_No2ObjId(300), -1);
    EXPECT_EQ(Traffic_No2ObjId(12), O(12));
    EXPECT_EQ(Traffic_No2ObjId(-1), -1);
    EXPECT_EQ(Traffic_No2ObjId(INT_MAX - 16000000), INT_MAX);
    EXPECT_EQ(Traffic_No2ObjId(INT_MAX - 15999999), -1); // would not fit the id
    // Static objects have no object id, only frame ids, so even number 0 gives -1.
    EXPECT_EQ(Static_No2ObjId(0), -1);

    // The first argument is a vehicle class, not an id kind: classes 1 to 3 share the vehicle
    // range and class 4 means a trailer.
    for (int cls : {1, 2, 3}) EXPECT_EQ(Gen_No2ObjId(cls, 5), V(5, 0));
    EXPECT_EQ(Gen_No2ObjId(4, 5), T(5, 0));
    EXPECT_EQ(Gen_No2ObjId(0, 5), -1);
    EXPECT_EQ(Gen_No2ObjId(5, 5), -1);
    EXPECT_EQ(Gen_No2ObjId(4, 300), -1);
    EXPECT_EQ(Get_MountFrameIdFromVehicleClass(3, 2, 302), V(2, 302));
    EXPECT_EQ(Get_MountFrameIdFromVehicleClass(4, 2, 104), T(2, 104));
    EXPECT_EQ(Get_MountFrameIdFromVehicleClass(7, 2, 104), -1);

    // For traffic this builds a frame id, 15900401 here, and not an object id.
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(3), 4, 1), F(4, 1));
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(3), 4, 2), -1);
    // Number 1000 would give 15900000 + 100 * 1000 = 16000000, the id of traffic object 0.
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(3), 1000, 0), -1);
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(1), 100, 200), -1);
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(2), 299, 104), T(299, 104));
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(4), 999, 1), S(999, 1));
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(4), 1000, 1), -1);
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(0), 0, 0), -1);
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(5), 0, 0), -1);
    EXPECT_EQ(Get_MountFrameIdFromObjIdType(kind(1), 0, INT_MAX), -1); // sum would overflow

    EXPECT_EQ(Get_MountFrameIdFromObjId(V(1, 0), 200), V(1, 200));
    EXPECT_EQ(Get_MountFrameIdFromObjId(V(1, 200), 0), -1); // not an object id
    // Only the id's range counts here, so a trailer number above 299 passes, unlike in the
    // builders that take a number.
    EXPECT_EQ(Get_MountFrameIdFromObjId(T(650, 0), 200), T(650, 200));
    // Traffic changes range on the way: the number 4 is taken from 16000004 and placed in the
    // frame range as 15900401.
    EXPECT_EQ(Get_MountFrameIdFromObjId(O(4), 1), F(4, 1));
    EXPECT_EQ(Get_MountFrameIdFromObjId(O(4), 2), -1);
    // Such an object id is valid, but its frame id would run into the object range.
    EXPECT_EQ(Get_MountFrameIdFromObjId(O(1000), 0), -1);
    EXPECT_EQ(Get_MountFrameIdFromObjId(S(1, 0), 0), -1);
    EXPECT_EQ(Get_MountFrameIdFromObjId(1000, 0), -1);
}

// Vehicle and trailer names count from 1 and a missing number means the first, so Vehicle2 has
// number 1 and Vehicle0 is refused. Traffic and static names carry the number itself, and none
// means 0. An unknown frame name still gives an id, with index 900 for vehicles and trailers and 1
// for traffic and static. Three digits are read as a number; the longer numbers in these cases
// fall back to number 0 and that index.
TEST(ObjectId, ParseFrameNames)
{
    struct {
        const char *name;
        int id;
    } cases[] = {
        {"Vehicle_Fr1A", V(0, 200)},
        {"Vehicle1_Fr1A", V(0, 200)},
        {"Vehicle2_Fr2FL", V(1, 100)},
        {"Vehicle100_FrEng", V(99, 302)},
        {"Vehicle0_Fr1A", -1},
        {"Vehicle101_Fr1A", -1},
        {"VehicleX_Fr1A", -1},
        {"Vehicle12345_Fr1A", V(0, 900)},
        {"Vehicle_MyCamera", V(0, 900)},
        {"Vehicle_", V(0, 900)},
        {"Vehicle", V(0, 900)},
        {"Trailer3_Fr2ML", T(2, 104)},
        {"Trailer_Fr2RL2", T(0, 900)},
        {"Trailer300_Fr1B", T(299, 201)},
        {"Trailer301_Fr1B", -1},
        {"Trailer1234_Fr1B", T(0, 900)},
        {"Traffic4_Fr1", F(4, 0)},
        {"Traffic4_Radar", F(4, 1)},
        {"Traffic_Fr1", F(0, 0)},
        {"Traffic999_Fr1", F(999, 0)},
        {"Traffic-1_Fr1", -1},
        {"Traffic1000_Fr1", F(0, 1)},
        {"Static5_Fr0", S(5, 0)},
        {"Static5_Fr1", S(5, 1)},
        {"Static", S(0, 1)},
        {"TrafficX_Fr1", F(0, 0)}, // no leading digits: number 0
        {"Vehicle2x_Fr1A", -1},    // digits with a tail: no number, not 2
        {"Traffic4a_Fr1", -1},
        {"Static1-_Fr0", -1},
        {"Pylon_Fr1", V(0, 900)},
        {"", V(0, 900)},
        {nullptr, V(0, 900)},
    };
    for (auto &c : cases)
        EXPECT_EQ(Gen_MountFrameId_Str2ObjId(c.name), c.id) << (c.name ? c.name : "(null)");

    EXPECT_EQ(Vhcl_Str2iMountFrame("Vehicle_Fr2RR4"), 111);
    // Each of these parsers expects its own kind's prefix; under another prefix even a frame name
    // it knows counts as unknown.
    EXPECT_EQ(Vhcl_Str2iMountFrame("Trailer_Fr1A"), 900);
    EXPECT_EQ(Tr_Str2iMountFrame("Trailer_Fr2MR"), 105);
    EXPECT_EQ(Tr_Str2iMountFrame("Trailer_FrCab"), 900);
    EXPECT_EQ(Traffic_Str2iMountFrame("Traffic_Fr1"), 0);
    // This parser knows no object numbers, so a numbered name is unknown to it, while
    // Gen_MountFrameId_Str2ObjId reads the same text as index 0 of object 4.
    EXPECT_EQ(Traffic_Str2iMountFrame("Traffic4_Fr1"), 1);
    EXPECT_EQ(Static_Str2iMountFrame("Static_Fr0"), 0);
    EXPECT_EQ(Static_Str2iMountFrame(nullptr), 1);
    // Takes the bare frame name without the object prefix, and only vehicle frames: Fr2ML belongs
    // to trailers and gives 900.
    EXPECT_EQ(cameraRSI_MountFrame2VhclEnum("Fr2FR2"), 107);
    EXPECT_EQ(cameraRSI_MountFrame2VhclEnum("Fr2ML"), 900);
    EXPECT_EQ(cameraRSI_MountFrame2VhclEnum(""), 900);

    // The number comes from the argument and counts from 0; the text supplies only the index.
    EXPECT_EQ(Gen_iMountFrame_Str2ObjId(kind(1), 3, "Vehicle_FrCab"), V(3, 300));
    EXPECT_EQ(Gen_iMountFrame_Str2ObjId(kind(2), 3, "Trailer_Fr2ML"), T(3, 104));
    EXPECT_EQ(Gen_iMountFrame_Str2ObjId(kind(3), 7, "Traffic_Fr1"), F(7, 0));
    EXPECT_EQ(Gen_iMountFrame_Str2ObjId(kind(4), 7, "Static_Lidar"), S(7, 1));
    EXPECT_EQ(Gen_iMountFrame_Str2ObjId(kind(1), 100, "Vehicle_FrCab"), -1);
    EXPECT_EQ(Gen_iMountFrame_Str2ObjId(kind(4), 1000, "Static_Fr0"), -1);
    EXPECT_EQ(Gen_iMountFrame_Str2ObjId(kind(0), 0, "Vehicle_FrCab"), -1);
}

// Writing mirrors the parser: number 0 of a vehicle or trailer is left out and others are written
// plus one, while static and traffic numbers stand as they are.
TEST(ObjectId, WriteNamesAndPrefixes)
{
    EXPECT_EQ(idName(V(0, 200)), "Vehicle_Fr1A");
    EXPECT_EQ(idName(V(1, 100)), "Vehicle2_Fr2FL");
    EXPECT_EQ(idName(V(0, 900)), "Vehicle_");
    EXPECT_EQ(idName(V(0, 901)), "Vehicle_");
    EXPECT_EQ(idName(V(0, 150)), "Vehicle_invalid");
    EXPECT_EQ(idName(T(0, 104)), "Trailer_Fr2ML");
    EXPECT_EQ(idName(T(4, 901)), "Trailer5_invalid");
    EXPECT_EQ(idName(S(0, 0)), "Static0_Fr0");
    EXPECT_EQ(idName(S(3, 7)), "Static3_invalid");
    EXPECT_EQ(idName(F(2, 1)), "Traffic2_");
    EXPECT_EQ(idName(O(0)), "Traffic0_Fr1");
    EXPECT_EQ(idName(42), "Invalid_tObjIdType");
    EXPECT_EQ(idName(-3), "invalid");

    char buf[ObjId_NameSize];
    Gen_No2Str(buf, sizeof buf, kind(0), 1, 200);
    EXPECT_STREQ(buf, "Invalid_tObjIdType");
    // The longest names for any int number still fit the documented size.
    EXPECT_LT(Gen_No2Str(buf, sizeof buf, kind(1), INT_MAX, 106), ObjId_NameSize);
    // The one-based number INT_MAX + 1 appears in full, so it must be formed in a type wider than
    // int.
    EXPECT_STREQ(buf, "Vehicle2147483648_Fr2FL2");
    EXPECT_LT(Gen_No2Str(buf, sizeof buf, kind(3), INT_MIN, 5), ObjId_NameSize);
    // A small buffer is cut, never overrun.
    char small[8] = "xxxxxxx";
    // The size includes the terminator, so 5 leaves four characters. The result is the length
    // stored, not the length the full name would need as with snprintf.
    EXPECT_EQ(Gen_Id2Str(small, 5, V(0, 200)), 4);
    EXPECT_STREQ(small, "Vehi");
    EXPECT_EQ(small[6], 'x');
    EXPECT_EQ(Gen_Id2Str(small, 0, V(0, 200)), 0);

    // The last argument picks the spelling, 0 to 3. Static prefixes count from 1 like vehicles and
    // trailers, so number 1 gives St2, whereas frame names write a static number unchanged.
    // Numbers of 0 or less add no digits, except for traffic, which writes its 0.
    EXPECT_EQ(prefix(kind(2), 0, 1), "Tr");
    EXPECT_EQ(prefix(kind(2), 1, 1), "Tr2");
    EXPECT_EQ(prefix(kind(2), 2, 3), "Trailer3");
    EXPECT_EQ(prefix(kind(1), 0, 0), "car");
    EXPECT_EQ(prefix(kind(1), -4, 3), "Car");
    EXPECT_EQ(prefix(kind(3), 0, 3), "Traffic0");
    EXPECT_EQ(prefix(kind(3), 5, 0), "trf5");
    EXPECT_EQ(prefix(kind(4), 0, 2), "static");
    EXPECT_EQ(prefix(kind(4), 1, 1), "St2");
    EXPECT_EQ(prefix(kind(0), 0, 1), "invalid");
    EXPECT_EQ(prefix(kind(1), 0, 4), "invalid");

    // The frame index 201 plays no part; only kind and number reach the prefix.
    EXPECT_EQ(Gen_ObjId2Prefix(buf, sizeof buf, T(1, 201), 1), 3);
    EXPECT_STREQ(buf, "Tr2");
    Gen_ObjId2Prefix(buf, sizeof buf, O(12), 2);
    EXPECT_STREQ(buf, "traffic12");
    Gen_ObjId2Prefix(buf, sizeof buf, 14999999, 1);
    EXPECT_STREQ(buf, "invalid");
    Gen_ObjId2Prefix(buf, sizeof buf, -1, 1);
    EXPECT_STREQ(buf, "invalid");
    EXPECT_STREQ(ObjectId_GetLibIdent(), "(@@)VK-Defs win64 1.0 2024-11-25");
}

// Index tables both ways: every valid index's name looks up to that index.
TEST(ObjectId, IndexNamesRoundTrip)
{
    int nVhcl = 0, nTr = 0;
    // Covers a whole block of 1000 and one negative index.
    for (int i = -1; i < 1000; i++) {
        if (Vhcl_IsValidiMountFrame(i)) {
            nVhcl++;
            std::string part = Vhcl_iMountFrame2Str(i);
            int back = part.empty() ? 900 : i; // 900 and 901 share the empty name part
            EXPECT_EQ(Vhcl_Str2iMountFrame(("Vehicle_" + part).c_str()), back) << i;
            EXPECT_EQ(cameraRSI_MountFrame2VhclEnum(part.c_str()), back) << i;
        } else {
            EXPECT_STREQ(Vhcl_iMountFrame2Str(i), "invalid") << i;
        }
        if (Tr_IsValidiMountFrame(i)) {
            nTr++;
            std::string part = Tr_iMountFrame2Str(i);
            EXPECT_EQ(Tr_Str2iMountFrame(("Trailer_" + part).c_str()), i) << i;
        } else {
            EXPECT_STREQ(Tr_iMountFrame2Str(i), "invalid") << i;
        }
    }
    // The counts keep the loop from passing when too few indices are valid, and they are the
    // factors in the sums of the range test.
    EXPECT_EQ(nVhcl, 19);
    EXPECT_EQ(nTr, 9);
}

// Every id from the start of the vehicle range to beyond the first thousand traffic objects:
// kind, number and index agree with the builders, and names parse back to the id.
TEST(ObjectId, WholeRangesMapBothWays)
{
    char buf[ObjId_NameSize];
    long nFrames = 0, nNamed = 0;
    for (int id = 15000000; id < 16001000; id++) {
        const tObjIdType type = Gen_ObjId2Type(id);
        const int no = Gen_ObjId2No(id);
        const int idx = Gen_ObjId2iMountFrame(id);
        // Object ids must leave the loop here: their last digits can read as a frame index and
        // would be counted as frames.
        if (id >= ObjId_TrafficBase) { // traffic objects
            ASSERT_EQ(type, ObjIdType_Traffic);
            ASSERT_EQ(Traffic_No2ObjId(no), id);
            continue;
        }
        if (idx < 0) continue;
        nFrames++;
        const int built = Get_MountFrameIdFromObjIdType(type, no, idx);
        // Trailer blocks 300 to 699 decode to a kind, number and index, but neither the builder
        // nor the name parser accepts those numbers, so they are counted as frames and not tried
        // by name.
        const bool inBuilderRange = type != ObjIdType_Trailer || no < ObjId_nTrailer;
        ASSERT_EQ(built, inBuilderRange ? id : -1) << id;
        if (!inBuilderRange) continue;
        if (type == ObjIdType_Vehicle || type == ObjIdType_Trailer) {
            // Taking the index off a vehicle or trailer frame id leaves the object id of its
            // block. Traffic needs O(no) instead, and static has no object id to start from.
            ASSERT_EQ(Get_MountFrameIdFromObjId(id - idx, idx), id);
        } else if (type == ObjIdType_Traffic) {
            ASSERT_EQ(Get_MountFrameIdFromObjId(O(no), idx), id);
        }

        Gen_Id2Str(buf, sizeof buf, id);
        // Indices 900 and 901 are written alike, so V(0, 901) becomes "Vehicle_" and parses as
        // V(0, 900), one id lower.
        ASSERT_EQ(Gen_MountFrameId_Str2ObjId(buf), idx == 901 ? id - 1 : id) << buf;
        nNamed++;
    }
    // 100 vehicles x 19 indices, 700 trailer blocks x 9, 1000 static and 1000 traffic x 2.
    EXPECT_EQ(nFrames, 100 * 19 + 700 * 9 + 1000 * 2 + 1000 * 2);
    EXPECT_EQ(nNamed, 100 * 19 + 300 * 9 + 1000 * 2 + 1000 * 2);
}
