// Road file reader: identification by file ident and version, the test run's road keys and the
// road-wide keys, the sections in their fixed order through the section table, the finishing
// passes, and the token readers and key helpers that every section reader uses. Runs once per
// road on the caller's thread; nothing here runs per cycle.
#include "road/file/RoadFile.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/core/ROAD_U8.h"
#include "road/core/Road.h"
#include "road/core/RoadMarkerType.h"
#include "road/core/RoadObject.h"
#include "road/file/RoadFileConvert.h"
#include "road/file/RoadFile_Internal.h"
#include "road/file/RoadNamedValue.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char TestRunWord[] = "Vantorix-TestRun";
const char RoadWord[] = "QORRoad";

// A named file being read: a road file named by a test run must hold the road itself.
thread_local int NamedFileDepth = 0;


// What the next blank-separated token of a value is to an id.
enum class tIdToken { None, Word, Id, Tail };

// The next token of *s (blanks and tabs skipped; *s moves past it), told as every reader tells a
// word (iWordWhole): a whole number within int (Id, into *value), no number at all (Word: the
// file gives no id there; "info" too), or a number with a tail, no whole one or beyond int
// ("12abc", "12.5", "inf", 2^31: Tail, the token into *bad).
tIdToken idToken(const char **s, int *value, std::string *bad = nullptr)
{
    const char *p = *s + strspn(*s, " \t");
    const size_t len = strcspn(p, " \t\r\n");
    *s = p + len;
    if (len == 0) return tIdToken::None;
    const std::string tok(p, len);
    long id = 0;
    const int r = iWordWhole(tok.c_str(), INT_MIN, INT_MAX, &id);
    if (r == 1) {
        *value = int(id);
        return tIdToken::Id;
    }
    if (r == 0) return tIdToken::Word;
    if (bad) *bad = tok;
    return tIdToken::Tail;
}

bool isSep(char c)
{
    return c == ' ' || c == '\t' || c == ';';
}

// ---- the ids a file names ----

// The highest object id the file asks for (-1 for none): the first integer of every "<key>.ID",
// of the entries of the lists that begin with their object's id, and of every row of the tables
// whose rows do (nodes, support points, path nodes, and the point lists of files before 14).
// Only the road's own keys (the prefix's, and the routes') are looked at.
int highestIdAskedFor(const tRoadFileRd *rd)
{
    static const char *const Lists[] = {"LanePath",         "UserPath",
                                        "ConPath",          "Control.TrfLight",
                                        "Control.RightOfWay"};
    static const char *const Tables[] = {"Width",           "Nodes",        "Points",
                                         "ElevationProfile", "SlopeProfile", "CamberProfile",
                                         "LateralCenterLineOffset"};
    const size_t nPrefix = strlen(rd->Prefix);
    int most = -1;
    auto take = [&](const char *text) {
        int id = -1;
        if (text && idToken(&text, &id) == tIdToken::Id && id <= ROAD_OBJID_MAX)
            most = std::max(most, id);
    };
    char **keys = InfoListKeys(rd->Inf, "", 3);
    for (char **k = keys; k && *k; k++) {
        const char *key = *k;
        if (strncmp(key, rd->Prefix, nPrefix) == 0)
            key += nPrefix;
        else if (strncmp(key, "Route.", 6) != 0)
            continue;
        const char *dot = strrchr(key, '.');
        const char *last = dot ? dot + 1 : key;
        const char *v = nullptr;
        if (strcmp(last, "ID") == 0) {
            if (InfoGetStr(&v, rd->Inf, *k) == 0) take(v);
            continue;
        }
        bool listEntry = false;
        for (const char *l : Lists) {
            const size_t n = strlen(l);
            listEntry = listEntry || (strncmp(key, l, n) == 0 && key[n] == '.' && dot == key + n &&
                                      last[strspn(last, "0123456789")] == '\0');
        }
        if (listEntry && InfoGetStr(&v, rd->Inf, *k) == 0) {
            take(v);
            continue;
        }
        bool table = rd->Major < 14 && strcmp(last, "PointList") == 0;
        for (const char *t : Tables) table = table || strcmp(last, t) == 0;
        const char **rows = nullptr;
        if (!table || InfoKeyKind(rd->Inf, *k) != 2 || InfoGetTxt(&rows, rd->Inf, *k) != 0) continue;
        for (const char **r = rows; r && *r; r++) take(*r);
        free(rows); // the array is ours, its lines the handle's
    }
    InfoFreeTxt(keys);
    return most;
}

// ---- general keys ----

// "Road.Lane": a text of no side (the names compare exactly) leaves the side undefined, said.
void setDriveSide(tRoadInst *road, const char *lane)
{
    int side = ROAD_SIDE_UNDEFINED;
    if (lane && strcmp(lane, "center") == 0)
        side = ROAD_CENTER;
    else if (lane && strcmp(lane, "right") == 0)
        side = ROAD_RIGHTHAND;
    else if (lane && strcmp(lane, "left") == 0)
        side = ROAD_LEFTHAND;
    else if (lane && *lane)
        roadFileWarnKey(road, "Road.Lane",
                        "driving side '%s' is none of center, right, left (names compare "
                        "exactly): undefined",
                        lane);
    RoadSetPathMode(road, side);
}

// "Country" and "Road.Country": the country and, when given, the fallback country.
void readCountry(tRoadInst *road, tInfo *inf, const char *key)
{
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, inf, key) != 0) return;
    char *cur = value, *country = nullptr, *fallback = nullptr;
    roadReadStrVal(&country, &cur);
    roadReadStrVal(&fallback, &cur);
    roadFileExtraRest(road, key, cur);
    RoadSetCountry(road, country);
    RoadSetCountryFB(road, fallback);
    free(country);
    free(fallback);
    free(value);
}

// The test run's own road keys, read before its "Road.FileIdent".
void readTestRunKeys(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    int i;
    double d;
    if (roadFileInt(road, inf, "Road.LinkMaxIter", &i)) road->LinkMaxIter = i;
    if (roadFileInt(road, inf, "Road.JuncMaxIter", &i)) road->JuncMaxIter = i;
    if (roadFileDbl(road, inf, "Road.LinkEPS", &d)) road->LinkEPS = d;
    if (roadFileDbl(road, inf, "Road.JuncEPS", &d)) road->JuncEPS = d;
    readCountry(road, inf, "Road.Country");
    roadFileReadSection(rd, ROAD_FSEC_TESTRUN_GCS);
    std::string lane;
    setDriveSide(road, roadReadInfoFileWord(&lane, inf, "Road.Lane") ? lane.c_str() : nullptr);
}

void readGeneralRd(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    tInfo *inf = rd->Inf;
    tRoadKey key;
    const char **txt = nullptr;
    if (InfoGetTxt(&txt, inf, key.f("%sDescription", rd->Prefix)) == 0) {
        char **copy = roadStrListDup(txt);
        free(txt); // the array is ours, its lines the handle's
        if (copy) {
            roadStrListFree(road->Description);
            road->Description = copy;
        }
    }
    int n;
    if (roadFileInt(road, inf, key.f("%sMaxUsedObjId", rd->Prefix), &n)) {
        if (n >= -1 && n < ROAD_OBJID_MAX) {
            roadSetFirstFreeObjectId(road, n + 1);
            road->FileMaxUsedObjId = n;
        } else
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Key '%s' ignored - %d is not a valid object id", key.Buf, n);
    } else {
        // A file another tool wrote may not say its highest id: the objects it gives no id are
        // handed ids above every id it names, so that none takes an id named later in the file
        // (whose object would then be refused).
        const int most = highestIdAskedFor(rd);
        if (most >= 0 && most < ROAD_OBJID_MAX && most + 1 > road->Obj.FirstFreeId)
            roadSetFirstFreeObjectId(road, most + 1);
    }
    for (int k = 0;; k++) {
        char *value = nullptr;
        if (roadReadInfoFileLine(&value, inf, key.f("%sRMT.%d", rd->Prefix, k)) != 0) break;
        char *cur = value, *name = nullptr, *format = nullptr;
        if (roadReadStrVal(&name, &cur) == 0 && name) {
            roadReadStrVal(&format, &cur);
            roadFileExtraRest(road, key.Buf, cur);
            RoadAddMarkerType(road, name, format);
        }
        free(name);
        free(format);
        free(value);
    }
    readCountry(road, inf, key.f("%sCountry", rd->Prefix));
    // Keywords (a country's code, a unit, a version) without their comment.
    std::string word;
    if (roadReadInfoFileWord(&word, inf, key.f("%sCountryFB", rd->Prefix)))
        RoadSetCountryFB(road, word.c_str());
    roadFileReadSection(rd, ROAD_FSEC_GCS);
    if (roadReadInfoFileWord(&word, inf, key.f("%sRST.Unit", rd->Prefix))) {
        // The road converts kmh and mph and takes any other unit for m/s.
        const char *u = word.c_str();
        if (*u && strcmp(u, "kmh") != 0 && strcmp(u, "mph") != 0 && strcmp(u, "ms") != 0)
            roadFileWarnKey(road, key.Buf,
                            "speed unit '%s' is none of kmh, mph, ms: the speeds by road type are "
                            "read in m/s",
                            u);
        RoadSetSpeedByTypeUnit(road, u);
    }
    const char *s = nullptr;
    // Text where a number belongs leaves the key out, named with the text.
    auto notNumber = [&](const std::string &bad) {
        roadFileIgnored(road, key.Buf, ("'" + bad + "' is not a number").c_str());
    };
    double v[8];
    std::string bad;
    if (InfoGetStr(&s, inf, key.f("%sRST", rd->Prefix)) == 0) {
        const int got = roadReadNumbers(s, v, 8, &bad);
        if (got == 8)
            for (int t = 0; t < 8; t++) RoadSetSpeedByType(road, t, v[t]);
        else if (got < 0)
            notNumber(bad);
    }
    if (InfoGetStr(&s, inf, key.f("%sBBox", rd->Prefix)) == 0) {
        // xmin xmax ymin ymax zmin zmax, into the box's minima and maxima
        const int to[6] = {0, 3, 1, 4, 2, 5};
        const int got = roadReadNumbers(s, v, 6, &bad);
        for (int j = 0; j < got; j++) road->BBox[to[j]] = v[j];
        if (got < 0) notNumber(bad);
    }
    roadFileReadSection(rd, ROAD_FSEC_VISUALIZATION);
    if (roadFileInt(road, inf, key.f("%sPathMode", rd->Prefix), &n)) RoadSetPathMode(road, n);
    if (roadFileInt(road, inf, key.f("%sGradeAndSlopeInPercentage", rd->Prefix), &n) && n == 1)
        road->FileFlags |= ROAD_FILE_PERCENT;
    if (roadReadInfoFileWord(&word, inf, key.f("%sLibVersion", rd->Prefix)) &&
        (word == "10.0" || word == "10.0.1"))
        road->FileFlags |= ROAD_FILE_DJGRADIENT;
}

// ---- the reading order ----

// The finishing pass, and its stand-in until the road builder comes: the update of every
// phase, after which the road may be evaluated.
int finish(tRoadInst *road)
{
    if (RoadFile_Build.BuilderFinish) return RoadFile_Build.BuilderFinish(road);
    const int rc = roadUpdate(road, ROAD_UPD_NONE);
    if (rc == 0) roadSetValid(road);
    return rc;
}

int finishQuietly(tRoadInst *road, const char *which)
{
    roadLog(road, 0, ROAD_MSG_DEBUG, which);
    roadDisableLog(road);
    const int rc = finish(road);
    roadEnableLog(road);
    return rc;
}

// Steps 11 to 21 of the reading order: everything after the junctions up to the notes. The
// result so far, or a negative code of the first finishing pass or the routes.
int readAfterJunctions(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    roadFileReadList(rd, ROAD_FSEC_GLOBALRL, "%sGlobalRL.%d", 1, nullptr);
    roadFileReadSection(rd, ROAD_FSEC_LANEPATHS);
    if (RoadFile_Build.ComplementLanePaths) RoadFile_Build.ComplementLanePaths(road);
    roadFileReadSection(rd, ROAD_FSEC_USERPATHS);
    roadUpdate(road, ROAD_UPD_NONE);
    roadFileReadList(rd, ROAD_FSEC_CONPATHS, "%sConPath.%d", 1,
                     "Reading connection path '%s' - failed");
    roadFileReadList(rd, ROAD_FSEC_CUSTOMPATHS, "%sCustomPath.%d", 0, nullptr);
    roadFileReadSection(rd, ROAD_FSEC_CONTROLLERS);
    // The objects written below each reference line; lines made meanwhile are visited too. The
    // walk skips the empty pages of the table: a file's ids may reach far past its objects.
    if (roadFileHasReader(rd, ROAD_FSEC_RLOBJECTS, ROAD_FSEC_READENTRY)) {
        tRoadKey key;
        int id = 0;
        for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
            if (e->Type == ROAD_OT_REFLINE)
                roadFileSectionGet(ROAD_FSEC_RLOBJECTS)
                    ->ReadEntry(rd, key.f("%sRL.%d", rd->Prefix, id), id);
    }
    road->Mode &= ~unsigned(ROAD_MODE_READSECT);
    if (roadInterrupted(road)) return ROAD_ERR_INTERRUPTED;
    const int r = finishQuietly(road, "Reading - first call of BuilderFinish");
    if (r < 0) {
        roadLog(road, r, ROAD_MSG_ERROR, "Reading failed - unable to finish road (%d)", r);
        return r;
    }
    if (roadInterrupted(road)) return ROAD_ERR_INTERRUPTED;
    if (roadFileReadCounted(rd, ROAD_FSEC_ROUTES, "", "Route", 1, ROAD_ERR_ROUTEREAD,
                            "Error occurred while reading '%s'") < 0)
        return -1;
    roadFileReadCounted(rd, ROAD_FSEC_NOTES, rd->Prefix, "Note", 0, 0, nullptr);
    return r;
}

int readRoad(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    RoadSetInvalid(road);
    roadCompatDropDeprecatedJunctionZ(road); // what an earlier read left
    road->Mode |= ROAD_MODE_READING | ROAD_MODE_READSECT;
    if (rd->Major <= 11) road->Mode |= ROAD_MODE_PEND110;
    if (rd->Major <= 13) road->Mode |= ROAD_MODE_PEND130;

    const int storedFrom = road->nMsg;
    roadFileReadSection(rd, ROAD_FSEC_MESSAGES);
    const int storedTo = road->nMsg;
    // The file's stored messages hold what the read that made the file said: said once more
    // by this read, it is not kept twice (a road that keeps its messages would grow by it at
    // every save).
    struct tDropRepeated {
        tRoadInst *Road;
        int From, To;
        ~tDropRepeated() { roadDropRepeatedMessages(Road, From, To); }
    } dropRepeated{road, storedFrom, storedTo};
    road->FileMaxUsedObjId = -2;
    readGeneralRd(rd);
    roadFileReadSection(rd, ROAD_FSEC_TERRAIN);
    roadFileReadSection(rd, ROAD_FSEC_MATERIAL);
    roadFileReadCounted(rd, ROAD_FSEC_BGIMAGES, rd->Prefix, "BgImage", 0, -1,
                        "Reading background image '%s' failed");
    const int nLinks = countInfoListKeys(rd->Major, rd->Inf, rd->Prefix, "Link");
    if (nLinks >= 1) {
        rd->LJ = static_cast<tRoadLinkJunc *>(roadMemCalloc(nLinks, sizeof(tRoadLinkJunc)));
        rd->LJCap = rd->LJ ? nLinks : 0;
    }
    int result = roadFileReadCounted(rd, ROAD_FSEC_LINKS, rd->Prefix, "Link", 0,
                                     ROAD_ERR_LINKREAD, "Reading link '%s' failed");
    if (result == ROAD_ERR_LIMIT || roadInterrupted(road))
        result = result == ROAD_ERR_LIMIT ? result : ROAD_ERR_INTERRUPTED;
    else if (const int j = roadFileReadCounted(rd, ROAD_FSEC_JUNCTIONS, rd->Prefix, "Junction", 1,
                                               ROAD_ERR_JUNCTION, "Reading junction '%s' failed");
             j < 0)
        result = j == ROAD_ERR_LIMIT || roadInterrupted(road) ? j : ROAD_ERR_JUNCTION;
    else
        result = readAfterJunctions(rd);

    free(rd->LJ);
    rd->LJ = nullptr;
    rd->nLJ = rd->LJCap = 0;
    road->Mode &= ~unsigned(ROAD_MODE_READSECT);
    if (result == ROAD_ERR_LIMIT || result == ROAD_ERR_INTERRUPTED || roadInterrupted(road)) {
        // Nothing more is built of a road that is refused or abandoned: it stays invalid, to be
        // deleted (the finishing passes would cost as much again).
        for (unsigned bit : {unsigned(ROAD_MODE_READING), unsigned(ROAD_MODE_PEND110),
                             unsigned(ROAD_MODE_PEND130), unsigned(ROAD_MODE_CONPATHCONV)})
            road->Mode &= ~bit;
        RoadSetInvalid(road);
        roadCompatDropDeprecatedJunctionZ(road);
        return result == ROAD_ERR_LIMIT ? result : ROAD_ERR_INTERRUPTED;
    }
    finishQuietly(road, "Reading - second call of BuilderFinish");

    // Older versions are converted to the current meaning here.
    roadFileConvert(road);

    road->Mode &= ~unsigned(ROAD_MODE_READING);
    if (road->Mode & ROAD_MODE_CONVERTED)
        road->Mode = (road->Mode & ~unsigned(ROAD_MODE_CONVERTED)) | ROAD_MODE_CHANGED;
    else
        road->Mode &= ~unsigned(ROAD_MODE_CHANGED);
    roadObjectFinish(road);
    if (RoadFile_Build.Check) RoadFile_Build.Check(road);
    roadUpdateSetDependenciesAll(road, 0);
    if (RoadFile_Build.SetAllUpdateFlags) RoadFile_Build.SetAllUpdateFlags(road);
    if (RoadFile_Build.UnsetAutoMeshFlags) RoadFile_Build.UnsetAutoMeshFlags(road);
    road->FileMaxUsedObjId = -2;
    roadLog(road, 0, ROAD_MSG_DEBUG, "Reading - last call of BuilderFinish");
    finish(road);
    roadCheckForInvalidObjects(road);
    return result;
}

} // namespace

tRoadFileBuild RoadFile_Build = {};
tRoadFileLimits RoadFile_Limits = {4000000, 100000};

// ---- identification ----

int checkFileIdent(tRoadInst *road, tInfo *inf, const char *prefixWord, const char *product,
                   char msg[ROAD_FILEIDENT_MSGLEN])
{
    tRoadKey key;
    if (prefixWord)
        key.f("%s.FileIdent", prefixWord);
    else
        key.f("FileIdent");
    const char *given = nullptr;
    if (InfoGetStr(&given, inf, key.Buf) != 0) return strcmp(product, TestRunWord) == 0;
    // the value without its comment ("QORRoad 14.0 # written by hand")
    const std::string value = iValueText(inf, key.Buf);
    const char *v = value.c_str();
    if (strncmp(v, TestRunWord, 16) == 0) return 1;
    char word[64];
    int major = 0, minor = 0, used = 0;
    // The version is the last word: "QORRoad 14.0" and nothing after it but blanks ("14.0abc"
    // and "14.0.1" name no version the reader knows).
    if (sscanf(v, "%63s %d.%d%n", word, &major, &minor, &used) < 3 ||
        v[used + strspn(v + used, " \t\r\n")] != '\0') {
        snprintf(msg, ROAD_FILEIDENT_MSGLEN, "invalid FileIdent '%s'", v);
        return 0;
    }
    if (major == 11 && minor == 99) major = 12, minor = 0;
    if (strcmp(word, product) != 0) {
        snprintf(msg, ROAD_FILEIDENT_MSGLEN, "invalid product got '%s' expected '%s'", word,
                 product);
        return 0;
    }
    const char *const bad = "invalid file version got %d.%d accept %d.%d - %d.%d";
    if (major == 7 && minor >= 2) {
        snprintf(msg, ROAD_FILEIDENT_MSGLEN, bad, major, minor, 7, 0, 7, 1);
        return 0;
    }
    const bool ok = (major == 7 && minor <= 1) || (major >= 8 && major <= 14 && minor == 0);
    if (!ok) {
        snprintf(msg, ROAD_FILEIDENT_MSGLEN, bad, major, minor, 7, 0, 14, 0);
        return 0;
    }
    road->FileVersionMajor = major;
    road->FileVersionMinor = minor;
    if (major == 7 && minor == 0)
        road->FileFlags |= ROAD_FILE_V7;
    else
        road->FileFlags &= ~unsigned(ROAD_FILE_V7);
    return 1;
}

// ---- token readers ----

int readStringInto(char *out, int *length, char **cursor)
{
    *length = 0;
    if (!cursor || !*cursor || !**cursor) return -1;
    char *p = *cursor;
    if (p[0] == '-' && (p[1] == '\0' || p[1] == ' ')) {
        *cursor = p + 1;
        return 1;
    }
    int n = 0;
    if (p[0] == '$' && p[1] == '(') {
        // A named value in parentheses, kept as it is written; a part of it in double quotes
        // loses its quotes and may hold ')', and there a backslash escapes a backslash too (the
        // writer quotes texts that hold quotes, escaping both).
        out[n++] = '$', out[n++] = '(';
        char *q = p + 2;
        bool quoted = false;
        while (*q) {
            if (q[0] == '\\' && (q[1] == '"' || (quoted && q[1] == '\\'))) {
                out[n++] = q[1], q += 2;
            } else if (*q == '"') {
                quoted = !quoted, q++;
            } else if (*q == ')' && !quoted) {
                out[n++] = *q++;
                break;
            } else {
                out[n++] = *q++;
            }
        }
        if (*q) q++; // the separator after ')'
        *cursor = q;
    } else {
        while (isSep(*p)) p++;
        if (!*p) {
            *cursor = p;
            return -1;
        }
        if (*p == '"') {
            char *q = p + 1;
            while (*q && *q != '"') {
                const unsigned char next = static_cast<unsigned char>(q[1]);
                if (q[0] == '\\' && next >= 32 && next <= 127)
                    out[n++] = q[1], q += 2;
                else
                    out[n++] = *q++;
            }
            if (*q == '"') q++;
            *cursor = q;
        } else {
            char *q = p;
            while (*q && !isSep(*q)) out[n++] = *q++;
            if (*q) q++;
            *cursor = q;
        }
    }
    out[n] = '\0';
    *length = n;
    return 0;
}

int readString(char **text, char **cursor)
{
    if (text) *text = nullptr;
    if (!cursor || !*cursor || !**cursor) return -1;
    const char *p = *cursor;
    if (p[0] == '-' && (p[1] == '\0' || p[1] == ' ')) {
        *cursor = *cursor + 1;
        return 1;
    }
    auto *out = static_cast<char *>(roadMemAlloc(int(strlen(p) + 1), 1));
    if (!out) return -1;
    int n = 0;
    const int rc = readStringInto(out, &n, cursor);
    if (rc == 0 && n > 0 && text)
        *text = out;
    else
        free(out);
    return rc;
}

int roadReadStrVal(char **text, char **cursor)
{
    if (text) *text = nullptr;
    if (!cursor || !*cursor) return -1;
    while (**cursor == '=' || **cursor == ' ') (*cursor)++;
    return readString(text, cursor);
}

int roadReadIntVal(int *value, char **cursor)
{
    if (!cursor || !*cursor) return -1;
    char *p = *cursor;
    while (*p == '=' || *p == ' ') p++;
    if (!*p) {
        *cursor = p;
        return -1;
    }
    const size_t len = strcspn(p, " \t;\n\r");
    char tok[64];
    const bool fits = len < sizeof tok;
    if (fits) memcpy(tok, p, len), tok[len] = '\0';
    *cursor = p + len + (p[len] ? 1 : 0);
    if (!fits || len == 0) return 1;
    int x = 0;
    if (!roadIntParse(tok, &x)) return 1;
    if (value) *value = x;
    return 0;
}

// ---- key helpers ----

int roadReadInfoFileStr(char **text, tInfo *inf, const char *key)
{
    *text = nullptr;
    const char *v = nullptr;
    if (InfoGetStr(&v, inf, key) != 0) return -1;
    *text = roadStrDup(v, nullptr);
    return *text ? 0 : -1;
}

std::string roadTextUncommented(const char *text)
{
    if (!text) return "";
    if (!strchr(text, '#')) return text;
    return iValueUncommented(text);
}

int roadReadInfoFileLine(char **text, tInfo *inf, const char *key)
{
    *text = nullptr;
    const char *v = nullptr;
    if (InfoGetStr(&v, inf, key) != 0) return -1;
    *text = roadStrDup(roadTextUncommented(v).c_str(), nullptr);
    return *text ? 0 : -1;
}

bool roadReadInfoFileWord(std::string *word, tInfo *inf, const char *key)
{
    const char *v = nullptr;
    if (InfoGetStr(&v, inf, key) != 0 || !v) return false;
    *word = roadTextUncommented(v);
    return true;
}

void roadFileExtraWords(tRoadInst *road, const char *key, const char *words)
{
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Words '%s' behind the last field are ignored, key '%s'", words, key);
}

void roadFileExtraRest(tRoadInst *road, const char *key, const char *rest)
{
    if (!rest) return;
    const size_t b = strspn(rest, " \t;=\r\n");
    if (!rest[b]) return;
    std::string words(rest + b);
    const size_t e = words.find_last_not_of(" \t\r\n");
    words.erase(e + 1);
    roadFileExtraWords(road, key, words.c_str());
}

std::string roadWordsBehind(const char *text, int n)
{
    const std::string line = roadTextUncommented(text);
    const char *p = line.c_str();
    for (int i = 0; i < n && *p; i++) {
        p += strspn(p, " \t\r\n");
        p += strcspn(p, " \t\r\n");
    }
    return p + strspn(p, " \t\r\n");
}

bool roadNodeIdOf(tRoadInst *road, const char *key, int row, const char *text, int *id)
{
    *id = -1;
    // "-" is the writer's mark of a cell not given (an empty slot of the record).
    if (!text || !*text || strcmp(text, "-") == 0 || roadNVGetVal(text, id, ROAD_NV_INT) == 0)
        return true;
    *id = -1;
    roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
            "Value '%s' of row %d is no whole number (an object id), key '%s': the row is left out",
            text, row + 1, key);
    return false;
}

int roadGetObjId2Use(tRoadInst *road, tInfo *inf, const char *key, int *second)
{
    if (second) *second = -1;
    tRoadKey k;
    const char *v = nullptr;
    if (InfoGetStr(&v, inf, k.f("%s.ID", key)) != 0) return -1;
    // A word asks for no id (the road hands one out); a number with a tail is no id at all,
    // not the one its leading digits make.
    const char *text = v;
    int id = -1, b = -1;
    std::string bad;
    const tIdToken first = idToken(&v, &id, &bad);
    const tIdToken next = first == tIdToken::Id ? idToken(&v, &b, &bad) : tIdToken::None;
    if (first == tIdToken::Tail || next == tIdToken::Tail) {
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                "Key '%s' - '%s': '%s' is no object id (a whole number): the object is left out",
                k.Buf, text, bad.c_str());
        return ROAD_OBJID_REFUSED;
    }
    if (first != tIdToken::Id) return -1;
    if (second && next == tIdToken::Id) *second = b;
    // an id and at most a second one: words behind them ("523 the ring") are said, not dropped
    roadFileExtraRest(road, k.Buf, roadWordsBehind(text, next == tIdToken::Id ? 2 : 1).c_str());
    // An id above the file's own highest one would collide with the ids the road hands out
    // from there on (or fail later under another object's name): refused here, by its key.
    const int most = road ? road->FileMaxUsedObjId : -2;
    if (most >= -1 && id > most) {
        roadLog(road, ROAD_ERR_OBJID, ROAD_MSG_ERROR,
                "Key '%s' asks for object id %d, above the file's 'MaxUsedObjId' (%d)", k.Buf, id,
                most);
        return ROAD_OBJID_REFUSED;
    }
    return id;
}

int roadReadObjectTag(tRoadInst *road, tInfo *inf, int objId, const char *key)
{
    tRoadKey k;
    const char *v = nullptr;
    const int rc = InfoGetStr(&v, inf, k.f("%s.Tag", key));
    return rc != 0 ? rc : RoadSetObjectTag(road, objId, v);
}

namespace {

// The tokens of one table line as roadInfoGetTable cuts them; with out NULL only counted.
int tableTokens(const char *line, char **out)
{
    int n = 0;
    const char *p = line;
    for (;;) {
        while (*p == ' ') p++;
        if (!*p) break;
        if (*p == '"') {
            const char *q = p + 1;
            if (*q == '"') { // two double quotes stay as they are: an empty text
                if (out) out[n] = roadStrDup("\"\"", nullptr);
                n++, p = q + 1;
                continue;
            }
            char *cur = const_cast<char *>(p), *t = nullptr;
            readString(&t, &cur);
            if (out)
                out[n] = t ? t : roadStrDup("", nullptr);
            else
                free(t);
            n++, p = cur;
            continue;
        }
        const size_t len = strcspn(p, " ");
        // A token without quotes is cut again at tabs and ';' (empty parts stay).
        for (size_t a = 0;;) {
            const size_t b = a + strcspn(p + a, "\t;");
            const size_t end = b < len ? b : len;
            if (out) {
                out[n] = static_cast<char *>(roadMemAlloc(int(end - a + 1), 1));
                if (out[n]) memcpy(out[n], p + a, end - a), out[n][end - a] = '\0';
            }
            n++;
            if (end >= len) break;
            a = end + 1;
        }
        p += len;
    }
    return n;
}

} // namespace

char **roadInfoGetTable(tInfo *inf, const char *key, int columns, int *rows)
{
    if (rows) *rows = 0;
    const char **lines = nullptr;
    if (columns <= 0 || InfoGetTxt(&lines, inf, key) != 0 || !lines) return nullptr;
    // Each line without its comment, as the parameter reader takes a table's line: a line of a
    // comment alone is one without tokens.
    std::vector<std::string> text;
    for (const char **l = lines; *l; l++) text.push_back(roadTextUncommented(*l));
    free(lines); // the array is ours, its lines the handle's
    int nRows = 0;
    for (const std::string &line : text) {
        const int n = tableTokens(line.c_str(), nullptr);
        if (n == 0) continue;
        if (n != columns) return nullptr;
        nRows++;
    }
    auto **table =
        nRows ? static_cast<char **>(roadMemCalloc(columns * nRows + 1, sizeof(char *))) : nullptr;
    auto **row = nRows ? static_cast<char **>(roadMemCalloc(columns, sizeof(char *))) : nullptr;
    if (!table || !row) {
        free(table);
        free(row);
        return nullptr;
    }
    int r = 0;
    bool ok = true;
    for (const std::string &line : text) {
        if (tableTokens(line.c_str(), nullptr) == 0) continue;
        tableTokens(line.c_str(), row);
        for (int c = 0; c < columns; c++) {
            table[c * nRows + r] = row[c];
            ok = ok && row[c];
        }
        r++;
    }
    free(row);
    if (!ok) {
        for (int i = 0; i < columns * nRows; i++) free(table[i]);
        free(table);
        return nullptr;
    }
    if (rows) *rows = nRows;
    return table;
}

void roadInfoDeleteTable(char **table)
{
    if (!table) return;
    for (char **t = table; *t; t++) free(*t);
    free(table);
}

int countInfoListKeys(int, tInfo *inf, const char *prefix, const char *name)
{
    tRoadKey key;
    int n = 0;
    while (InfoKeyKind(inf, key.f("%s%s.%d.ID", prefix, name, n)) != 0) n++;
    return n;
}

namespace {

// One 1D node per row of a node table: columns in file order, col[] giving for each text of
// the node record its column (-1: the text fill[] holds instead).
int readNodeTable(tRoadInst *road, tInfo *inf, const char *key, int parentId, int columns,
                  const int *col, bool withIds)
{
    int rows = 0;
    char **t = InfoGetTableS(inf, key, columns, &rows);
    if (!t) return -1;
    const tRoadValueKey valueKey(road, key);
    static const char *const Unset[ROAD_SCE_NODE1D_SLOTS] = {
        "-1", "-1", nullptr, nullptr, nullptr, "-999", "-999", nullptr, nullptr};
    for (int r = 0; r < rows; r++) {
        char *rec[ROAD_SCE_NODE1D_SLOTS];
        for (int i = 0; i < ROAD_SCE_NODE1D_SLOTS; i++)
            rec[i] = const_cast<char *>(col[i] >= 0 ? t[col[i] * rows + r] : Unset[i]);
        int id = -1, on = -1;
        if (withIds && !(roadNodeIdOf(road, key, r, rec[0], &id) && roadNodeIdOf(road, key, r, rec[1], &on)))
            continue;
        if (roadAddObjectSCE(road, parentId, 0, ROAD_OT_NODE1D, rec, on, -1, id) < 0)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
                    "Adding node - row %d of table '%s' ignored", r, key);
    }
    InfoFreeTxt(t);
    return 0;
}

} // namespace

int readNode1D_71(tRoadInst *road, tInfo *inf, const char *key, int parentId)
{
    // Record order: id, dependsOn, s, value, gradient, e1, e2, lonRef, kind.
    static const int Col[ROAD_SCE_NODE1D_SLOTS] = {0, 1, 2, 5, 6, 7, 8, 3, 4};
    return readNodeTable(road, inf, key, parentId, 9, Col, true);
}

int readNode1D_60(tRoadInst *road, tInfo *inf, const char *key, int parentId)
{
    static const int Col[ROAD_SCE_NODE1D_SLOTS] = {-1, -1, 0, 3, 4, 5, 6, 1, 2};
    return readNodeTable(road, inf, key, parentId, 7, Col, false);
}

// ---- reading ----

int roadFileCheckLimits(tRoadFileRd *rd, const char *key)
{
    tRoadInst *road = rd->Road;
    for (; rd->nLinksMeasured < rd->nLJ; rd->nLinksMeasured++) {
        // A link that failed to read is gone again: it adds nothing (and no message).
        const tRoadLinkRec *l = roadLinkOf(road, rd->LJ[rd->nLinksMeasured].LinkId);
        if (l && l->lt && l->lt->refLine && l->lt->refLine->length > 0)
            rd->LinkLength += l->lt->refLine->length;
    }
    const tRoadFileLimits &lim = RoadFile_Limits;
    if (road->Obj.nObj > lim.MaxObjects)
        return roadLog(road, ROAD_ERR_LIMIT, ROAD_MSG_ERROR,
                       "Reading Info File - road refused at '%s': %d objects, more than the road "
                       "file reader's limit of %d objects (RoadFile_Limits.MaxObjects)",
                       key, road->Obj.nObj, lim.MaxObjects);
    if (rd->LinkLength > 1000 * lim.MaxLinkLengthKm) {
        char km[2][32];
        snprintf(km[0], sizeof km[0], "%.3f", rd->LinkLength / 1000);
        snprintf(km[1], sizeof km[1], "%g", lim.MaxLinkLengthKm);
        return roadLog(road, ROAD_ERR_LIMIT, ROAD_MSG_ERROR,
                       "Reading Info File - road refused at '%s': links of %s km, more than the "
                       "road file reader's limit of %s km (RoadFile_Limits.MaxLinkLengthKm)",
                       key, km[0], km[1]);
    }
    return 0;
}

int roadFileLinkJuncAdd(tRoadFileRd *rd, const tRoadLinkJunc *entry)
{
    if (!rd || !entry || rd->nLJ >= rd->LJCap) return -1;
    rd->LJ[rd->nLJ++] = *entry;
    return 0;
}

void readGeneral(tRoadInst *road, tInfo *inf, const char *prefix)
{
    tRoadFileRd rd{
        road, inf, prefix ? prefix : "", road->FileVersionMajor, road->FileVersionMinor, nullptr, 0,
        0,    0};
    readGeneralRd(&rd);
}

namespace {

int readInf(tRoadInst *road, tInfo *inf)
{
    tRoadFileRd rd{road, inf, "", 0, 0, nullptr, 0, 0, 0};
    char msg[ROAD_FILEIDENT_MSGLEN] = "";
    if (checkFileIdent(road, inf, nullptr, TestRunWord, msg)) {
        InfoAddToCategory(inf, "TestRun");
        const char *fname = nullptr;
        if (InfoGetStr(&fname, inf, "Road.FName") == 0) {
            if (NamedFileDepth > 0)
                return roadLog(road, ROAD_ERR_FILEIDENT, ROAD_MSG_ERROR,
                               "Reading Info File - road file '%s' named by '%s' - a named road "
                               "file must hold the road itself",
                               fname, InfoGetFilename(inf));
            return RoadReadInfoFile(road, fname);
        }
        readTestRunKeys(&rd);
        if (!checkFileIdent(road, inf, "Road", RoadWord, msg)) {
            // Without road keys the caller reports that no road is given; a road ident that
            // cannot be read is worth its reason.
            if (InfoKeyKind(inf, "Road.FileIdent") != 0)
                roadLog(road, ROAD_ERR_FILEIDENT, ROAD_MSG_ERROR, "Reading Info File - %s", msg);
            return ROAD_ERR_NOROAD;
        }
        rd.Prefix = "Road.";
    } else {
        InfoAddToCategory(inf, "Road");
        if (!checkFileIdent(road, inf, nullptr, RoadWord, msg))
            return roadLog(road, ROAD_ERR_FILEIDENT, ROAD_MSG_ERROR, "Reading Info File - %s", msg);
    }
    rd.Major = road->FileVersionMajor;
    rd.Minor = road->FileVersionMinor;
    return readRoad(&rd);
}

} // namespace

int RoadReadInf(tRoadInst *road, tInfo *inf)
{
    if (!road) return ROAD_ERR_ROAD;
    if (!inf) return -1;
    roadInterruptScopeBegin(road);
    const bool outermost = road->InterruptScope == 1;
    if (outermost) roadObjReadKeysClear(road);
    // A road in named-value mode reads the values with their names: the parameter library's
    // substitution is off for this read only. The mode is the whole library's: left off, every
    // later read of the process (test runs, vehicles, roads without named values) would take
    // "$name=value" texts unresolved.
    const int subst = InfoGetValueSubstMode();
    if (road->Mode & ROAD_MODE_SCE) InfoSetValueSubstMode(0);
    int rc = readInf(road, inf);
    InfoSetValueSubstMode(subst);
    // The keys the objects came from stay with the road (until it is deleted or read again):
    // what its users find wrong with an object later names the key too (the environment of an
    // asset whose file is missing).
    if (rc != ROAD_ERR_LIMIT && roadInterrupted(road)) {
        RoadSetInvalid(road);
        rc = ROAD_ERR_INTERRUPTED;
        if (outermost)
            roadLog(road, rc, ROAD_MSG_ERROR, "Reading Info File - '%s' - interrupted, the road is "
                    "left incomplete", InfoGetFilename(inf) ? InfoGetFilename(inf) : "");
    }
    roadInterruptScopeEnd(road);
    return rc;
}

bool RoadFileHasInfoHeader(const char *path)
{
    FILE *f = path ? ROAD_U8_fopen(path, "r") : nullptr;
    if (!f) return false;
    char head[16] = "";
    const bool header = fgets(head, sizeof head, f) && strncmp(head, "#INFOFILE", 9) == 0;
    fclose(f);
    return header;
}

int RoadReadInfoFile(tRoadInst *road, const char *fname)
{
    if (!road) return ROAD_ERR_ROAD;
    char *found = nullptr;
    if (!fname || !*fname || !RoadCheckPath(fname, &found))
        return roadLog(road, ROAD_ERR_FILE_NOTFOUND, ROAD_MSG_ERROR, "File '%s' not found",
                       fname ? fname : "");
    FILE *f = ROAD_U8_fopen(found, "r");
    if (!f) {
        const int rc = roadLog(road, ROAD_ERR_FILE_OPEN, ROAD_MSG_ERROR,
                               "Failed to open file '%s' (%s)", found, strerror(errno));
        free(found);
        return rc;
    }
    fclose(f);
    if (!RoadFileHasInfoHeader(found)) {
        const int rc = roadLog(road, ROAD_ERR_INFOFILE, ROAD_MSG_ERROR,
                               "File '%s' seems not to be a correct Info File", found);
        free(found);
        return rc;
    }
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    // The parse of a large file takes as long as the road's own steps: it stops at the same
    // poll, and ends the read as one of those steps would.
    if (inf) InfoSetReadPoll(inf, RoadInterruptPolled);
    const int rd = inf ? InfoRead(&errors, inf, found) : -1;
    if (rd < 0 && InfoErrno == InfoErr_Interrupted) {
        RoadSetInvalid(road);
        if (road->InterruptScope == 0) // else the read around this one says it
            roadLog(road, ROAD_ERR_INTERRUPTED, ROAD_MSG_ERROR, "Reading Info File - '%s' - "
                    "interrupted, the road is left incomplete", found);
        free(found);
        InfoDelete(inf);
        return ROAD_ERR_INTERRUPTED;
    }
    free(found);
    if (rd < 0) {
        roadLog(road, ROAD_ERR_INFOFILE, ROAD_MSG_ERROR, "Error while reading Info File '%s'",
                fname);
        for (const tInfoError *e = errors; e; e = e->Next)
            roadLog(road, ROAD_ERR_INFOFILE, ROAD_MSG_ERROR, "Fatal error at line %d - %s", e->Line,
                    e->Msg);
        if (!errors)
            roadLog(road, ROAD_ERR_INFOFILE, ROAD_MSG_ERROR, "Fatal error - %s", InfoStrError());
        if (inf) InfoDelete(inf);
        return ROAD_ERR_INFOFILE;
    }
    if (rd > 0) {
        roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Warning while reading Info File '%s'",
                fname);
        for (const tInfoError *e = errors; e; e = e->Next)
            roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Line %d - %s", e->Line, e->Msg);
    }
    NamedFileDepth++;
    const int rc = RoadReadInf(road, inf);
    NamedFileDepth--;
    InfoDelete(inf);
    return rc > 0 ? 0 : rc;
}

bool roadFileDbl(tRoadInst *road, tInfo *inf, const char *key, double *value)
{
    const char *v = nullptr;
    if (InfoGetStr(&v, inf, key) != 0) return false;
    double x = 0;
    if (iTextNumber(v, &x) == 1) return *value = x, true;
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Key '%s' ignored - '%s' is not a number",
            key, v);
    return false;
}

bool roadFileInt(tRoadInst *road, tInfo *inf, const char *key, int *value)
{
    const char *v = nullptr;
    if (InfoGetStr(&v, inf, key) != 0) return false;
    if (roadIntParse(v, value)) return true;
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING,
            "Key '%s' ignored - '%s' is not a whole number", key, v);
    return false;
}

int roadReadNumbers(const char *s, double *out, int max, std::string *bad)
{
    // The numbers as every reader reads a list of them: iTextNumbers, a comment ("# ...", or
    // "#<...>" within the value) none of them.
    const int n = iTextNumbers(s, out, max);
    if (n >= 0) return std::min(n, max);
    // The word that ends the reading: the first up to whose end the text reads as no numbers.
    for (const char *e = s; bad && *e;) {
        e += strspn(e, " \t\r\n");
        const char *w = e;
        e += strcspn(e, " \t\r\n");
        double x = 0;
        if (iTextNumbers(std::string(s, e).c_str(), &x, 0) < 0) {
            *bad = std::string(w, e);
            break;
        }
    }
    return -1;
}

void roadFileIgnored(tRoadInst *road, const char *key, const char *why)
{
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading '%s' - %s: ignored", key, why);
}

void roadFileWarnKey(tRoadInst *road, const char *key, const char *fmt, ...)
{
    char text[768];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading '%s' - %s", key, text);
}

std::string roadNVValueText(const char *text)
{
    if (!text) return "";
    char *copy = roadStrDup(text, nullptr);
    const char *v = copy ? nvGetValStr(copy, 1) : nullptr;
    std::string out = v ? v : "";
    free(copy);
    return out;
}

bool roadReadTokens(char *value, const int *slots, int n, tRoadRec &rec, std::string *rest)
{
    char *cur = value;
    for (int i = 0; i < n; i++) {
        char *t = nullptr;
        if (roadReadStrVal(&t, &cur) != 0) return false;
        const bool more = cur && *cur;
        const int slot = slots ? slots[i] : i;
        if (slot >= 0) rec.set(slot, t ? t : "");
        free(t);
        if (i < n - 1 && !more) return false;
    }
    if (rest) *rest = cur ? cur : "";
    return true;
}
