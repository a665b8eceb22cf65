// Configuration messages of the sensor modules: the one builder every module uses to tell the
// visualisation and GPU-sensor clients how its instances are mounted, once at the end of its
// New step. Frame, headers, mounting block, mount-frame triple, names, size limit and
// publication through the simulation core. Test-run start thread; allocates per message.
#pragma once

#include <cstdint>

struct tBdySensor;

// ---- ids and limits ----

// Animation message ids the sensor modules send.
enum tSensorMsgId {
    SensorMsgId_Object = 17,    // object sensor, H8, 80-byte entries
    SensorMsgId_Road = 20,      // road sensor, H16, 32-byte entries
    SensorMsgId_FSpace = 27,    // free-space sensor instance list, H8, 80-byte entries
    SensorMsgId_TSign = 28,     // traffic-sign sensor, H4, 52-byte entries
    SensorMsgId_Line = 29,      // line sensor, H4, 52-byte entries
    SensorMsgId_Collision = 30, // collision sensor, one message of 1620 bytes
    SensorMsgId_Radar = 31,     // radar sensor, H8, 64-byte entries
    SensorMsgId_FSpace2 = 44,   // free-space sensor, second message
    SensorMsgId_USonicRSI = 45, // ultrasonic raw-signal sensor
    SensorMsgId_RadarRSI = 46,  // radar raw-signal sensor
    SensorMsgId_LidarRSI = 47,  // lidar raw-signal sensor
    SensorMsgId_Chunk = 48,     // chunks of large sensor data (material library, beam tables)
    SensorMsgId_CameraRSI = 57  // camera raw-signal sensor
};

enum {
    SensorMsg_MaxSize = 16384,     // longest message the channel takes [bytes]
    SensorMsg_NameSize = 32,       // bytes a name is sized with, its NUL included
    SensorMsg_MountBlockSize = 36, // nine floats
    SensorMsg_MountFrameSize = 12  // three int32
};

// Header forms of the instance-list messages, by their length.
enum tSensorMsgHdr {
    SensorMsgHdr_H4 = 4,  // id, 0, count as one unsigned byte
    SensorMsgHdr_H8 = 8,  // id, 0 0, count as int32 little-endian
    SensorMsgHdr_H16 = 16 // as H8, then 8 zero bytes
};

// Byte order of a field.
enum tSensorMsgOrder { SensorMsg_LittleEndian = 0, SensorMsg_BigEndian = 1 };

// ---- instance-list messages ----

// What the builder writes itself into an instance's entry, handed out by the module.
struct tSensorMsgInst {
    const char *Name; // instance name (at most 31 characters sent); NULL: empty
    int MountFrameId; // id of the body frame the instance is mounted on
    double Range;     // sensor range [m]
    double FoV[2];    // full opening angles, horizontal and vertical [rad]
    double Pos[3];    // mounting position in the mount frame [m]
    double Rot[3];    // mounting rotation about x, y, z [rad]
};

// Layout of one module's message.
struct tSensorMsgDesc {
    const char *ModName;  // module name in messages ("ObjectSensor", "FSpaceSensor", ...)
    int MsgId;            // tSensorMsgId
    int HdrSize;          // tSensorMsgHdr
    int EntrySize;        // bytes of one entry
    int MountBlockOffset; // offset of the mounting block in the entry; -1: none
    int MountBlockOrder;  // tSensorMsgOrder of its nine floats
    int MountFrameOffset; // offset of the mount-frame triple in the entry; -1: none
    int SendOversized;    // 1: a message above the size limit is still sent after the error
};

// Fills instance i: *inst (zeroed) with what the builder writes, entry (EntrySize zero bytes)
// with the module's own fields. 0, or -1 to give up the message.
typedef int (*tSensorMsgEntryFunc)(void *user, int i, tSensorMsgInst *inst, unsigned char *entry);

// Called once per test-run start at the end of the module's New, after its instances were read
// and its quantities declared; the core keeps the message for clients that connect later.
// Builds and publishes the message of n instances: header, the n entries (each from fill, then
// its mounting block and mount-frame triple), the names. Sized with SensorMsg_NameSize bytes a
// name; above SensorMsg_MaxSize it logs "%s: Maximal MsgSize is greater than allowed (%d > %d)"
// (EC_Init) and sends only with SendOversized. Returns the length handed to the core (whose
// refusals the core reports itself); 0 for n 0 (nothing is sent); -1 when nothing was sent
// otherwise (oversized, no memory, fill failed, bad layout, an H4 count above 255: logged as
// "%s: Too many instances for one message (%d > %d)").
int SensorMsg_SendInstList(const tSensorMsgDesc *desc, int n, tSensorMsgEntryFunc fill, void *user);

// The builder's part of an instance from its body sensor: its name, mount frame, position in
// the mount frame (MountPos) and rotation; range and opening angles given.
void SensorMsg_InstFromBdySensor(tSensorMsgInst *inst, const tBdySensor *bs, double range,
                                 double fovH, double fovV);

// ---- pieces of a message, for modules with their own layout ----

// Bytes 0-1: the id as a big-endian 16-bit number.
void SensorMsg_PutId(unsigned char *msg, int id);
// The mounting block (range, FoV h, v, position, rotation as nine floats) in the given order.
void SensorMsg_PutMountBlock(unsigned char *dst, const tSensorMsgInst *inst, int order);
// The mount-frame triple (object kind, object number, mount-frame index) of frameId as three
// little-endian int32; (1, 0, 200) for the ego vehicle's own body (frame 901 of vehicle 0).
void SensorMsg_PutMountFrame(unsigned char *dst, int frameId);
// A float or int32 in the given order.
void SensorMsg_PutFloat(unsigned char *dst, double value, int order);
void SensorMsg_PutInt(unsigned char *dst, int32_t value, int order);
// Publishes a finished message (len bytes, id in bytes 0-1) on the animation channel through
// the simulation core, which copies it. 0, or -1 when refused or no publisher is installed.
int SensorMsg_Publish(int id, const void *msg, int len);
