// Global object ids: one 32-bit id space for road objects, vehicles, trailers, static objects,
// traffic objects and the mount frames on them. Converts between ids, kinds, object numbers,
// mount-frame indices, frame names and quantity-name prefixes. Stateless: no allocation, no
// logging, callable from any thread; the kind, number and index conversions run every cycle.
#pragma once

// ---- kinds and ranges ----

// Kind of an id. The values are not in range order: 3 is traffic, 4 is static.
enum tObjIdType : int {
    ObjIdType_Invalid = -1, // negative id
    ObjIdType_RoadObj = 0,  // road and scene objects: the road library's ids
    ObjIdType_Vehicle = 1,  // vehicles; number 0 is the simulated ego vehicle
    ObjIdType_Trailer = 2,  // trailers
    ObjIdType_Traffic = 3,  // traffic objects and their mount frames
    ObjIdType_Static = 4    // static objects (mount frames only)
};

constexpr int ObjId_VehicleBase = 15000000;      // vehicle no, frame i: base + no * 1000 + i
constexpr int ObjId_TrailerBase = 15100000;      // trailer no, frame i: base + no * 1000 + i
constexpr int ObjId_StaticBase = 15800000;       // static no, frame i: base + no * 100 + i
constexpr int ObjId_TrafficFrameBase = 15900000; // traffic no, frame i: base + no * 100 + i
constexpr int ObjId_TrafficBase = 16000000;      // traffic object no: base + no
constexpr int ObjId_nVehicle = 100;              // vehicle numbers built: 0..99
constexpr int ObjId_nTrailer = 300;              // trailer numbers built: 0..299 (room for 700)
constexpr int ObjId_nFrameObj = 1000; // static and traffic numbers with mount frames: 0..999

// Longest frame name or prefix, terminating zero included. Writers take the buffer size and
// cut longer texts; every text they produce for an int number fits this size.
constexpr int ObjId_NameSize = 32;

// ---- mount-frame indices ----

// Vehicle and trailer mount-frame index: the last three digits of the id. Index 100 plus a
// wheel slot is that wheel's frame; 104/105 are "Fr2ML"/"Fr2MR" on trailers.
enum tMountFrameIdx : int {
    MountFrame_Fr2FL = 100,
    MountFrame_Fr2FR = 101,
    MountFrame_Fr2RL = 102,
    MountFrame_Fr2RR = 103,
    MountFrame_Fr2RL2 = 104, // trailer: Fr2ML
    MountFrame_Fr2RR2 = 105, // trailer: Fr2MR
    MountFrame_Fr2FL2 = 106,
    MountFrame_Fr2FR2 = 107,
    MountFrame_Fr2RL3 = 108,
    MountFrame_Fr2RR3 = 109,
    MountFrame_Fr2RL4 = 110,
    MountFrame_Fr2RR4 = 111,
    MountFrame_Fr1A = 200, // body frame
    MountFrame_Fr1B = 201, // second body frame
    MountFrame_FrCab = 300,
    MountFrame_FrPlf = 301,
    MountFrame_FrEng = 302,
    MountFrame_Other = 900,  // any frame name outside the table, empty name part
    MountFrame_Other2 = 901, // vehicles only, empty name part

    // Traffic and static objects: the last two digits of the id.
    MountFrame_Traffic_Fr1 = 0,
    MountFrame_Traffic_Other = 1,
    MountFrame_Static_Fr0 = 0,
    MountFrame_Static_Other = 1
};

// ---- ids, kinds and numbers ----

int Get_ObjId_Offset(int kind);    // range base of the kind; -1 outside 0..4
tObjIdType Gen_ObjId2Type(int id); // kind by range; ObjIdType_Invalid for a negative id
// Object number: road ids unchanged; -1 for a negative id.
int Gen_ObjId2No(int id);

// Mount-frame index of an id; -1 below 15000000 or when the index is not valid for the kind
// (traffic object ids answer their remainder modulo 100 like traffic frame ids).
int Gen_ObjId2iMountFrame(int id);
int Vhcl_ObjId2iMountFrame(int id);    // vehicle range and valid index, else -1
int Tr_ObjId2iMountFrame(int id);      // trailer range and valid index, else -1
int Static_ObjId2iMountFrame(int id);  // static range and remainder 0 or 1, else -1
int Traffic_ObjId2iMountFrame(int id); // id >= 15900000 and remainder 0 or 1, else -1

// Object ids from numbers; -1 for a number not accepted.
int Vhcl_No2ObjId(int no);    // 0..99
int Tr_No2ObjId(int no);      // 0..299
int Traffic_No2ObjId(int no); // no >= 0 while the id fits an int
int Static_No2ObjId(int no);  // always -1: static objects have mount-frame ids only
// Vehicle class 1..3 (car, motorcycle, truck): vehicle id; 4 (trailer): trailer id; else -1.
int Gen_No2ObjId(int vhclClass, int no);

// Mount-frame ids. The vehicle, trailer and static builders add the index untested; callers
// check it with the _IsValidiMountFrame functions. -1 for a kind, number or (traffic) index not
// accepted, and for a result that would not fit an int.
int Get_MountFrameIdFromObjIdType(tObjIdType kind, int no, int iFrame);
int Get_MountFrameIdFromVehicleClass(int vhclClass, int no, int iFrame);
// From a vehicle or trailer object id (multiple of 1000) or a traffic object id with number
// 0..999 (index 0 or 1 only); else -1.
int Get_MountFrameIdFromObjId(int objId, int iFrame);

int Vhcl_IsValidiMountFrame(int iFrame); // 1 valid, 0 not
int Tr_IsValidiMountFrame(int iFrame);
int Traffic_IsValidiMountFrame(int iFrame);
int Static_IsValidiMountFrame(int iFrame);

// ---- frame names ----

// Index of a full name without number ("Vehicle_Fr2FL", "Trailer_Fr1B"); 900 for any other.
int Vhcl_Str2iMountFrame(const char *name);
int Tr_Str2iMountFrame(const char *name);
// 0 for "Traffic_Fr1" ("Static_Fr0"), 1 for any other name.
int Traffic_Str2iMountFrame(const char *name);
int Static_Str2iMountFrame(const char *name);
// Vehicle index of a name part ("Fr2FL" ...); 900 for any other.
int cameraRSI_MountFrame2VhclEnum(const char *namePart);

// Mount-frame id of the kind's index of name (full name without number); -1 for a kind
// outside 1..4 or a number out of range (vehicle 0..99, trailer 0..299, else 0..999).
int Gen_iMountFrame_Str2ObjId(tObjIdType kind, int no, const char *name);
// Mount-frame id of a full name with optional number ("Vehicle2_Fr2FL", "Traffic4_Radar"):
// 15000900 for no name or no kind word; the kind's fallback id for a number part longer than
// 3 characters or a name without underscore; -1 for a number out of range or a number part
// whose digits have a tail ("Vehicle2x_Fr1A"; a part without leading digits reads as 0).
int Gen_MountFrameId_Str2ObjId(const char *name);

// Name part of an index (constant text; "invalid" when not valid for the kind).
const char *Vhcl_iMountFrame2Str(int iFrame);
const char *Tr_iMountFrame2Str(int iFrame);
const char *Traffic_iMountFrame2Str(int iFrame);
const char *Static_iMountFrame2Str(int iFrame);

// Full frame name into buf (size bytes, at least 1): "Vehicle_Fr1A", "Vehicle2_Fr2FL",
// "Traffic0_Fr1", "Invalid_tObjIdType" for a kind outside 1..4. Return the length written.
int Gen_No2Str(char *buf, int size, tObjIdType kind, int no, int iFrame);
int Gen_Id2Str(char *buf, int size, int id); // "invalid" for a negative id

// ---- quantity-name prefixes ----

// Prefix styles: short/long, lower case/capitalised ("tr", "Tr", "trailer", "Trailer").
enum {
    ObjIdPrefix_Short = 0,
    ObjIdPrefix_ShortCap = 1,
    ObjIdPrefix_Long = 2,
    ObjIdPrefix_LongCap = 3
};

// Prefix of kind and number into buf ("Tr", "Tr2", "Trf0"); "invalid" for a kind outside
// 1..4 or a style outside 0..3. Return the length written.
int Gen_No2Prefix(char *buf, int size, tObjIdType kind, int no, int style);
// Prefix of an id's kind and number; "invalid" for ids below 15000000.
int Gen_ObjId2Prefix(char *buf, int size, int id, int style);

// ---- library ----

const char *ObjectId_GetLibIdent(); // "(@@)VK-Defs win64 1.0 2024-11-25"
