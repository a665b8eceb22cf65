// Shared services of the sensor modules at test-run start: where a module reads its parameter
// set (inline in the vehicle file or a file of its own under the project's "Sensor" directory),
// the material library read and sent to the visualisation and GPU-sensor clients in chunks,
// the field-of-view limit checks and the Euler angles of a mounting. Test-run start thread.
#pragma once

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"

#include <string>
#include <vector>

// ---- parameter sets ----

// Version every sensor parameter file ("Vantorix-<kind> 14") and the material library
// ("MaterialLib 14") must carry.
enum { SensorParam_FileVersion = 14 };

// Kinds of the sensor parameter files, the text after "Vantorix-" in their FileIdent.
inline constexpr const char SensorParamKind_Object[] = "ObjectSensorParam";
inline constexpr const char SensorParamKind_FSpace[] = "FSpaceSensorParam";
inline constexpr const char SensorParamKind_FSpacePlus[] = "FSpacePlusSensorParam";
inline constexpr const char SensorParamKind_Road[] = "RoadSensorParam";
inline constexpr const char SensorParamKind_TSign[] = "TSignSensorParam";
inline constexpr const char SensorParamKind_Line[] = "LineSensorParam";
inline constexpr const char SensorParamKind_Collision[] = "CollisionSensorParam";
inline constexpr const char SensorParamKind_GNav[] = "GNavSensorParam";
inline constexpr const char SensorParamKind_Radar[] = "RadarSensorParam";
inline constexpr const char SensorParamKind_USonicRSI[] = "USonicRSISensorParam";
inline constexpr const char SensorParamKind_RadarRSI[] = "RadarRSISensorParam";
inline constexpr const char SensorParamKind_LidarRSI[] = "LidarRSISensorParam";
inline constexpr const char SensorParamKind_CameraRSI[] = "CameraRSISensorParam";
inline constexpr const char SensorParamKind_ObjByLane[] = "ObjByLaneSensorParam";
inline constexpr const char SensorParamKind_Camera[] = "CameraSensorParam";
inline constexpr const char SensorParamKind_GroundTruth[] = "GroundTruthSensorParam";

// Where a module reads its parameter set: the keys are Prefix + key in Inf.
struct tSensorParamInfo {
    tInfo *Inf;         // parameter handle; NULL when the set could not be found or read
    const char *Prefix; // key prefix: the caller's prefix (inline set) or "" (own file); NULL
                        // on failure
};

// (vehicle file, "Sensor.Param.<j>.") => the handle and prefix of the parameter set. With
// prefix + "FName" empty or missing the set is inline: (file, prefix). Otherwise the named file
// is read into a new handle bound to fileId and marked for deletion at the next purge (the
// bindings free it), its FileIdent checked against "Vantorix-<kind> 14": (handle, ""). Failure
// (logged with label, EC_Init): (NULL, NULL).
tSensorParamInfo getSensorParameterInfo(tInfo *file, const char *prefix, int fileId,
                                        const char *kind, const char *label);

// A refused setting of a sensor's parameters: "<text> ('<value>'), key '<key>', file '<file>'"
// (EC_Init, counted by the parameter reader's error count), the value as the file writes it and
// left out when the key has none. -1.
int Sensor_KeyError(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
// A warning for a setting the module corrects or replaces, the text saying with what: "<text>,
// value '<value>', key '<key>', file '<file>'"; nothing is counted. 0.
int Sensor_KeyWarn(tInfo *inf, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// A required number of a sensor's parameters: a missing key is the access layer's no-entry
// error, a value that is no finite number is refused by key, file and value (both counted, so
// that Sensor_Required sees them); 0 then.
double Sensor_Num(tInfo *inf, const char *key);
// The same for a whole number ("Value '<text>' is no whole number").
int Sensor_Int(tInfo *inf, const char *key);

// Two numbers of a one-line key ("0.1 0.05") in the readers' one grammar: 1 read into v, 0
// missing or empty, -1 malformed (a text with a tail, one number or three, a number that is not
// finite; the table read or the finiteness check logs it with key and file, counted).
int Sensor_ReadPair(tInfo *inf, const char *key, double v[2]);

// The n numbers of a key already read (a pair, a table's row) that count something (pixels,
// samples): 0 when each is a whole number within an int ("1920", "1e3"), else -1 after "Value
// '<text>' holds a number that is no whole number" (counted) rather than cutting it. A one-line
// value's counts are then taken into v as the whole-number reads take them ("0x780" is 1920,
// "010" is 8), not as the table read takes them (a decimal "010").
int Sensor_WholeValues(tInfo *inf, const char *key, double *v, int n);

// The words of a value that lists words (keywords, axes), without its comment (iValueTextOpt);
// empty for a missing key, an empty value or a text key. It allocates.
std::vector<std::string> Sensor_ValueWords(tInfo *inf, const char *key);
// One entry of a text key of one word a line: the word and the line it stands on (from 1).
struct tSensorTextEntry {
    std::string Text;
    int Line;
};
// The entries of a text key of one word a line (a selection, a list of names): each line
// without its comment (iTextUncommented), empty ones left out; the words behind a line's first
// are warned with key and file (iExtraWordsWarn) and left out. Empty for a missing key. It
// allocates.
std::vector<tSensorTextEntry> Sensor_TextEntries(tInfo *inf, const char *key);

// A module's failure at the test-run start: fmt (one %s, given who) logged, class EC_Init. -1.
int Sensor_InitFail(const char *fmt, const char *who);

// A required key read through fn: false when the parameter reader counted an error while fn ran
// (the key missing or malformed).
template <class F>
bool Sensor_Required(F &&fn)
{
    const int nErr = GetInfoErrorCount();
    fn();
    return GetInfoErrorCount() == nErr;
}

// The parameter-file id a module reserves for its parameter set: that of the global file kind
// named like the module (label, e.g. "LineSensor"); -1 when no kind has that name.
int Sensor_ParamFileId(const char *label);

// Locates the sensor file name ("<project>/<data>/Sensor/<name>", else name itself through the
// data pools) and reads it into the caller's handle inf. 0, or -1 when it cannot be found or read.
int read_SensorIFile(tInfo *inf, const char *name);
// 1 when read_SensorIFile finds a file of that name (read or not), else 0.
int Sensor_FileExists(const char *name);

// ---- material library ----

enum {
    SensorMatLib_RecSize = 56,         // payload bytes of one material
    SensorMatLib_ChunkKind = 50,       // chunk kind of the material library
    SensorMatLib_MsgIdField = 0x3000,  // chunk id field: bytes 00 30, animation message 48
    SensorMatLib_MaxChunkSize = 0x4000 // chunk bytes, header included
};

// Reads the material library "MaterialLib" and sends it to the clients as chunks of animation
// message 48 (int32 N, then N records of SensorMatLib_RecSize bytes, little-endian). Nothing is
// sent when a check fails or a required key is missing. 0 when sent, else -1 (logged, EC_Init,
// last "MaterialLib: Reading MaterialLib failed.").
int Sensor_ReadSendMatLib(void);

// Publishes one chunk (size bytes, its header included) as animation message 48 through the
// simulation core. Fits tMsgChunkSendFunc.
void publishChunkZidMsg(const void *data, int size);

// ---- field of view and mounting ----

// -1 when value[0] > limit[0] or value[1] > limit[1], else 0.
int Sensor_checkFieldOfViewMax(const double value[2], const double limit[2]);
// -1 when value[0] <= limit[0] or value[1] <= limit[1], else 0: each value must lie strictly
// above its lower limit.
int Sensor_checkFieldOfViewMin(const double value[2], const double limit[2]);

// Rotation matrix M (frame axes to global axes, row-major) => out = (rx, ry, rz) [rad] with
// M = Rz(rz) Ry(ry) Rx(rx).
void Sensor_getRotationAngles(const double M[3][3], double out[3]);
