// Sensor parameter sets and material library: finds and reads the parameter files of the
// sensor modules, reads the material library and sends it in chunks, checks opening angles and
// decomposes mounting rotations. Test-run start thread; allocates only while reading files.
#include "sensors/SensorParam.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "sensors/ChunkMsg.h"
#include "sensors/SensorMsg.h"
#include "vehicle/Vehicle.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Serves three purposes: the file name looked up through locateSensorFile, the first word of the
// FileIdent the file must carry, and the prefix of the log lines. Changing it changes all three.
const char MatLibName[] = "MaterialLib";
constexpr int MatLibFileKind = 17; // global parameter-file kind of the material library
constexpr int BsdfCount = 8;       // numbers b1 .. b8 of a material's lidar BSDF table

// The file found under "<project>/<data>/Sensor/<name>", else name itself through the pools;
// a new string (free) or NULL.
char *locateSensorFile(const char *name)
{
    const char *projectDir = SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "";
    const char *dataDir = SimCore.DataDir != nullptr ? SimCore.DataDir : "Data";
    // The copy in the project's Sensor directory is tried first, so it takes precedence over a
    // file of the same name that the second lookup would find.
    const std::string path = PathJoin(4, projectDir, dataDir, "Sensor", name);
    char *found = InfoLocateFile(path.c_str(), 0);
    if (found == nullptr) found = InfoLocateFile(name, 0);
    return found;
}

// Angles of the material library are given in degrees and sent in radians, both steps in
// single precision as the clients compute them.
float deg2RadFloat(double deg)
{
    // Rounding the degrees to float first can change the last bit of the result, so this step has
    // to stay even though the product is then formed in double. An input of 180 gives the float
    // nearest to pi.
    const double d = static_cast<float>(deg);
    return static_cast<float>(d * 3.141592653589793 / 180);
}

// Writes the bytes by shifting, lowest first, so the result does not depend on the byte order of
// the host. 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
void putF32(unsigned char *p, float v)
{
    const auto u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xff);
}

void putI32(unsigned char *p, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xff);
}

// Both ends are allowed. A NaN fails both comparisons and is therefore refused.
bool inUnit(double v)
{
    return v >= 0 && v <= 1;
}

// Offsets within a material's record.
enum {
    // Fields lie 4 bytes apart and the last one ends at byte 56. The outgoing ray fills only the
    // byte at 16; bytes 17 to 19 keep the zeros the payload was created with. A record size below
    // 56 would let one material overwrite the start of the next.
    RecPermittivity = 0,
    RecRadarScatter = 4,
    RecReflection = 8,
    RecUSonicScatter = 12,
    RecOutgoingRay = 16,
    RecTransmLimit = 20,
    RecBaseFrac = 24,
    RecRedFrac = 28,
    RecB3 = 32,
    RecRoughness = 36,
    RecDiffuse = 40,
    RecSpecular = 44,
    RecRetro = 48,
    RecTransmissive = 52
};

// Reads material i into rec, checking each value in key order; false after the first failed
// check or a missing text or table (logged). A missing number is left to the error count.
bool readMaterial(tInfo *inf, int i, unsigned char *rec)
{
    // For i = 3 and "Radar.Permittivity" this builds "Material.3.Radar.Permittivity". The string
    // is a temporary, so its c_str() may be used only within the call it is passed to.
    auto key = [i](const char *leaf) { return "Material." + std::to_string(i) + "." + leaf; };

    const double permittivity = iGetDbl(inf, key("Radar.Permittivity").c_str());
    const double radarScatter = iGetDbl(inf, key("Radar.Scattering").c_str());
    if (permittivity < 0 || radarScatter < 0) {
        LogErrF(EC_Init, "%s: %d: Wrong Radar Parameter!", MatLibName, i);
        return false;
    }
    putF32(rec + RecPermittivity, static_cast<float>(permittivity));
    putF32(rec + RecRadarScatter, deg2RadFloat(radarScatter));

    const double reflection = iGetDbl(inf, key("USonic.Reflection").c_str());
    const double usonicScatter = iGetDbl(inf, key("USonic.Scattering").c_str());
    if (reflection < 0 || usonicScatter < 0) {
        LogErrF(EC_Init, "%s: %d: Wrong USonic Parameter!", MatLibName, i);
        return false;
    }
    putF32(rec + RecReflection, static_cast<float>(reflection));
    putF32(rec + RecUSonicScatter, deg2RadFloat(usonicScatter));

    const char *ray = iGetStr(inf, key("Lidar.OutgoingRay").c_str());
    if (ray == nullptr) return false;
    static const char *const Rays[] = {"none", "specular", "transmissive"};
    // The index in Rays is the number sent: 0 for none, 1 for specular, 2 for transmissive.
    // Reordering the array would change the message. The comparison is case-sensitive, and an
    // unknown word leaves -1.
    int iRay = -1;
    for (int k = 0; k < 3; k++)
        if (std::strcmp(ray, Rays[k]) == 0) iRay = k;
    if (iRay < 0) {
        LogErrF(EC_Init,
                "%s: %d: \"%s\" is not one of the valid types of outgoing rays "
                "(none/specular/transmissive)",
                MatLibName, i, ray);
        return false;
    }
    rec[RecOutgoingRay] = static_cast<unsigned char>(iRay);

    // This value is optional: without the key the limit is 0, which passes the range check.
    const double transmLimit = iGetDblOpt(inf, key("Lidar.TransmittanceLimit").c_str(), 0);
    if (!inUnit(transmLimit)) {
        LogErrF(EC_Init, "%s: %d: value for the transmittance limit is not plausible [0, 1]",
                MatLibName, i);
        return false;
    }
    putF32(rec + RecTransmLimit, static_cast<float>(transmLimit));

    double *b = iGetFixedTable2(inf, key("Lidar.BsdfParams").c_str(), BsdfCount, 1);
    if (b == nullptr) return false;
    // The table is copied and freed at once, so none of the checks below has to release it before
    // returning.
    const double bsdf[BsdfCount] = {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
    std::free(b);

    // The chain keeps only the first failed check, so a material with several wrong values gets
    // one message. The roughness is the one value here whose range excludes 0.
    const char *bad = nullptr;
    if (!inUnit(bsdf[0]))
        bad = "value for the base fraction of power is not plausible [0, 1]";
    else if (!inUnit(bsdf[1] - bsdf[0]))
        bad = "value for the red fraction of power is not plausible [0, 1]";
    else if (!(bsdf[3] > 0 && bsdf[3] <= 0.5))
        bad = "value for the roughness is not plausible (0, 0.5]";
    else if (!inUnit(bsdf[4]))
        bad = "value for the diffuse factor is not plausible [0, 1]";
    else if (!inUnit(bsdf[5]))
        bad = "value for the specular factor is not plausible [0, 1]";
    else if (!inUnit(bsdf[6]))
        bad = "value for the retroreflective factor is not plausible [0, 1]";
    else if (!inUnit(bsdf[7]))
        bad = "value for the transmissive factor is not plausible [0, 1]";
    if (bad != nullptr) {
        LogErrF(EC_Init, "%s: %d: %s", MatLibName, i, bad);
        return false;
    }
    putF32(rec + RecBaseFrac, static_cast<float>(bsdf[0]));
    // The second table number is cumulative, so the share sent is its difference from the first:
    // 0.3 and 0.7 give a base fraction of 0.3 and a red fraction of 0.4. A second number below the
    // first makes the difference negative and was refused above.
    putF32(rec + RecRedFrac, static_cast<float>(bsdf[1] - bsdf[0]));
    putF32(rec + RecB3, deg2RadFloat(bsdf[2]));
    putF32(rec + RecRoughness, static_cast<float>(bsdf[3]));
    putF32(rec + RecDiffuse, static_cast<float>(bsdf[4]));
    putF32(rec + RecSpecular, static_cast<float>(bsdf[5]));
    putF32(rec + RecRetro, static_cast<float>(bsdf[6]));
    putF32(rec + RecTransmissive, static_cast<float>(bsdf[7]));
    return true;
}

// Reads and checks the library into payload (sent by the caller). 0, or -1 with the reason
// logged; *errCount0 receives both error counts before the reading.
int readMatLib(std::vector<unsigned char> &payload, int *errCount0)
{
    *errCount0 = GetInfoErrorCount() + Log_nError.load();

    tInfo *inf = InfoNew();
    if (inf == nullptr) return -1;
    const int fileId = InfoParam_GetFileId(InfoParam_FileType_Global, 0, MatLibFileKind);
    if (InfoParam_Bind(fileId, inf) != 0) {
        InfoDelete(inf);
        return -1;
    }
    // From the successful bind on, the handle belongs to the bindings, which is why the failures
    // below return without InfoDelete. Marking the id before the file is read covers these early
    // returns as well.
    InfoParam_MarkForDeletion(fileId);
    if (read_SensorIFile(inf, MatLibName) != 0) {
        LogErrF(EC_Init, "%s: Error reading Info File!", MatLibName);
        return -1;
    }

    const std::string ident =
        std::string(MatLibName) + " " + std::to_string(SensorParam_FileVersion);
    const char *fileIdent = iGetStrOpt(inf, "FileIdent", "");
    // The whole string must match, version number included. A file without FileIdent yields the
    // empty string and is refused here too.
    if (ident != fileIdent) {
        LogErrF(EC_Init, "%s: FileIdent not valid!", MatLibName);
        return -1;
    }

    // A missing count reads as 0 and fails like an empty library. The upper bound is tested by
    // division because multiplying first could overflow int.
    const int n = iGetIntOpt(inf, "Materials.N", 0);
    // The payload's size must stay an int for the chunk header.
    if (n <= 0 || n > (INT_MAX - 4) / SensorMatLib_RecSize) return -1;

    try {
        // The payload is a little-endian int32 count followed by the records back to back. Zero
        // filling gives defined values to bytes that readMaterial does not write.
        payload.assign(4 + static_cast<size_t>(n) * SensorMatLib_RecSize, 0);
    } catch (...) {
        return -1;
    }
    putI32(payload.data(), n);
    // Materials are numbered from 1 in the file but stored from 0: material 1 starts at offset 4,
    // material 2 one record size later. The first bad material ends the reading, and the caller
    // then sends nothing of the payload.
    for (int i = 1; i <= n; i++)
        if (!readMaterial(inf, i,
                          payload.data() + 4 + static_cast<size_t>(i - 1) * SensorMatLib_RecSize))
            return -1;
    return 0;
}

} // namespace

// ---- parameter sets ----

int Sensor_ParamFileId(const char *label)
{
    // Turns a label into the file id of the first global kind with exactly that name, for object
    // number 0. Kinds without a name are skipped, and -1 means no kind matched.
    for (int k = 0; k < InfoParam_nGlobalKinds; k++) {
        const char *name = InfoParam_Kind2Str(InfoParam_FileType_Global, k);
        if (name && std::strcmp(name, label) == 0) return InfoParam_GetFileId(InfoParam_FileType_Global, 0, k);
    }
    return -1;
}

int Sensor_FileExists(const char *name)
{
    if (name == nullptr || name[0] == '\0') return 0;
    char *found = locateSensorFile(name);
    std::free(found);
    return found != nullptr ? 1 : 0;
}

// Reads into a handle the caller supplies and keeps: no failure here deletes it. An empty name is
// refused before the lookup, which would otherwise be given the bare Sensor directory.
int read_SensorIFile(tInfo *inf, const char *name)
{
    if (inf == nullptr || name == nullptr || name[0] == '\0') return -1;
    char *found = locateSensorFile(name);
    if (found == nullptr) return -1;
    // A file with syntax errors is as unusable as a missing one.
    const int rv = iRead2(nullptr, inf, found, "Sensor");
    std::free(found);
    return rv == 0 ? 0 : -1;
}

namespace {

// "<text> ('<value>')" of the key's value as written, or the text alone when it has none.
std::string withValue(tInfo *inf, const char *key, const char *fmt, va_list ap)
{
    // The formatted text is cut at 511 characters, but the value is appended afterwards to a
    // std::string and is not cut. "too large" with the value "200 10" becomes "too large ('200
    // 10')".
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    const char *value = iValueText(inf, key);
    return value[0] == '\0' ? std::string(text) : std::string(text) + " ('" + value + "')";
}

} // namespace

double Sensor_Num(tInfo *inf, const char *key)
{
    if (!iEntryHasValue(inf, key)) return iGetDbl(inf, key); // the no-entry error
    double v = 0;
    iGetNumOpt(inf, key, 0, &v);
    return v;
}

// The bounds passed below span the whole int range, so they exclude no int; narrower limits are
// left to the caller.
int Sensor_Int(tInfo *inf, const char *key)
{
    if (!iEntryHasValue(inf, key)) return iGetInt(inf, key); // the no-entry error
    int v = 0;
    iGetIntIn(inf, key, 0, INT_MIN, INT_MAX, &v);
    return v;
}

// Three results: 0 when the key has no value, with v left untouched, 1 for exactly two finite
// numbers, and -1 otherwise. A single number gives -1 because rows must be 2. After -1 the
// contents of v should not be used.
int Sensor_ReadPair(tInfo *inf, const char *key, double v[2])
{
    if (iValueText(inf, key)[0] == '\0') return 0;
    int rows = 0;
    return iGetTable(inf, key, v, 2, 1, &rows) == 0 && rows == 2 && iValuesFinite(inf, key, v, 2) == 0
               ? 1
               : -1;
}

// Checks all n numbers before changing one. 2.5 fails against its floor of 2; NaN and infinity
// fail the magnitude test. The range is symmetric, so -2147483647 passes and -2147483648 does not.
int Sensor_WholeValues(tInfo *inf, const char *key, double *v, int n)
{
    for (int k = 0; k < n; k++)
        if (!(std::fabs(v[k]) <= INT_MAX && v[k] == std::floor(v[k])))
            return iValueError(inf, key, "Value '%s' holds a number that is no whole number",
                               iValueText(inf, key));
    const char *text = iValueTextOpt(inf, key);
    // A negative n converted to size_t would ask for an enormous vector, hence the clamp to 0.
    std::vector<long> w(static_cast<size_t>(n > 0 ? n : 0));
    // The numbers are parsed again from the text, and v is replaced only when all n of them were
    // read as whole numbers. Otherwise it keeps the values that passed the check above.
    if (text != nullptr && n > 0 && iTextWholes(text, INT_MIN, INT_MAX, w.data(), n) == n)
        for (int k = 0; k < n; k++) v[k] = static_cast<double>(w[k]);
    return 0;
}

namespace {

// The blank-separated words of text.
std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    // Each pass cuts one word and moves b to the start of the next. A word that runs to the end of
    // the text sets b to npos and ends the loop, as trailing blanks do. "  a\tbc " gives "a" and
    // "bc".
    for (size_t b = text.find_first_not_of(" \t\r"); b != std::string::npos;) {
        const size_t e = text.find_first_of(" \t\r", b);
        words.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
        b = e == std::string::npos ? e : text.find_first_not_of(" \t\r", e);
    }
    return words;
}

} // namespace

// A key without text and a text of blanks alone both give an empty list, so the caller cannot tell
// them apart from the result.
std::vector<std::string> Sensor_ValueWords(tInfo *inf, const char *key)
{
    const char *text = iValueTextOpt(inf, key);
    return text != nullptr ? wordsOf(text) : std::vector<std::string>{};
}

std::vector<tSensorTextEntry> Sensor_TextEntries(tInfo *inf, const char *key)
{
    std::vector<tSensorTextEntry> entries;
    const char **lines = inf != nullptr ? iGetTxtOpt(inf, key) : nullptr;
    for (int l = 0; lines != nullptr && lines[l] != nullptr; l++) {
        const std::string line = iTextUncommented(lines[l]);
        if (line.empty()) continue;
        const size_t end = line.find_first_of(" \t\r");
        if (end != std::string::npos)
            iExtraWordsWarn(inf, key, line.c_str() + line.find_first_not_of(" \t\r", end));
        // The number stored is the line's position in the entry, counted from 1 with skipped lines
        // included. The lines "a", "" and "b 7" give a with 1 and b with 3, and the 7 only causes
        // a warning.
        entries.push_back({line.substr(0, end), l + 1});
    }
    // The entries hold their own copies of the words, so the line array can be released here.
    std::free(lines);
    return entries;
}

int Sensor_KeyError(tInfo *inf, const char *key, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string text = withValue(inf, key, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s" because it contains the value from the file; a percent
    // sign in it would otherwise be read as a format.
    return iValueError(inf, key, "%s", text.c_str());
}

int Sensor_KeyWarn(tInfo *inf, const char *key, const char *fmt, ...)
{
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    const char *value = iValueText(inf, key);
    if (value[0] == '\0') return iValueWarn(inf, key, "%s", text);
    return iValueWarn(inf, key, "%s, value '%s'", text, value);
}

// Tells the caller where a sensor's parameters are: a handle plus the prefix to put before each
// key. Without a file name they stay in the given file under the given prefix; with one they are
// in a new handle with an empty prefix. With the prefix "S.0." the file name is read from
// "S.0.FName". Both pointers are null on failure. In the first case the returned prefix is the
// caller's own pointer, so its string must outlive the result.
tSensorParamInfo getSensorParameterInfo(tInfo *file, const char *prefix, int fileId,
                                        const char *kind, const char *label)
{
    const tSensorParamInfo failed = {nullptr, nullptr};
    if (file == nullptr || prefix == nullptr || kind == nullptr) return failed;
    if (label == nullptr) label = "";

    const std::string fnameKey = std::string(prefix) + "FName";
    const char *fname = iGetStrOpt(file, fnameKey.c_str(), "");
    if (fname == nullptr || fname[0] == '\0') return {file, prefix};
    // The value belongs to the vehicle file's handle; keep a copy for the messages.
    const std::string name = fname;

    tInfo *inf = InfoNew();
    if (inf == nullptr) return failed;
    // An id the bindings refuse would leave the handle to nobody.
    if (InfoParam_Bind(fileId, inf) != 0) {
        InfoDelete(inf);
        return failed;
    }
    InfoParam_MarkForDeletion(fileId);

    if (read_SensorIFile(inf, name.c_str()) != 0) {
        // Reported against the file and key that name the parameter file, since that is where the
        // user finds the reference, and not against the new handle.
        iValueError(file, fnameKey.c_str(), "%s: Error reading param file \"%s\"", label,
                    name.c_str());
        return failed;
    }
    if (SimCore_ParseFileIdent(inf, kind, SensorParam_FileVersion, SensorParam_FileVersion,
                               nullptr) != 0) {
        iValueError(file, fnameKey.c_str(), "%s: Invalid FileIdent in \"%s\"", label,
                    name.c_str());
        return failed;
    }
    return {inf, ""};
}

// ---- material library ----

void publishChunkZidMsg(const void *data, int size)
{
    // The callback returns nothing, so a refused chunk is not visible to sendMsgChunks through it.
    SensorMsg_Publish(SensorMsgId_Chunk, data, size);
}

// Sends the library only as a whole: it is read and checked completely first, and an error counted
// in between stops the sending even if readMatLib returned 0.
int Sensor_ReadSendMatLib(void)
{
    std::vector<unsigned char> payload;
    int errCount0 = 0;
    int rv = readMatLib(payload, &errCount0);
    // A missing required number passes the checks as 0; only the error counts tell.
    if (rv == 0 && GetInfoErrorCount() + Log_nError.load() != errCount0) rv = -1;
    if (rv == 0) {
        // The size fits an int because readMatLib limits the number of materials. A result of 0
        // chunks or less counts as failure.
        const int nChunks = sendMsgChunks(0, SensorMatLib_MsgIdField, SensorMatLib_ChunkKind, 0, 1,
                                          payload.data(), static_cast<int>(payload.size()),
                                          SensorMatLib_MaxChunkSize, publishChunkZidMsg);
        rv = nChunks > 0 ? 0 : -1;
    }
    if (rv != 0) LogErrF(EC_Init, "%s: Reading MaterialLib failed.", MatLibName);
    return rv;
}

// ---- field of view and mounting ----

int Sensor_checkFieldOfViewMax(const double value[2], const double limit[2])
{
    // An angle equal to its limit passes. A NaN passes as well, because both comparisons are
    // false; it is Sensor_checkFieldOfViewMin that refuses it.
    return value[0] > limit[0] || value[1] > limit[1] ? -1 : 0;
}

// The limit itself is excluded here: an angle equal to it returns -1, unlike in the maximum check.
int Sensor_checkFieldOfViewMin(const double value[2], const double limit[2])
{
    // Written as "not above" so that a NaN opening angle fails too.
    return !(value[0] > limit[0]) || !(value[1] > limit[1]) ? -1 : 0;
}

// Splits a rotation matrix M = Rz * Ry * Rx into angles about x, y and z in radians. Each angle is
// found with the previous ones already undone, so the order rz, ry, rx must be kept. A quarter
// turn about z has M[0][0] = 0 and M[1][0] = 1, which gives rz = pi/2 and 0 for the other two.
void Sensor_getRotationAngles(const double M[3][3], double out[3])
{
    const double rz = std::atan2(M[1][0], M[0][0]);
    const double cz = std::cos(rz), sz = std::sin(rz);
    // With rz undone, the second argument is the cosine of ry as a non-negative number, which
    // keeps ry within -pi/2 to pi/2.
    const double ry = std::atan2(-M[2][0], M[0][0] * cz + M[1][0] * sz);
    const double cy = std::cos(ry), sy = std::sin(ry);
    // These are the sine and cosine of rx left after undoing rz and ry. At ry = pi/2 with M[0][0]
    // and M[1][0] exactly 0, rz comes out as 0 and the whole remaining turn goes into rx, so the
    // angles still reproduce M.
    const double rx = std::atan2(sy * (M[0][1] * cz + M[1][1] * sz) + cy * M[2][1],
                                 sy * (M[0][2] * cz + M[1][2] * sz) + cy * M[2][2]);
    out[0] = rx;
    out[1] = ry;
    out[2] = rz;
}

// fmt must contain exactly one string conversion, which receives who. The constant -1 lets a
// caller log and fail in a single return statement.
int Sensor_InitFail(const char *fmt, const char *who)
{
    LogErrF(EC_Init, fmt, who);
    return -1;
}
