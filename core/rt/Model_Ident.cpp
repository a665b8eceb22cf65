// Identification of a sub-model's kind from its parameters: the "<prefix>.Kind" key of an
// inline configuration, the FileIdent of an external sub-model file named by "<prefix>.FName",
// and the FileIdent check of ordinary parameter files. Runs in the test-run start thread.
#include "core/rt/Model.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model_Internal.h"
#include "core/rt/SimCore.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Longest kind name in characters; both buffers below add one byte for the terminating zero. A
// name of 127 characters fits, one of 128 makes scanWord fail and so turns into an illegal value
// or format error, never a shortened name.
constexpr int KindNameMax = 127;
constexpr int ProductFileVersion = 14; // version of built-in kinds' external files

// Kept apart from ExtKindBuf so that a kind read from a key survives a later parse of an external
// ident, and the other way round. Both are shared by all callers without a lock, so a caller that
// needs the name for longer must copy it.
char KindKeyBuf[KindNameMax + 1]; // kind name parsed from a kind key
char ExtKindBuf[KindNameMax + 1]; // kind name parsed from an external ident

// Reports a failure: logged, or handed back through err.
void fail(int *err, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// With err given, only the code is stored and the message is never formatted. That is what makes
// the NoLogErr variants silent, while the logging variants pass a null err to reach the code
// below.
void fail(int *err, int code, const char *fmt, ...)
{
    if (err != nullptr) {
        *err = code;
        return;
    }
    // vsnprintf cuts a longer message at 2047 characters, so a long ident or path shortens the
    // text but cannot overrun the buffer.
    char msg[2048];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    LogErrStr(EC_Init, msg);
}

// ", file '<path>'" for a handle read from a file, else "": a message about a file's ident
// names the file (four tires, a brake and a steering all have one).
std::string inFile(tInfo *inf)
{
    const char *f = inf != nullptr ? iGetFilename(inf) : "";
    // A handle read from memory has a name in parentheses, no file.
    return f != nullptr && f[0] != '\0' && f[0] != '(' ? std::string(", file '") + f + "'"
                                                       : std::string();
}

bool isBlank(char c)
{
    // The cast matters where char is signed: a byte above 127, such as an accented letter, would
    // otherwise reach isspace as a negative number, which is undefined.
    return isspace(static_cast<unsigned char>(c)) != 0;
}

const char *skipBlanks(const char *s)
{
    while (isBlank(*s)) s++;
    return s;
}

// "%s": a run of non-blank characters after optional blanks, into buf. False when there is
// none or it does not fit; *rest points behind it.
bool scanWord(const char *s, char (&buf)[KindNameMax + 1], const char **rest)
{
    s = skipBlanks(s);
    // w marks the start of the word while s runs on to the blank or terminating zero behind it.
    // For "  MyTire 3" the word is "MyTire" and *rest points at " 3", ready for the version
    // reader.
    const char *w = s;
    while (*s != '\0' && !isBlank(*s)) s++;
    size_t len = static_cast<size_t>(s - w);
    // Checked before the copy, so a refused word leaves buf as it was and *rest unset; callers
    // must not read rest after false.
    if (len == 0 || len > KindNameMax) return false;
    memcpy(buf, w, len);
    buf[len] = '\0';
    *rest = s;
    return true;
}

bool versionOk(int v, int minVer, int maxVer)
{
    // Either bound below zero switches the check off, which is how identify accepts whatever
    // version it finds. With bounds 3 and 5, version 4 passes and 6 does not; with 0 and 0, only
    // version 0 passes.
    if (minVer < 0 || maxVer < 0) return true;
    if (minVer == maxVer) return v == minVer;
    return minVer <= v && v <= maxVer;
}

// The version refusal of prefix's key or file ident in inf, naming the file.
void failVersion(int *err, tInfo *inf, const char *prefix, int v, int minVer, int maxVer)
{
    const std::string in = inFile(inf);
    if (minVer == maxVer)
        fail(err, -3, "%s: Unsupported version (got %d, expected %d)%s", prefix, v, minVer,
             in.c_str());
    else
        fail(err, -3, "%s: Unsupported version (got %d, expected %d..%d)%s", prefix, v, minVer,
             maxVer, in.c_str());
}

// "Vantorix-<name>": true when ident begins with it; *rest points behind it.
bool matchProduct(const char *ident, const char *name, const char **rest)
{
    // np leaves out the terminating zero that sizeof counts, so strncmp compares only the visible
    // prefix. The second comparison is reached only when the first np characters match, hence
    // ident + np never points beyond the string.
    static const char Product[] = "Vantorix-";
    size_t np = sizeof Product - 1, nn = strlen(name);
    if (strncmp(ident, Product, np) != 0 || strncmp(ident + np, name, nn) != 0) return false;
    *rest = ident + np + nn;
    return true;
}

// Version of a file type ident "Vantorix-<typeName> <version>"; false when it does not match.
bool parseTypeIdent(const char *ident, const char *typeName, int *v)
{
    const char *rest;
    // Only a result of 1, a version that was read, is good enough here. An ident without a version
    // is therefore a format failure, whereas a kind key without one is accepted as version 0.
    return matchProduct(ident, typeName, &rest) && model_VersionWord(rest, v) == 1;
}

// Kind and version of an external ident "Vantorix-<className>-<kind> <version>".
bool parseExtIdent(const char *ident, const char *className, int *v)
{
    const char *rest;
    // The dash must follow the class name directly, because one class name can begin another. With
    // class "Tire", the ident "Vantorix-TireCPMod-X 3" leaves "CPMod-X 3" and is refused, while
    // "Vantorix-Tire-X 3" leaves "-X 3" and gives kind "X", version 3.
    if (!matchProduct(ident, className, &rest) || *rest != '-') return false;
    return scanWord(rest + 1, ExtKindBuf, &rest) && model_VersionWord(rest, v) == 1;
}

tInfo *identify(tParamIdent *id, tInfo *inf, unsigned modelClass, const char *prefix,
                const char *defaultKind)
{
    // Reset before the first possible return, so that a caller never sees values of an earlier
    // identification after a failure.
    id->inf = nullptr;
    id->isExternal = 0;
    id->version = -1;
    id->kind = nullptr;

    if (modelClass < 1 || modelClass > ModelClass_Last) {
        LogErrF(EC_Init, "Vehicle/Testrun_IdentifyParams(): Invalid modelclass %d",
                static_cast<int>(modelClass));
        return nullptr;
    }
    tInfo *h = SimCore_GetParamHandle(inf, prefix);
    if (h == nullptr) return nullptr;
    id->inf = h;
    // SimCore_GetParamHandle returns inf itself for an inline configuration, so a different
    // pointer means a handle newly read from a file. The caller tells from this flag whether it
    // has a handle to delete.
    id->isExternal = h != inf;

    int v = 0;
    if (!id->isExternal) {
        // A kind without a version is recorded as version 0; -1 stays only when the key could not
        // be parsed. The handle is returned in both cases, so callers have to look at id->kind to
        // see a failure.
        id->kind = SimCore_ParseKindKey(inf, prefix, defaultKind, -1, -1, &v);
        if (id->kind != nullptr) id->version = v;
        return h;
    }

    const char *kind = SimCore_ParseExtFileIdent(h, Model_Class2Str(modelClass), -1, -1, &v);
    if (kind == nullptr) return h;
    id->kind = kind;
    id->version = v;

    int origin = ModelOrigin_User;
    // The look-up serves only to learn the origin. A kind that nothing serves keeps its name and
    // version here, which leaves it to the owner's own look-up to report it as unknown.
    if (Model_Lookup2(static_cast<int>(modelClass), kind, &origin) == nullptr) return h;
    // Only origin 1 gets past this line. User kinds and FMU proxies have origin 0, and origin 3
    // contains the bit 2, so these keep whatever version their file states. A built-in kind of
    // origin 1 with version 13 in its file is refused below.
    if (origin == ModelOrigin_User || (origin & ModelOrigin_NoVersionCheck) != 0) return h;
    if (v != ProductFileVersion) {
        LogErrF(EC_Init, "%s: Unsupported version (got %d, expected %d)", kind, v,
                ProductFileVersion);
        // Withdraws the kind but not id->inf, since the external handle still has to reach the
        // caller for deletion.
        id->version = -1;
        id->kind = nullptr;
    }
    return h;
}

} // namespace

tInfo *SimCore_GetParamHandle(tInfo *inf, const char *prefix)
{
    std::string fnameKey = std::string(prefix) + ".FName";
    std::string kindKey = std::string(prefix) + ".Kind";
    const char *fname = iGetStrOpt(inf, fnameKey.c_str(), "");
    // An empty file name counts as none, so the parameters are then taken from inf itself.
    if (fname == nullptr || *fname == '\0') return inf;

    if (iEntryExists(inf, kindKey.c_str())) {
        LogErrF(EC_Init, "%s: It's not allowed to use keys '%s' and '%s' together%s", prefix,
                kindKey.c_str(), fnameKey.c_str(), inFile(inf).c_str());
        return nullptr;
    }

    const char *sub = "Misc";
    // The driver prefix must match exactly, but 14 is the length of "VehicleControl", so any
    // longer prefix that begins with it also selects that folder. All other sub-models are looked
    // for in "Misc".
    if (strcmp(prefix, "Vehicle.UserDriver.Long") == 0)
        sub = "UserDriver";
    else if (strncmp(prefix, "VehicleControl", 14) == 0)
        sub = "VehicleControl";
    const char *projectDir = SimCore.ProjectDir != nullptr ? SimCore.ProjectDir : "";
    const char *dataDir = SimCore.DataDir != nullptr ? SimCore.DataDir : "Data";

    std::string path = PathJoin(4, projectDir, dataDir, sub, fname);
    // The result only tells whether the project's file can be found; the file is then read through
    // path. Otherwise path is rebuilt without the project directory, and if that file is missing
    // too, the read below fails. Freeing a null result is harmless.
    char *found = InfoLocateFile(path.c_str(), 0);
    if (found == nullptr) path = PathJoin(3, dataDir, sub, fname);
    free(found);

    // The reader reports its own problems under the prefix; a file with syntax errors is as
    // unusable as a missing one.
    tInfo *h = InfoNew();
    if (h == nullptr) return nullptr;
    if (iRead2(nullptr, h, path.c_str(), prefix) != 0) {
        // The caller receives only NULL and could not release the new handle, so it has to go
        // here.
        InfoDelete(h);
        return nullptr;
    }
    return h;
}

const char *SimCore_ParseKindKeyNoLogErr(tInfo *inf, const char *prefix, const char *defaultKind,
                                         int minVer, int maxVer, int *version, int *err)
{
    std::string key = std::string(prefix) + ".Kind";
    const char *value = iGetStrOpt(inf, key.c_str(), nullptr);
    // The default takes the same route as a configured value, so it may carry a version as well:
    // "Foo 3" gives kind "Foo" and version 3.
    if (value == nullptr || *value == '\0') value = defaultKind;
    if (value == nullptr) {
        fail(err, -1, "%s: Missing parameter '%s'%s", prefix, key.c_str(), inFile(inf).c_str());
        return nullptr;
    }

    if (version != nullptr) *version = 0;
    const char *rest;
    int v = 0; // a missing version reads as 0
    // Only a negative result, a refused version word, is an error; a kind without a version leaves
    // v at 0. The order matters too, because rest is set only once scanWord has succeeded.
    if (!scanWord(value, KindKeyBuf, &rest) || model_VersionWord(rest, &v) < 0) {
        fail(err, -2, "%s: Illegal value for key '%s'%s", prefix, key.c_str(), inFile(inf).c_str());
        return nullptr;
    }
    // Stored before the range check, so a caller still gets the offending version when it is
    // refused as unsupported. The file ident parsers store it only after the check and leave 0 in
    // that case.
    if (version != nullptr) *version = v;

    if (!versionOk(v, minVer, maxVer)) {
        failVersion(err, inf, prefix, v, minVer, maxVer);
        return nullptr;
    }
    if (err != nullptr) *err = 0;
    return KindKeyBuf;
}

const char *SimCore_ParseKindKey(tInfo *inf, const char *prefix, const char *defaultKind,
                                 int minVer, int maxVer, int *version)
{
    return SimCore_ParseKindKeyNoLogErr(inf, prefix, defaultKind, minVer, maxVer, version, nullptr);
}

namespace {

int parseFileIdent(tInfo *inf, const char *typeName, const char *altTypeName, int minVer,
                   int maxVer, int *version, int *err)
{
    const char *ident = iGetStrOpt(inf, "FileIdent", nullptr);
    // Only an absent entry is reported as missing. An empty ident goes on and fails as an
    // unsupported format, code -2.
    if (ident == nullptr) {
        fail(err, -1, "%s: Missing FileIdent%s", typeName, inFile(inf).c_str());
        return -1;
    }

    // From here on a refused ident leaves 0 in *version, while a missing FileIdent leaves the
    // caller's value untouched.
    if (version != nullptr) *version = 0;
    int v = 0;
    // The type the ident gives, which a refused version names: a car's file is no truck's.
    const char *type = nullptr;
    if (parseTypeIdent(ident, typeName, &v))
        type = typeName;
    else if (altTypeName != nullptr && parseTypeIdent(ident, altTypeName, &v))
        type = altTypeName;
    if (type == nullptr) {
        char expected[512];
        if (altTypeName != nullptr)
            snprintf(expected, sizeof expected, "Vantorix-%s or Vantorix-%s", typeName,
                     altTypeName);
        else
            snprintf(expected, sizeof expected, "Vantorix-%s", typeName);
        fail(err, -2, "%s: Unsupported file format (got '%s', expected '%s')%s", typeName, ident,
             expected, inFile(inf).c_str());
        return -1;
    }
    if (!versionOk(v, minVer, maxVer)) {
        failVersion(err, inf, type, v, minVer, maxVer);
        return -1;
    }
    if (version != nullptr) *version = v;
    if (err != nullptr) *err = 0;
    return 0;
}

} // namespace

int SimCore_ParseFileIdent2(tInfo *inf, const char *typeName, const char *altTypeName, int minVer,
                            int maxVer, int *version)
{
    return parseFileIdent(inf, typeName, altTypeName, minVer, maxVer, version, nullptr);
}

int SimCore_ParseFileIdentNoLogErr(tInfo *inf, const char *typeName, int minVer, int maxVer,
                                   int *version, int *err)
{
    return parseFileIdent(inf, typeName, nullptr, minVer, maxVer, version, err);
}

int SimCore_ParseFileIdent(tInfo *inf, const char *typeName, int minVer, int maxVer, int *version)
{
    return SimCore_ParseFileIdent2(inf, typeName, nullptr, minVer, maxVer, version);
}

const char *SimCore_ParseExtFileIdentNoLogErr(tInfo *inf, const char *className, int minVer,
                                              int maxVer, int *version, int *err)
{
    const char *ident = iGetStrOpt(inf, "FileIdent", nullptr);
    if (ident == nullptr) {
        fail(err, -1, "%s: Missing FileIdent%s", className, inFile(inf).c_str());
        return nullptr;
    }

    if (version != nullptr) *version = 0;
    int v = 0;
    // The kind is written to ExtKindBuf during this call, so even an ident refused afterwards for
    // its version may have replaced the name from an earlier call.
    if (!parseExtIdent(ident, className, &v)) {
        fail(err, -2, "%s: Unsupported file format (got '%s', expected 'Vantorix-%s...')%s",
             className, ident, className, inFile(inf).c_str());
        return nullptr;
    }
    if (!versionOk(v, minVer, maxVer)) {
        failVersion(err, inf, className, v, minVer, maxVer);
        return nullptr;
    }
    if (version != nullptr) *version = v;
    if (err != nullptr) *err = 0;
    return ExtKindBuf;
}

const char *SimCore_ParseExtFileIdent(tInfo *inf, const char *className, int minVer, int maxVer,
                                      int *version)
{
    return SimCore_ParseExtFileIdentNoLogErr(inf, className, minVer, maxVer, version, nullptr);
}

int SimCore_KindKeyMeansExtFile(const char *key)
{
    // "FileIdent" is also what Model_KindKey returns for external parameters, so its result can be
    // handed on as the key to SimCore_GetKindInfo.
    return key == nullptr || *key == '\0' || strcmp(key, "FileIdent") == 0;
}

const char *SimCore_GetKindInfo(tInfo *inf, int modelClass, const char *key, int minVer, int maxVer,
                                int *version)
{
    if (!SimCore_KindKeyMeansExtFile(key)) {
        std::string prefix = key;
        // SimCore_ParseKindKey appends ".Kind" itself, so the five characters are taken off first:
        // "Tire.Kind" becomes "Tire". A key without ".Kind" is used as the prefix unchanged.
        if (prefix.find(".Kind") != std::string::npos) prefix.resize(prefix.size() - 5);
        return SimCore_ParseKindKey(inf, prefix.c_str(), nullptr, minVer, maxVer, version);
    }
    return SimCore_ParseExtFileIdent(inf, Model_Class2Str(static_cast<unsigned>(modelClass)),
                                     minVer, maxVer, version);
}

const char *Model_KindKey(const tParamIdent *id, const char *keyPrefix)
{
    // Static so that the returned pointer outlives the call; the next assignment may move or
    // overwrite the text.
    static std::string key;
    key = id != nullptr && id->isExternal ? std::string("FileIdent")
                                          : std::string(keyPrefix ? keyPrefix : "") + ".Kind";
    return key.c_str();
}

tInfo *SimCore_Identify_VhclParams(tParamIdent *id, tInfo *inf, unsigned modelClass,
                                   const char *prefix, const char *defaultKind)
{
    // Same work as the test-run variant: both only forward to identify, so a change there affects
    // vehicle and test-run parameters alike.
    return identify(id, inf, modelClass, prefix, defaultKind);
}

tInfo *SimCore_Identify_TestrunParams(tParamIdent *id, tInfo *inf, unsigned modelClass,
                                      const char *prefix, const char *defaultKind)
{
    return identify(id, inf, modelClass, prefix, defaultKind);
}
