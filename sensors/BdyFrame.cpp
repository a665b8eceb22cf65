// Body frames and body sensors: the registry of named frames with their once-per-cycle
// derivation of frame-axes kinematics, gravity and acceleration distribution (frames of traffic
// objects take their object's motion over first), the model-frame list, and the points mounted
// on frames with their reading from a vehicle or trailer data set. Simulation thread; the cycle
// (BdyFrame_Calc, BdySensor_Calc) allocates nothing, only registration does.
#include "sensors/BdyFrame.h"
#include "core/num/Vec3.h"

#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Keeps the registered frames in a growing pointer array searched by name, and turns the motion
// stored in a frame into the values its sensors need. Registration fills the array; update() then
// derives a frame at most once per cycle, called either from BdyFrame_Calc for frames marked used
// or from the first sensor computed on it. BdySensor_Init ties a sensor to its frame by pointer,
// and BdySensor_CalcSpX carries the frame's motion over to the mounting point. Model-frame entries
// are collected first and go through the same registration later. BdyFrame_Init has to run before
// registration, as it empties both lists.
tBdyFrame **BdyFrame;
int BdyFrameCount;
tMdlBdyFrame **MdlBdyFrames;
int nMdlBdyFrames;

namespace {

using namespace vec3;

// Used for g_F and for the start value of Acc_B in BdySensor_SelectSignals, so a sensor at rest
// reads the same before and after its first computation.
constexpr double Gravity = 9.806;
constexpr int InitialCapacity = 10;
const char DefaultFrame[] = "Vehicle_Fr1A";

// Allocated slots of the two pointer arrays, at or above the counts in use. Zero means there is no
// array, and the next growth then starts at InitialCapacity.
int BdyFrameCountMax;
int maxMdlBdyFrames;

// The name is the registry's own copy and is freed for every frame; the record goes only when the
// registry allocated it. An owner's record stays valid memory, with its name reset to NULL.
void freeFrame(tBdyFrame *f)
{
    std::free(f->name);
    f->name = nullptr;
    if (f->owned) std::free(f);
}

void deleteAll()
{
    for (int i = 0; i < BdyFrameCount; i++) {
        freeFrame(BdyFrame[i]);
        BdyFrame[i] = nullptr;
    }
    BdyFrameCount = 0;
}

// Leaves a NULL array with count and capacity zero. registerFrame can start again from that state,
// because realloc of NULL allocates.
void freeRegistry()
{
    deleteAll();
    std::free(BdyFrame);
    BdyFrame = nullptr;
    BdyFrameCountMax = 0;
}

void freeModelFrames()
{
    std::free(MdlBdyFrames);
    MdlBdyFrames = nullptr;
    nMdlBdyFrames = maxMdlBdyFrames = 0;
}

// Linear search with an exact, case-sensitive comparison. A name can match one frame at most,
// since registerFrame turns duplicates down.
tBdyFrame *find(const char *name)
{
    for (int i = 0; i < BdyFrameCount; i++)
        if (std::strcmp(BdyFrame[i]->name, name) == 0) return BdyFrame[i];
    return nullptr;
}

// A traffic object's frame takes the object's motion over; a frame whose object is gone keeps
// what it had. The angular acceleration is the change of the angular velocity since the last
// update over the time passed (zero at the first update, when there is no earlier value).
void refreshFromTraffic(tBdyFrame *f, uint32_t cycle)
{
    // The object is looked up anew at each update, by the number contained in the frame id, so no
    // pointer to it is kept between cycles.
    const tTrafficObj *o = Traffic_GetByTrfId(Gen_ObjId2No(f->id));
    if (!o) return;
    for (int i = 0; i < 3; i++) {
        f->t_0[i] = o->t_0[i];
        f->v_0[i] = o->v_0[i];
        f->a_0[i] = o->a_0[i];
        // RotMat is a flat array stored row by row: element (1, 2) is read from index 3 * 1 + 2 =
        // 5.
        for (int k = 0; k < 3; k++) f->Tr2Fr0[i][k] = o->RotMat[3 * i + k];
        f->Model[i] = o->r_zyx[i];
        f->v_F[i] = o->v_1[i];
        f->a_F[i] = o->a_1[i];
    }
    f->Model[3] = o->rxv;
    f->Model[4] = o->ryv;
    f->Model[5] = o->rzv;
    // The step covers the cycles since the last update, not necessarily one: last update in cycle
    // 100, now 103, DeltaT 0.001 s gives 0.003 s.
    const double dt = f->lastUpdateCycle < 0
                          ? 0.0
                          : (double)(cycle - (uint32_t)f->lastUpdateCycle) * SimCore.DeltaT;
    for (int i = 0; i < 3; i++) {
        // The division comes before omega_0 is overwritten, because the frame itself holds the
        // earlier value. From 0.10 to 0.13 rad/s over 0.003 s gives 10 rad/s^2.
        f->alpha_0[i] = dt > 0.0 ? (o->omega_0[i] - f->omega_0[i]) / dt : 0.0;
        f->omega_0[i] = o->omega_0[i];
    }
    matTVec(f->omega_F, f->Tr2Fr0, f->omega_0);
}

// The frame's derived kinematics, once per cycle at the first demand.
void update(tBdyFrame *f)
{
    const uint32_t cycle = SimCore.CycleNo;
    // Later calls in the same cycle return here. Motion an owner writes after the first derivation
    // of a cycle therefore shows up in the derived values one cycle later at the earliest.
    if (f->lastUpdateCycle == (int)cycle) return;
    // Has to run before lastUpdateCycle is set, since the time step is taken from the old value.
    if (Gen_ObjId2Type(f->id) == ObjIdType_Traffic) refreshFromTraffic(f, cycle);
    f->lastUpdateCycle = (int)cycle;
    // Row 2 of Tr2Fr0 holds the Fr0 z axis in frame axes, so this is (0, 0, -Gravity) turned into
    // the frame without a full matrix product.
    for (int i = 0; i < 3; i++) f->g_F[i] = -Gravity * f->Tr2Fr0[2][i];
    // For the ego vehicle's own mount frame the velocities in frame axes are derived here; other
    // frames bring v_F and omega_F along, from their owner or from refreshFromTraffic.
    if (f->id == Get_MountFrameIdFromObjIdType(ObjIdType_Vehicle, 0, MountFrame_Other2)) {
        matTVec(f->v_F, f->Tr2Fr0, f->v_0);
        matTVec(f->omega_F, f->Tr2Fr0, f->omega_0);
    }
    matTVec(f->a_F, f->Tr2Fr0, f->a_0);
    matTVec(f->alpha_F, f->Tr2Fr0, f->alpha_0);
    // Both matrices need the angular acceleration of their own axes, so K_F can be built only
    // after alpha_F has been derived.
    AccDistributor_Calc(f->K_0, f->omega_0, f->alpha_0);
    AccDistributor_Calc(f->K_F, f->omega_F, f->alpha_F);
}

// Shared end of the three registration calls. On success the record is zeroed, has its own copy of
// the name and stands last in the array; motion values written into rec before the call are lost.
tBdyFrame *registerFrame(const char *name, int id, tBdyFrame *rec)
{
    if (find(name)) {
        LogErrF(EC_Init, "Frame '%s' already registered", name);
        return nullptr;
    }
    char *copy = strdup(name);
    if (!copy) return nullptr;
    // Kept in a local until the record has been cleared, as memset would wipe a flag stored
    // earlier.
    unsigned char owned = 0;
    if (rec) {
        std::memset(rec, 0, sizeof *rec);
    } else {
        rec = static_cast<tBdyFrame *>(std::calloc(1, sizeof *rec));
        if (!rec) {
            std::free(copy);
            return nullptr;
        }
        owned = 1;
    }
    rec->owned = owned;
    rec->name = copy;
    rec->used = 0;
    rec->id = id;
    rec->lastUpdateCycle = -1;
    // Capacity doubles when the array is full: 10, 20, 40 and so on. The records do not move, so
    // frame pointers already given out stay valid.
    if (BdyFrameCount == BdyFrameCountMax) {
        const int cap = BdyFrameCountMax ? 2 * BdyFrameCountMax : InitialCapacity;
        auto *grown = static_cast<tBdyFrame **>(std::realloc(BdyFrame, cap * sizeof *BdyFrame));
        // Without memory for the larger array the whole registry is emptied, earlier frames
        // included. The new record is not in the array yet and has to be released separately.
        if (!grown) {
            freeRegistry();
            freeFrame(rec);
            return nullptr;
        }
        BdyFrame = grown;
        BdyFrameCountMax = cap;
    }
    BdyFrame[BdyFrameCount++] = rec;
    return rec;
}

// ---- model-frame tables ----

bool isHeader(const tMdlBdyFrame *t)
{
    // The second entry is read only when the first one carries the magic value, so a plain table
    // consisting of nothing but its terminator is not read past its end.
    return (uintptr_t)t[0].name == MdlBdyFrame_Magic1 &&
           (uintptr_t)t[1].name == MdlBdyFrame_Magic2;
}

// Calls visit(entry) for every entry of table, following the header form; stops early when
// visit returns true, and then returns true.
template <typename Visit>
bool walkTables(tMdlBdyFrame *table, Visit visit)
{
    auto walkOne = [&](tMdlBdyFrame *t) {
        for (; t->name; t++)
            if (visit(t)) return true;
        return false;
    };
    if (!table) return false;
    // A plain table has no list of further tables, so its own entries are the whole walk.
    if (!isHeader(table)) return walkOne(table);
    tMdlBdyFrame *own = table + 3;
    // The third header entry carries the address of the table list in its name field; the cast
    // takes it back to what it is.
    auto **list = reinterpret_cast<tMdlBdyFrame **>(const_cast<char *>(table[2].name));
    // A list that is empty already at its first slot has no slot beyond to read.
    if (!list || !list[0]) return walkOne(own);
    // The walk writes into the caller's list. Repeating it stores the same address again, so Add
    // and Lookup may both walk the same table.
    list[0] = own;
    for (tMdlBdyFrame **l = list; *l; l++)
        if (walkOne(*l)) return true;
    return false;
}

// Compares addresses, not names: two entries with equal names are both collected, and the second
// is turned down later at registration.
bool collected(const tMdlBdyFrame *e)
{
    for (int i = 0; i < nMdlBdyFrames; i++)
        if (MdlBdyFrames[i] == e) return true;
    return false;
}

} // namespace

// ---- registry ----

int BdyFrame_Init(void)
{
    // Clears what an earlier start left behind. If the allocations below fail, the capacities stay
    // zero and the arrays are created at the first registration or collection instead.
    freeRegistry();
    freeModelFrames();
    BdyFrame = static_cast<tBdyFrame **>(std::calloc(InitialCapacity, sizeof *BdyFrame));
    if (BdyFrame) BdyFrameCountMax = InitialCapacity;
    MdlBdyFrames =
        static_cast<tMdlBdyFrame **>(std::calloc(InitialCapacity, sizeof *MdlBdyFrames));
    if (MdlBdyFrames) maxMdlBdyFrames = InitialCapacity;
    return 0;
}

tBdyFrame *BdyFrame_Register(const char *name, tBdyFrame *rec)
{
    if (!name) return nullptr;
    return registerFrame(name, Gen_MountFrameId_Str2ObjId(name), rec);
}

tBdyFrame *BdyFrame_GenRegisterId(int id, tBdyFrame *rec)
{
    if (id < 0) return nullptr;
    char name[ObjId_NameSize];
    Gen_Id2Str(name, sizeof name, id);
    return registerFrame(name, id, rec);
}

tBdyFrame *BdyFrame_GenRegister(int objType, int objNo, int mountFrameIndex, tBdyFrame *rec)
{
    // An index that yields no id for this kind of owner comes back negative and ends here, before
    // a name is made from it.
    int id = Get_MountFrameIdFromObjIdType((tObjIdType)objType, objNo, mountFrameIndex);
    return id < 0 ? nullptr : BdyFrame_GenRegisterId(id, rec);
}

void BdyFrame_Unregister(tBdyFrame *rec)
{
    for (int i = 0; i < BdyFrameCount; i++) {
        // Matched by record address, so the caller has to pass the pointer that registration
        // returned.
        if (BdyFrame[i] != rec) continue;
        freeFrame(rec);
        // Later frames move down one place, which keeps the registration order and leaves no gap
        // for the loops over BdyFrameCount.
        for (int k = i + 1; k < BdyFrameCount; k++) BdyFrame[k - 1] = BdyFrame[k];
        BdyFrame[--BdyFrameCount] = nullptr;
        return;
    }
}

tBdyFrame *BdyFrame_Lookup(const char *name, int useDefault, int log)
{
    tBdyFrame *f = name ? find(name) : nullptr;
    if (f) return f;
    // Lets the messages below print an empty name when the caller passed NULL.
    if (!name) name = "";
    if (useDefault && (f = find(DefaultFrame)) != nullptr) {
        if (log)
            LogWarnF(EC_Init, "Body frame '%s' not found, '%s' used instead", name, DefaultFrame);
        return f;
    }
    if (log) LogErrF(EC_Init, "Body frame '%s' not found", name);
    return nullptr;
}

int BdyFrame_Calc(void)
{
    // Frames without a sensor are skipped. One that gets its first sensor later joins from then
    // on, as BdySensor_Init sets the mark.
    for (int i = 0; i < BdyFrameCount; i++)
        if (BdyFrame[i]->used) update(BdyFrame[i]);
    return 0;
}

// K is the cross-product matrix of al plus the square of that of w. With w = (0, 0, 2) and al =
// (0, 0, 3), a point at (1, 0, 0) gets (-4, 3, 0): 4 towards the axis and 3 along the direction of
// rotation.
void AccDistributor_Calc(double k[3][3], const double w[3], const double al[3])
{
    k[0][0] = -(w[1] * w[1] + w[2] * w[2]);
    k[0][1] = w[0] * w[1] - al[2];
    k[0][2] = w[0] * w[2] + al[1];
    k[1][0] = w[0] * w[1] + al[2];
    k[1][1] = -(w[0] * w[0] + w[2] * w[2]);
    k[1][2] = w[1] * w[2] - al[0];
    k[2][0] = w[0] * w[2] - al[1];
    k[2][1] = w[1] * w[2] + al[0];
    k[2][2] = -(w[0] * w[0] + w[1] * w[1]);
}

int BdyFrame_Delete(void)
{
    // A start that keeps the vehicle keeps its frames: the vehicle does not register them again.
    if (SimCore.VhclReload) deleteAll();
    return 0;
}

int BdyFrame_CleanUp(void)
{
    BdyFrame_Delete();
    // Frames that stay registered belong to the registry's array, which goes now.
    freeRegistry();
    freeModelFrames();
    return 0;
}

// ---- model frames ----

void MdlBdyFrame_Add(tMdlBdyFrame *table)
{
    walkTables(table, [](tMdlBdyFrame *e) {
        // False means "go on" to walkTables, so an entry already held is passed over and the walk
        // continues.
        if (collected(e)) return false;
        if (nMdlBdyFrames == maxMdlBdyFrames) {
            const int cap = maxMdlBdyFrames ? 2 * maxMdlBdyFrames : InitialCapacity;
            auto *grown = static_cast<tMdlBdyFrame **>(
                std::realloc(MdlBdyFrames, cap * sizeof *MdlBdyFrames));
            if (!grown) {
                freeModelFrames();
                // True ends the walk; otherwise the entries that follow would start a new,
                // incomplete list after the old one was dropped.
                return true;
            }
            MdlBdyFrames = grown;
            maxMdlBdyFrames = cap;
        }
        MdlBdyFrames[nMdlBdyFrames++] = e;
        return false;
    });
}

tBdyFrame *MdlBdyFrame_Lookup(tMdlBdyFrame *table, const char *name)
{
    tBdyFrame *found = nullptr;
    if (!name) return nullptr;
    walkTables(table, [&](tMdlBdyFrame *e) {
        if (std::strcmp(e->name, name) != 0) return false;
        // Points into the caller's table, so the result lives as long as that table. The first
        // entry of the name wins.
        found = &e->Frame;
        return true;
    });
    return found;
}

int MdlBdyFrame_RegisterAll(void)
{
    int rc = 0;
    // Goes on after a failure, so one duplicate name does not keep the remaining entries out. The
    // records stay part of their tables and are not freed by the registry.
    for (int i = 0; i < nMdlBdyFrames; i++)
        if (!BdyFrame_Register(MdlBdyFrames[i]->name, &MdlBdyFrames[i]->Frame)) rc = 1;
    return rc;
}

// ---- frames outside vehicle and trailers ----

int BdySensor_CreateSensorDummyFrames(void)
{
    char name[ObjId_NameSize];
    Gen_No2Str(name, sizeof name, ObjIdType_Static, 0, MountFrame_Static_Fr0);
    if (!find(name)) {
        const int id = Get_MountFrameIdFromObjIdType(ObjIdType_Static, 0, MountFrame_Static_Fr0);
        tBdyFrame *f = id < 0 ? nullptr : BdyFrame_GenRegisterId(id, nullptr);
        if (!f) return -1;
        // Registration leaves the record zeroed. Without the ones on the diagonal, Tr2Fr0 would
        // turn each mounting offset and gravity into zero.
        for (int i = 0; i < 3; i++) f->Tr2Fr0[i][i] = 1.0;
    }
    const int n = Traffic_GetNObjManeuver();
    for (int i = 0; i < n; i++) {
        Gen_No2Str(name, sizeof name, ObjIdType_Traffic, i, MountFrame_Traffic_Fr1);
        // Makes the call repeatable: a frame that is still registered from an earlier start is
        // kept as it is.
        if (find(name)) continue;
        const int id = Get_MountFrameIdFromObjIdType(ObjIdType_Traffic, i, MountFrame_Traffic_Fr1);
        if (id >= 0) BdyFrame_GenRegisterId(id, nullptr); // a failure leaves this object out
    }
    return 0;
}

// ---- body sensors ----

int BdySensor_Init(tBdySensor *s, const double pos[3], const double rot[3], const char *name,
                   const char *frameName)
{
    // Looked up before the sensor record is cleared, so a missing frame leaves the caller's sensor
    // untouched.
    tBdyFrame *f = BdyFrame_Lookup(frameName, 1, 1);
    if (!f) return -1;
    f->used = 1;
    // Clears SigSel too. Until BdySensor_SelectSignals is called, BdySensor_CalcSpX computes no
    // signals for this sensor.
    std::memset(s, 0, sizeof *s);
    for (int i = 0; i < 3; i++) {
        s->MountPos[i] = s->offset[i] = pos ? pos[i] : 0.0;
        s->rot[i] = rot ? rot[i] : 0.0;
    }
    s->frame = f;
    if (name && std::strlen(name) >= sizeof s->name) {
        LogErrF(EC_Init, "Body sensor initialization failed. Sensor name is too long");
        return -1;
    }
    if (name) std::strcpy(s->name, name);
    return 0;
}

int BdySensor_SelectSignals(tBdySensor *s, uint32_t flags)
{
    // Only the two axes bits count here: asking for BdySensor_Sig_NoGravity alone still switches
    // on both signal groups.
    if (!(flags & (BdySensor_Sig_Fr0 | BdySensor_Sig_Own)))
        flags |= BdySensor_Sig_Fr0 | BdySensor_Sig_Own;
    s->SigSel = flags;
    if (flags & BdySensor_Sig_Own) {
        s->Acc_B[0] = s->Acc_B[1] = 0.0;
        s->Acc_B[2] = Gravity;
    }
    return 0;
}

void BdySensor_Clear(tBdySensor *s)
{
    std::memset(s, 0, sizeof *s);
}

// Zeroes the motion but keeps position, offsets, frame and signal choice, so the sensor can be
// computed again without a new initialisation.
void BdySensor_ClearVel(tBdySensor *s)
{
    for (double *v :
         {s->Vel_B, s->Vel_0, s->Acc_B, s->Acc_0, s->Omega_B, s->Omega_0, s->Alpha_B, s->Alpha_0})
        v[0] = v[1] = v[2] = 0.0;
}

void BdySensor_CalcSpX(tBdySensor *s)
{
    tBdyFrame *f = s->frame;
    if (!f) return;
    // Brings the frame up to date for this cycle, so the result does not depend on whether
    // BdyFrame_Calc ran before.
    update(f);
    double tmp[3];
    if (s->SigSel & BdySensor_Sig_Fr0) {
        // The offset is turned into Fr0 once, and position, velocity and acceleration in that
        // group all build on it.
        matVec(s->offset_0, f->Tr2Fr0, s->offset);
        cross(tmp, f->omega_0, s->offset_0);
        double acc[3];
        matVec(acc, f->K_0, s->offset_0);
        for (int i = 0; i < 3; i++) {
            s->Pos_0[i] = f->t_0[i] + s->offset_0[i];
            s->Vel_0[i] = f->v_0[i] + tmp[i];
            s->Acc_0[i] = f->a_0[i] + acc[i];
            s->Omega_0[i] = f->omega_0[i];
            s->Alpha_0[i] = f->alpha_0[i];
        }
    }
    if (!(s->SigSel & BdySensor_Sig_Own)) return;
    cross(tmp, f->omega_F, s->offset);
    double acc[3];
    matVec(acc, f->K_F, s->offset);
    const bool gravity = !(s->SigSel & BdySensor_Sig_NoGravity);
    for (int i = 0; i < 3; i++) {
        s->Vel_B[i] = f->v_F[i] + tmp[i];
        // Subtracting g_F gives what an accelerometer reads: at rest on a level frame g_F is (0,
        // 0, -9.806), so Acc_B becomes (0, 0, 9.806).
        s->Acc_B[i] = f->a_F[i] + acc[i] - (gravity ? f->g_F[i] : 0.0);
        s->Omega_B[i] = f->omega_F[i];
        s->Alpha_B[i] = f->alpha_F[i];
    }
    // Sensor axes equal to the frame axes need no turning, which saves the trigonometry for
    // unrotated sensors.
    if (s->rot[0] == 0.0 && s->rot[1] == 0.0 && s->rot[2] == 0.0) return;
    const double cx = std::cos(s->rot[0]), sx = std::sin(s->rot[0]);
    const double cy = std::cos(s->rot[1]), sy = std::sin(s->rot[1]);
    const double cz = std::cos(s->rot[2]), sz = std::sin(s->rot[2]);
    // Turns frame axes into sensor axes, the transpose of Rz * Ry * Rx. With 90 degrees about z
    // alone, a frame vector (1, 0, 0) becomes (0, -1, 0).
    const double rt[3][3] = {{cy * cz, cy * sz, -sy},
                             {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
                             {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy}};
    // The product goes through a temporary, since writing into v directly would overwrite
    // components the later rows still read.
    for (double *v : {s->Vel_B, s->Acc_B, s->Omega_B, s->Alpha_B}) {
        double r[3];
        matVec(r, rt, v);
        v[0] = r[0], v[1] = r[1], v[2] = r[2];
    }
}

int BdySensor_Calc(tBdySensor *s)
{
    if (SimCore.State < SCState_StartLastCycle || SimCore.State > SCState_EndIdleSet) return 1;
    BdySensor_CalcSpX(s);
    return 0;
}

// ---- reading ----

namespace {

struct tMountMap {
    const char *mount;
    const char *refKey;
};

// Wheel-carrier mounts and the reference point their positions are given against.
const tMountMap WheelMounts[] = {
    {"Fr2FL", "WheelCarrier.fl.pos"},   {"Fr2FR", "WheelCarrier.fr.pos"},
    {"Fr2RL", "WheelCarrier.rl.pos"},   {"Fr2RR", "WheelCarrier.rr.pos"},
    {"Fr2RL2", "WheelCarrier.rl2.pos"}, {"Fr2RR2", "WheelCarrier.rr2.pos"},
    {"Fr2FL2", "WheelCarrier.fl2.pos"}, {"Fr2FR2", "WheelCarrier.fr2.pos"},
    {"Fr2RL3", "WheelCarrier.rl3.pos"}, {"Fr2RR3", "WheelCarrier.rr3.pos"},
    {"Fr2RL4", "WheelCarrier.rl4.pos"}, {"Fr2RR4", "WheelCarrier.rr4.pos"},
    {"Fr2ML", "WheelCarrier.ml.pos"},   {"Fr2MR", "WheelCarrier.mr.pos"},
};

// Frame name and reference-point key of a mount name (file prefix P) read from mountKey.
void mapMount(tInfo *inf, const std::string &mountKey, const std::string &P, std::string mount,
              std::string &frame, std::string &refKey)
{
    // A body part that has its own frame only when it is not rigid: its mount name, the key of its
    // kind, its joint, and the rigid frame used otherwise.
    struct Elastic {
        const char *mount, *kindKey, *jointKey, *fallback;
    };
    static const Elastic elastic[] = {
        {"FrCab", "Cab.Kind", "Cab.Joint.pos", "Fr1A"},
        {"FrPlf", "Plf.Kind", "Plf.Joint.pos", "Fr1B"},
        {"FrEng", "Eng.Kind", "Eng.Joint.pos", "Fr1A"},
    };
    for (const Elastic &e : elastic) {
        if (mount != e.mount) continue;
        const char *kind = iGetStrOpt(inf, e.kindKey, "");
        // An absent kind counts as rigid. FrCab with a Cab.Kind other than "Rigid" on the vehicle
        // gives Vehicle_FrCab against Cab.Joint.pos.
        if (*kind && std::strcmp(kind, "Rigid") != 0) {
            frame = P + mount;
            refKey = e.jointKey;
            return;
        }
        // The message names the frame the sensor goes to, the trailer's own on a trailer.
        const std::string full = P + mount, instead = P + e.fallback;
        iValueWarn(inf, mountKey.c_str(),
                   "Mount frame '%s' is not available for '%s = %s'. '%s' will be used instead. "
                   "All parameters provided for '%s' will be ignored.",
                   full.c_str(), e.kindKey, kind, instead.c_str(), full.c_str());
        // Continues with the replacement name, so the branches below choose its frame and
        // reference point as if it had been given in the data set.
        mount = e.fallback;
        break;
    }
    refKey = "RefPointInputSystem";
    if (mount == "Fr1A" || mount == "Fr1") {
        frame = P + "Fr1A";
        return;
    }
    if (mount == "Fr1B") {
        frame = P + "Fr1B";
        return;
    }
    for (const tMountMap &m : WheelMounts) {
        if (mount == m.mount) {
            frame = P + mount;
            refKey = m.refKey;
            return;
        }
    }
    frame = mount; // a traffic, static or other frame named in full
}

// Trailer position of the data set inf, or -1 for any data set that is no trailer's.
int trailerOf(const tInfo *inf)
{
    // Compared by address: the caller has to pass the very handle stored in SimCore.TrailerInf. A
    // NULL inf ends the loop at once.
    for (int t = 0; inf && t < SimCore.TrailerCount && t < SimCore_nTrailerInf; t++)
        if (SimCore.TrailerInf[t] == inf) return t;
    return -1;
}

} // namespace

int iGetBdySensorOpt(tInfo *inf, const char *prefix, tBdySensor *sensor, int named,
                     const char *defaultMount)
{
    const std::string pre = prefix ? prefix : "";
    auto fail = [&]() {
        LogErrF(EC_Init, "Can't get parameters for body sensor '%s'", pre.c_str());
        BdySensor_Clear(sensor);
        return -1;
    };

    std::string name;
    if (named) {
        std::string key = pre + ".name";
        // The error count is compared as well as the pointer, so a read that logged an error is
        // refused even when it returned a text.
        int nErr = GetInfoErrorCount();
        const char *n = iGetStr(inf, key.c_str());
        if (!n || GetInfoErrorCount() != nErr) return fail();
        if (std::strlen(n) >= sizeof sensor->name) {
            LogErrF(EC_Init, "Sensor name '%s' too long. Only %d characters are allowed.",
                    key.c_str(), (int)sizeof sensor->name - 1);
            return fail();
        }
        name = n;
    }

    double pos[3];
    int rows = 0;
    std::string key = pre + ".pos";
    if (iGetTable(inf, key.c_str(), pos, 3, 1, &rows) != 0 || rows != 3) return fail();
    // A mounting that is no number would put the sensor nowhere and every output with it.
    if (iValuesFinite(inf, key.c_str(), pos, 3) != 0) return fail();
    double rot[3] = {0, 0, 0};
    double rotBuf[3];
    rows = 0;
    key = pre + ".rot";
    if (iGetTableOpt(inf, key.c_str(), rotBuf, 3, 1, &rows) == 0) {
        if (iValuesFinite(inf, key.c_str(), rotBuf, std::min(rows, 3)) != 0) return fail();
        // Fewer than three rows are accepted and the remaining angles stay zero. The data set
        // gives degrees, the sensor keeps radians.
        for (int i = 0; i < rows && i < 3; i++) rot[i] = rotBuf[i] * num::Deg2RadShort;
    }

    // Frame names and sensor names of a trailer's data set carry the trailer's own prefixes.
    std::string P = "Vehicle_", namePrefix = "Vhcl.";
    if (const int t = trailerOf(inf); t >= 0) {
        char buf[ObjId_NameSize];
        Gen_No2Prefix(buf, sizeof buf, ObjIdType_Trailer, t, ObjIdPrefix_LongCap);
        P = std::string(buf) + "_";
        Gen_No2Prefix(buf, sizeof buf, ObjIdType_Trailer, t, ObjIdPrefix_ShortCap);
        namePrefix = std::string(buf) + ".";
    }
    key = pre + ".Mounting";
    std::string mount = iGetStrOpt(inf, key.c_str(), defaultMount ? defaultMount : "Fr1A");
    // Strips the data set's own prefix, so "Vehicle_Fr1A" and "Fr1A" mean the same mount. A name
    // with another owner's prefix stays whole and reaches the end of mapMount.
    if (mount.compare(0, P.size(), P) == 0 && mount.find("_Fr") != std::string::npos)
        mount = mount.substr(mount.find("_Fr") + 1);

    std::string frame, refKey;
    mapMount(inf, key, P, mount, frame, refKey);
    double ref[3] = {0, 0, 0};
    rows = 0;
    double refBuf[3];
    if (iGetTableOpt(inf, refKey.c_str(), refBuf, 3, 1, &rows) == 0 && rows == 3) {
        if (iValuesFinite(inf, refKey.c_str(), refBuf, 3) != 0) return fail();
        for (int i = 0; i < 3; i++) ref[i] = refBuf[i];
    }
    // The data set counts positions from the reference point, the sensor from the frame origin:
    // pos (3.0, 0, 1.2) with reference (0.5, 0, 0.2) gives (2.5, 0, 1.0).
    for (int i = 0; i < 3; i++) pos[i] -= ref[i];

    // Cut to 30 characters, prefix included, so the length check in BdySensor_Init cannot fail on
    // it.
    std::string fullName = (namePrefix + name).substr(0, 30);
    std::string mountKey = pre + ".Mounting";
    key = pre + ".MountingOverwrite";
    // Replaces the frame alone; the position keeps the reference point that belongs to the
    // Mounting key.
    if (const char *ow = iGetStrOpt(inf, key.c_str(), nullptr)) {
        frame = std::string(ow).substr(0, 30);
        mountKey = key;
    }
    // A frame that is not registered: named by the key that chose it.
    if (BdyFrame_Lookup(frame.c_str(), 0, 0) == nullptr) {
        if (BdyFrame_Lookup(DefaultFrame, 0, 0) == nullptr) {
            iValueError(inf, mountKey.c_str(), "Body frame '%s' not found", frame.c_str());
            return fail();
        }
        iValueWarn(inf, mountKey.c_str(), "Body frame '%s' not found, '%s' used instead",
                   frame.c_str(), DefaultFrame);
        // Settled here, where the key at fault is known, so the lookup in BdySensor_Init succeeds
        // without a second warning.
        frame = DefaultFrame;
    }

    if (BdySensor_Init(sensor, pos, rot, fullName.c_str(), frame.c_str()) != 0) return fail();
    return 0;
}

int iGetNamedBdySensor(tInfo *inf, const char *prefix, tBdySensor *sensor)
{
    return iGetBdySensorOpt(inf, prefix, sensor, 1, "Fr1A");
}

int iGetBdySensor(tInfo *inf, const char *prefix, tBdySensor *sensor)
{
    // Failure is 1 here and in iGetBdySensorDefMount, but -1 in iGetNamedBdySensor, so callers
    // should compare with zero.
    return iGetBdySensorOpt(inf, prefix, sensor, 0, "Fr1A") == 0 ? 0 : 1;
}

int iGetBdySensorDefMount(tInfo *inf, const char *prefix, tBdySensor *sensor,
                          const char *defaultMount)
{
    return iGetBdySensorOpt(inf, prefix, sensor, 0, defaultMount) == 0 ? 0 : 1;
}
