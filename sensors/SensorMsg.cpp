// Configuration messages of the sensor modules: builds an instance-list message from the
// module's entries (header, mounting blocks, mount-frame triples, names), checks the size limit
// and publishes it through the simulation core's animation channel. Test-run start thread; one
// buffer per message, freed after the core took its copy.
#include "sensors/SensorMsg.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "sensors/BdyFrame.h"
#include "vehicle/Vehicle.h"

#include <bit>
#include <climits>
#include <cstring>
#include <vector>

namespace {

void putU32(unsigned char *p, uint32_t u, int order)
{
    for (int i = 0; i < 4; i++) {
        const int shift = order == SensorMsg_BigEndian ? 8 * (3 - i) : 8 * i;
        p[i] = static_cast<unsigned char>((u >> shift) & 0xff);
    }
}

bool validHdr(int hdrSize)
{
    return hdrSize == SensorMsgHdr_H4 || hdrSize == SensorMsgHdr_H8 || hdrSize == SensorMsgHdr_H16;
}

// An offset of a field of size bytes inside the entry, or -1 for none.
bool validField(int offset, int size, int entrySize)
{
    return offset == -1 || (offset >= 0 && offset + size <= entrySize);
}

} // namespace

// ---- pieces of a message ----

void SensorMsg_PutId(unsigned char *msg, int id)
{
    msg[0] = static_cast<unsigned char>((id >> 8) & 0xff);
    msg[1] = static_cast<unsigned char>(id & 0xff);
}

void SensorMsg_PutFloat(unsigned char *dst, double value, int order)
{
    putU32(dst, std::bit_cast<uint32_t>(static_cast<float>(value)), order);
}

void SensorMsg_PutInt(unsigned char *dst, int32_t value, int order)
{
    putU32(dst, static_cast<uint32_t>(value), order);
}

void SensorMsg_PutMountBlock(unsigned char *dst, const tSensorMsgInst *inst, int order)
{
    const double v[9] = {inst->Range,  inst->FoV[0], inst->FoV[1], inst->Pos[0], inst->Pos[1],
                         inst->Pos[2], inst->Rot[0], inst->Rot[1], inst->Rot[2]};
    for (int k = 0; k < 9; k++) SensorMsg_PutFloat(dst + 4 * k, v[k], order);
}

void SensorMsg_PutMountFrame(unsigned char *dst, int frameId)
{
    // The clients know the ego vehicle's own body only as its frame Fr1A.
    int kind = ObjIdType_Vehicle, no = 0, iFrame = MountFrame_Fr1A;
    if (frameId != Get_MountFrameIdFromObjIdType(ObjIdType_Vehicle, 0, MountFrame_Other2)) {
        kind = Gen_ObjId2Type(frameId);
        no = Gen_ObjId2No(frameId);
        iFrame = Gen_ObjId2iMountFrame(frameId);
    }
    SensorMsg_PutInt(dst, kind, SensorMsg_LittleEndian);
    SensorMsg_PutInt(dst + 4, no, SensorMsg_LittleEndian);
    SensorMsg_PutInt(dst + 8, iFrame, SensorMsg_LittleEndian);
}

int SensorMsg_Publish(int id, const void *msg, int len)
{
    if (Vehicle_Anim.SimCore_Anim_PublishMsg == nullptr) return -1;
    return Vehicle_Anim.SimCore_Anim_PublishMsg(id, msg, len) == 0 ? 0 : -1;
}

// ---- instance-list messages ----

void SensorMsg_InstFromBdySensor(tSensorMsgInst *inst, const tBdySensor *bs, double range,
                                 double fovH, double fovV)
{
    inst->Name = bs->name;
    inst->MountFrameId = bs->frame != nullptr ? bs->frame->id : -1;
    inst->Range = range;
    inst->FoV[0] = fovH;
    inst->FoV[1] = fovV;
    for (int k = 0; k < 3; k++) {
        inst->Pos[k] = bs->MountPos[k];
        inst->Rot[k] = bs->rot[k];
    }
}

int SensorMsg_SendInstList(const tSensorMsgDesc *desc, int n, tSensorMsgEntryFunc fill, void *user)
{
    if (desc == nullptr || fill == nullptr || n < 0 || !validHdr(desc->HdrSize) ||
        desc->EntrySize <= 0 ||
        !validField(desc->MountBlockOffset, SensorMsg_MountBlockSize, desc->EntrySize) ||
        !validField(desc->MountFrameOffset, SensorMsg_MountFrameSize, desc->EntrySize))
        return -1;
    // A module without instances tells the clients nothing.
    if (n == 0) return 0;
    const char *modName = desc->ModName != nullptr ? desc->ModName : "";

    // Sized with the longest name, so that the limit does not depend on the names given.
    const long long size =
        desc->HdrSize + static_cast<long long>(n) * (desc->EntrySize + SensorMsg_NameSize);
    if (size > SensorMsg_MaxSize) {
        LogErrF(EC_Init, "%s: Maximal MsgSize is greater than allowed (%d > %d)", modName,
                size > INT_MAX ? INT_MAX : static_cast<int>(size), SensorMsg_MaxSize);
        if (!desc->SendOversized) return -1;
    }
    // H4 counts in one byte: a larger count would tell the clients a wrong number of entries.
    if (desc->HdrSize == SensorMsgHdr_H4 && n > 255) {
        LogErrF(EC_Init, "%s: Too many instances for one message (%d > %d)", modName, n, 255);
        return -1;
    }
    if (size > INT_MAX) return -1;

    std::vector<unsigned char> msg;
    try {
        msg.assign(static_cast<size_t>(size), 0);
    } catch (...) {
        LogErrF(EC_Init, "%s: Memory allocation failed.", modName);
        return -1;
    }

    unsigned char *p = msg.data();
    SensorMsg_PutId(p, desc->MsgId);
    if (desc->HdrSize == SensorMsgHdr_H4)
        p[3] = static_cast<unsigned char>(n);
    else
        SensorMsg_PutInt(p + 4, n, SensorMsg_LittleEndian);

    size_t names = desc->HdrSize + static_cast<size_t>(n) * desc->EntrySize;
    for (int i = 0; i < n; i++) {
        unsigned char *entry = p + desc->HdrSize + static_cast<size_t>(i) * desc->EntrySize;
        tSensorMsgInst inst{};
        if (fill(user, i, &inst, entry) != 0) return -1;
        if (desc->MountBlockOffset >= 0)
            SensorMsg_PutMountBlock(entry + desc->MountBlockOffset, &inst, desc->MountBlockOrder);
        if (desc->MountFrameOffset >= 0)
            SensorMsg_PutMountFrame(entry + desc->MountFrameOffset, inst.MountFrameId);

        const char *name = inst.Name != nullptr ? inst.Name : "";
        const size_t len = strnlen(name, SensorMsg_NameSize - 1);
        std::memcpy(p + names, name, len);
        p[names + len] = '\0';
        names += len + 1;
    }

    // The core takes its own copy and reports its own refusals.
    SensorMsg_Publish(desc->MsgId, p, static_cast<int>(names));
    return static_cast<int>(names);
}
