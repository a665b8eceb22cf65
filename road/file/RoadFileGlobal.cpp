// Road files: the sections that belong to the road as a whole: the messages stored with the
// road, the terrain parameters, the background images, the traffic-light and right-of-way
// controllers and the notes. An entry the reader cannot take is warned about by its key (code
// -2) and skipped; the next entry is still read. Runs on the caller's thread while a road is
// read or written; nothing here runs per cycle.
#include "road/file/RoadFile.h"

#include "core/rt/InfoUtils.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "road/core/RoadMemory.h"
#include "road/file/RoadFile_Internal.h"
#include "road/objects/RoadBgImage.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadNote.h"
#include "road/objects/RoadTerrain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void warnEntry(tRoadInst *road, const char *what, const char *key, const char *why)
{
    roadLog(road, ROAD_ERR_WARNING, ROAD_MSG_WARNING, "Reading %s '%s' ignored - %s", what, key,
            why);
}

// An integer token as the token reader reads it (decimal, 0x hexadecimal, 0 octal).
bool intOf(const char *t, int *v)
{
    if (!t) return false;
    char *copy = roadStrDup(t, nullptr), *cur = copy;
    const bool ok = copy && roadReadIntVal(v, &cur) == 0;
    free(copy);
    return ok;
}

// A value's text for one line of the file: line breaks would split the value, so they become
// blanks.
std::string oneLine(const char *text)
{
    std::string s = text ? text : "";
    for (char &c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

// ---- messages ----

bool isMsgType(int type)
{
    return type == ROAD_MSG_ERROR || type == ROAD_MSG_WARNING || type == ROAD_MSG_INFO ||
           type == ROAD_MSG_DEBUG || type == ROAD_MSG_OTHER;
}

// "%sMessage.%d" up to the first missing key: type, code and the rest of the value as the text
// (stored as it stands, never a format).
int readMessages(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    tRoadKey K;
    for (int n = 0;; n++) {
        char *value = nullptr;
        if (roadReadInfoFileStr(&value, rd->Inf, K.f("%sMessage.%d", rd->Prefix, n)) != 0) break;
        char *cur = value;
        int type = 0, code = 0;
        if (roadReadIntVal(&type, &cur) != 0 || roadReadIntVal(&code, &cur) != 0)
            warnEntry(road, "message", K.Buf, "no message type and code");
        else if (!isMsgType(type))
            warnEntry(road, "message", K.Buf, "not a message type");
        else
            RoadAddMessage(road, type, cur ? cur : "", code);
        free(value);
    }
    return 0;
}

// Only a road that keeps its messages writes them: type, code, text (none when empty, so that
// it reads back empty).
int writeMessages(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    if (!(road->Mode & ROAD_MODE_KEEPMSG)) return 0;
    tRoadKey K;
    for (int i = 0; i < road->nMsg; i++) {
        const tRoadMsg &m = road->Msg[i];
        K.f("%sMessage.%d", wr->Prefix, i);
        const std::string text = oneLine(m.Text);
        if (text.empty())
            roadWriteInfoFileStr(wr->Inf, nullptr, K.Buf, "%i %i", m.Type, m.Code);
        else
            roadWriteInfoFileStr(wr->Inf, nullptr, K.Buf, "%i %i %s", m.Type, m.Code,
                                 text.c_str());
    }
    return 0;
}

// ---- terrain ----

// "%sTerrain.Param": six tokens into the terrain's parameters as they stand (the setter's range
// checks are the editor's); "-" keeps a field, and a value that ends early keeps the rest.
int readTerrain(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    tRoadKey K;
    char *value = nullptr;
    if (roadReadInfoFileLine(&value, rd->Inf, K.f("%sTerrain.Param", rd->Prefix)) != 0) return 0;
    tRoadTerrain *t = roadTerrainGet(road);
    if (t && !t->Param)
        t->Param = static_cast<tRoadTerrainParam *>(calloc(1, sizeof(tRoadTerrainParam)));
    if (!t || !t->Param) {
        free(value);
        return roadLog(road, ROAD_ERR_MEMORY, ROAD_MSG_ERROR,
                       "Reading terrain '%s' failed - memory allocation failed", K.Buf);
    }
    tRoadTerrainParam &p = *t->Param;
    double *const field[5] = {&p.maxTriangleLength, &p.minTriangleAngle, &p.minBBExt, &p.auxValue,
                              &p.ratio};
    char *cur = value;
    for (int i = 0; i < 6; i++) {
        char *tok = nullptr;
        const int rc = roadReadStrVal(&tok, &cur);
        if (rc < 0) break;
        if (rc == 1 || !tok) continue;
        bool ok;
        if (i < 5) {
            double x = 0;
            ok = iTextNumber(tok, &x) == 1 && std::isfinite(x);
            if (ok) *field[i] = x;
        } else {
            ok = roadIntParse(tok, &p.auxInt);
        }
        if (!ok) {
            char why[96];
            snprintf(why, sizeof why, "value %d is no number the terrain can hold", i + 1);
            warnEntry(road, "terrain value", K.Buf, why);
        }
        free(tok);
    }
    roadFileExtraRest(road, K.Buf, cur);
    free(value);
    return 0;
}

int writeTerrain(tRoadFileWr *wr, int)
{
    const tRoadTerrain *t = wr->Road->Terrain;
    if (!t || !t->Param) return 0;
    const tRoadTerrainParam &p = *t->Param;
    tRoadKey K;
    roadWriteInfoFileStr(wr->Inf, K.f("%sTerrain", wr->Prefix), "Param", "%g %g %g %g %g %i",
                         p.maxTriangleLength, p.minTriangleAngle, p.minBBExt, p.auxValue, p.ratio,
                         p.auxInt);
    return 0;
}

// ---- background images ----

// One image of the counted list: nine numbers in K, the file name in K.FName, the id in K.ID.
// -1 (the frame reports the key) for a missing K or K.FName, a number that is not finite, or a
// refused image.
int readBgImage(tRoadFileRd *rd, const char *K, int)
{
    tRoadInst *road = rd->Road;
    const char *v = nullptr;
    if (InfoGetStr(&v, rd->Inf, K) != 0) return -1;
    double x[9] = {};
    // The numbers up to the first that is missing; the anchor mode and the last one are
    // integers in the file and are read as numbers here, so that no text is half read. Text
    // where a number belongs refuses the image, named with the text.
    {
        std::string bad;
        const int n = roadReadNumbers(v, x, 9, &bad);
        if (n < 0) roadFileIgnored(road, K, ("'" + bad + "' is not a number").c_str());
        if (n < 0) return -1;
        roadFileExtraRest(road, K, roadWordsBehind(v, 9).c_str());
        for (int i = 0; i < n; i++)
            if (!std::isfinite(x[i])) return -1;
    }
    const auto asInt = [](double d) {
        return d > 2147483647.0 ? 2147483647 : d < -2147483648.0 ? -2147483647 - 1 : int(d);
    };
    tRoadKey k;
    char *fname = nullptr, *value = nullptr;
    if (roadReadInfoFileLine(&value, rd->Inf, k.f("%s.FName", K)) != 0) return -1;
    char *cur = value;
    roadReadStrVal(&fname, &cur);
    free(value);
    if (!fname || !*fname) {
        free(fname);
        return -1;
    }
    tRoadBgImage rec{fname, x[0], x[1], asInt(x[2]), x[3], x[4], x[5], x[6], x[7], asInt(x[8])};
    const int id = roadGetObjId2Use(road, rd->Inf, K, nullptr);
    const int got = roadAddBgImage(road, &rec, id);
    free(fname);
    return got < 0 ? -1 : 0;
}

// Every image with a file name, in the order of the road's image list.
int writeBgImages(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    const tRoadSlots<tRoadBgImageObj> &s = road->BgImageSlots;
    for (int i = 0, n = 0; i < s.Cap; i++) {
        const tRoadBgImageObj *img = s.Slot[i];
        if (!img || !img->p.fileName || !*img->p.fileName) continue;
        const tRoadBgImage &p = img->p;
        tRoadKey K;
        K.f("%sBgImage.%d", wr->Prefix, n++);
        roadWriteId2Use(wr, K.Buf, img->objId, -1);
        roadWriteInfoFileStr(wr->Inf, nullptr, K.Buf, "%g %g %i %g %g %g %g %g %i", p.x, p.y,
                             p.anchorMode, p.anchorU, p.anchorV, p.heading, p.scale, p.dspValue,
                             p.dspMode);
        if (strpbrk(p.fileName, " #")) // a '#' outside quotes is a comment to the reader
            roadWriteInfoFileStr(wr->Inf, K.Buf, "FName", "\"%s\"", p.fileName);
        else
            roadWriteInfoFileStr(wr->Inf, K.Buf, "FName", "%s", p.fileName);
    }
    return 0;
}

// ---- controllers ----

// The phase programme of a traffic-light controller's tokens (3: initial phase, 4 .. 8: phase
// durations): an initial phase that is none of the five or a duration below 0 is no programme
// a light can run, refused by the key with its value (an error: the start fails); fewer than
// two durations above 0 leave the light in manual mode, warned about. Numbers no road can hold
// are the value split's to refuse. False when refused.
bool trfLightPhasesFit(tRoadInst *road, const char *key, const tRoadTokens &t)
{
    double v = 0;
    if (roadNVNumber(t.at(3), &v) &&
        !(v >= 0 && v < double(ROAD_CTRL_nPHASES) && v == std::floor(v))) {
        roadLog(road, -1, ROAD_MSG_ERROR,
                "Reading traffic light controller '%s' failed - initial phase '%s' is none of "
                "the phases 0 .. %d",
                key, t.at(3), ROAD_CTRL_nPHASES - 1);
        return false;
    }
    int timed = 0;
    std::string times;
    for (int i = 0; i < ROAD_CTRL_nPHASES; i++) {
        times += std::string(i ? " " : "") + t.at(4 + i);
        if (!roadNVNumber(t.at(4 + i), &v)) return true;
        if (v < 0) {
            roadLog(road, -1, ROAD_MSG_ERROR,
                    "Reading traffic light controller '%s' failed - phase %d lasts %s s, below 0",
                    key, i, t.at(4 + i));
            return false;
        }
        timed += v > 0;
    }
    if (timed < 2)
        roadFileWarnKey(road, key,
                        "phase times %s s: fewer than two above 0, the light works only in "
                        "manual mode",
                        times.c_str());
    return true;
}

// Traffic-light controllers: object id, then the record's name, start condition, initial phase
// and the five phase durations. Name and start condition may be "-"; the six others must be
// there.
void readTrfLightCtrls(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    const char *What = "traffic light controller";
    tRoadKey K;
    for (int n = 0;; n++) {
        tRoadTokens t;
        if (!t.read(rd->Inf, K.f("%sControl.TrfLight.%d", rd->Prefix, n))) break;
        t.beyond(road, K.Buf, 9);
        int id = -1;
        if (!intOf(t.at(0), &id)) {
            warnEntry(road, What, K.Buf, "no object id");
            continue;
        }
        bool complete = t.n() >= 9;
        for (int i = 3; complete && i < 9; i++) complete = t.at(i) != nullptr;
        if (!complete) {
            warnEntry(road, What, K.Buf, "fewer than six phase values");
            continue;
        }
        if (!trfLightPhasesFit(road, K.Buf, t)) continue;
        // File order F1 F8 F2 .. F7 into the record's slots 0, 7, 1 .. 6.
        tRoadRec rec(ROAD_OT_CTRL_TRFLIGHT);
        rec.set(0, t.at(1));
        rec.set(7, t.at(2));
        for (int i = 1; i <= 6; i++) rec.set(i, t.at(2 + i));
        const tRoadValueKey valueKey(road, K.Buf);
        const int got = roadAddObjectSCE(road, -1, 0, ROAD_OT_CTRL_TRFLIGHT, rec.R, -1, -1, id);
        if (got < 0 || (id >= 0 && got != id))
            warnEntry(road, What, K.Buf, "the road refused the controller");
    }
}

// The right-of-way paths of one give-way path line: the give-way path, then the paths that have
// right of way over it, up to the first token that is not an id; ids of no object are skipped.
void readRoWPaths(tRoadFileRd *rd, const char *S, int ctrlId, int stopId)
{
    tRoadInst *road = rd->Road;
    const char *What = "right of way path";
    tRoadKey P;
    for (int k = 0;; k++) {
        char *value = nullptr;
        if (roadReadInfoFileLine(&value, rd->Inf, P.f("%s.Path.%d", S, k)) != 0) break;
        char *cur = value;
        int pathId = -1;
        if (roadReadIntVal(&pathId, &cur) != 0) {
            warnEntry(road, What, P.Buf, "no give-way path id");
        } else if (!roadIsValidObjId(road, pathId)) {
            warnEntry(road, What, P.Buf, "no such give-way path");
        } else if (RoadCtrlRoWStopAddGiveWayPath(road, ctrlId, stopId, pathId) != 0) {
            warnEntry(road, What, P.Buf, "the controller refused the give-way path");
        } else {
            for (;;) {
                int rowId = -1;
                const int rc = roadReadIntVal(&rowId, &cur);
                if (rc < 0) break;
                if (rc > 0) {
                    warnEntry(road, What, P.Buf, "a path id that is no number ends the line");
                    break;
                }
                // The paths are read before the controllers: an id that names no object would
                // only be dropped by the road's update.
                if (!roadIsValidObjId(road, rowId)) {
                    warnEntry(road, What, P.Buf, "a path with right of way that does not exist");
                    continue;
                }
                tRoadCtrlRoWRightOfWay row{rowId, -1, -1, 0, 0, 0, 0, 0};
                if (RoadCtrlRoWGiveWayPathAddRightOfWay(road, ctrlId, stopId, pathId, &row) != 0) {
                    warnEntry(road, What, P.Buf, "the controller refused a path with right of way");
                    break;
                }
            }
        }
        free(value);
    }
}

// Right-of-way controllers: object id, owner (junction or link), name; below them their stops
// and, per stop, the give-way paths with the paths that have right of way over them.
void readRoWCtrls(tRoadFileRd *rd)
{
    tRoadInst *road = rd->Road;
    const char *What = "right of way controller";
    tRoadKey C, S;
    for (int n = 0;; n++) {
        tRoadTokens t;
        if (!t.read(rd->Inf, C.f("%sControl.RightOfWay.%d", rd->Prefix, n))) break;
        t.beyond(road, C.Buf, 3);
        int id = -1, owner = -1;
        if (!intOf(t.at(0), &id) || !intOf(t.at(1), &owner)) {
            warnEntry(road, What, C.Buf, "no object id and owner id");
            continue;
        }
        tRoadCtrl rec{const_cast<char *>(t.at(2)), 0, {}, nullptr};
        const int ctrlId = roadAddCtrlRightOfWay(road, owner, &rec, id);
        if (ctrlId < 0 || (id >= 0 && ctrlId != id)) {
            warnEntry(road, What, C.Buf,
                      ctrlId < 0 ? "the road refused the controller"
                                 : "its owner has a right of way controller already");
            continue;
        }
        for (int m = 0;; m++) {
            char *value = nullptr;
            if (roadReadInfoFileLine(&value, rd->Inf, S.f("%s.Stop.%d", C.Buf, m)) != 0) break;
            char *cur = value;
            int stopId = -1;
            if (roadReadIntVal(&stopId, &cur) != 0)
                warnEntry(road, "right of way stop", S.Buf, "no stop id");
            else if (RoadCtrlRoWAddStop(road, ctrlId, stopId) != 0)
                warnEntry(road, "right of way stop", S.Buf, "the controller refused the stop");
            else
                roadFileExtraRest(road, S.Buf, cur), readRoWPaths(rd, S.Buf, ctrlId, stopId);
            free(value);
        }
    }
}

int readControllers(tRoadFileRd *rd)
{
    readTrfLightCtrls(rd);
    readRoWCtrls(rd);
    return 0;
}

void writeTrfLightCtrls(tRoadFileWr *wr)
{
    int *ids = nullptr;
    const int n = RoadCtrlGetCtrlOfTypeObjIds(wr->Road, ROAD_OT_CTRL_TRFLIGHT, &ids);
    for (int i = 0, k = 0; i < n; i++) {
        tRoadKey K;
        K.f("%sControl.TrfLight.%d", wr->Prefix, k);
        tRoadRec rec(ROAD_OT_CTRL_TRFLIGHT);
        if (!rec.R) {
            roadWriteLeftOut(wr, K.Buf, "memory allocation failed");
            continue;
        }
        if (roadWriteGetObjectSCE(wr, K.Buf, ids[i], ROAD_OT_CTRL_TRFLIGHT, rec.R, nullptr) != 0)
            continue;
        k++;
        roadWriteUpdateMaxUsedObjId(wr, ids[i]);
        roadWriteInfoFileStr(wr->Inf, nullptr, K.Buf, "%i %s %s %s %s %s %s %s %s", ids[i],
                             rec.at(0), rec.at(7), rec.at(1), rec.at(2), rec.at(3), rec.at(4),
                             rec.at(5), rec.at(6));
    }
    free(ids);
}

// A give-way path line: the give-way path and every path with right of way over it (the line
// is as long as its ids need: none is dropped).
std::string rowLine(const tRoadCtrlRoWGiveWay &g)
{
    std::string s = std::to_string(g.pathObjId);
    for (int r = 0; r < g.nRightOfWay; r++) s += " " + std::to_string(g.rightOfWay[r].pathObjId);
    return s;
}

void writeRoWCtrls(tRoadFileWr *wr)
{
    tRoadInst *road = wr->Road;
    int *ids = nullptr;
    const int n = RoadCtrlGetCtrlOfTypeObjIds(road, ROAD_OT_CTRL_ROW, &ids);
    for (int i = 0, k = 0; i < n; i++) {
        const tRoadCtrlRoW *c = roadCtrlRoWOf(road, ids[i]);
        if (!c) continue;
        tRoadKey C, S, P;
        C.f("%sControl.RightOfWay.%d", wr->Prefix, k++);
        roadWriteUpdateMaxUsedObjId(wr, c->objId);
        // The name as one token (quoted when it holds blanks).
        char *name = nullptr;
        if (c->name && *c->name) roadConcatNV(ROAD_NV_FILE, nullptr, &c->name, ROAD_NV_STR, &name);
        roadWriteInfoFileStr(wr->Inf, nullptr, C.Buf, "%i %i %s", c->objId, c->parentObjId, name);
        free(name);
        for (int m = 0; m < c->nStops; m++) {
            const tRoadCtrlRoWStop &st = c->stops[m];
            roadWriteInfoFileStr(wr->Inf, nullptr, S.f("%s.Stop.%d", C.Buf, m), "%i", st.stopObjId);
            for (int g = 0; g < st.nGiveWay; g++)
                roadWriteInfoFileStr(wr->Inf, nullptr, P.f("%s.Path.%d", S.Buf, g), "%s",
                                     rowLine(st.giveWay[g]).c_str());
        }
    }
    free(ids);
}

int writeControllers(tRoadFileWr *wr, int)
{
    writeTrfLightCtrls(wr);
    writeRoWCtrls(wr);
    return 0;
}

// ---- notes ----

// One note of the counted list: K.ID its id and the object it is attached to, K its integer and
// its text. A note that cannot be had is warned about by its key; 0 always (the notes go on).
int readNote(tRoadFileRd *rd, const char *K, int)
{
    tRoadInst *road = rd->Road;
    const char *What = "note";
    int attached = -1;
    const int id = roadGetObjId2Use(road, rd->Inf, K, &attached);
    if (id == -1) {
        warnEntry(road, What, K, "no object id");
        return 0;
    }
    char *value = nullptr;
    if (roadReadInfoFileStr(&value, rd->Inf, K) != 0) {
        warnEntry(road, What, K, "no value");
        return 0;
    }
    // The note's integer, then the text; a first token that is not an integer is dropped and
    // the integer is 0.
    char *cur = value;
    int flag = 0;
    if (roadReadIntVal(&flag, &cur) != 0) flag = 0;
    tRoadNote rec{attached, cur ? cur : const_cast<char *>(""), flag};
    if (roadAddNote(road, &rec, id) < 0) warnEntry(road, What, K, "the road refused the note");
    free(value);
    return 0;
}

int writeNotes(tRoadFileWr *wr, int)
{
    tRoadInst *road = wr->Road;
    const tRoadSlots<tRoadNotePriv> &s = road->NoteSlots;
    for (int i = 0, n = 0; i < s.Cap; i++) {
        const tRoadNotePriv *note = s.Slot[i];
        if (!note) continue;
        tRoadKey K;
        K.f("%sNote.%d", wr->Prefix, n++);
        roadWriteId2Use(wr, K.Buf, note->objId, note->carrier);
        const std::string text = oneLine(note->text);
        if (text.empty())
            roadWriteInfoFileStr(wr->Inf, nullptr, K.Buf, "%i", note->noteFlag);
        else
            roadWriteInfoFileStr(wr->Inf, nullptr, K.Buf, "%i %s", note->noteFlag, text.c_str());
    }
    return 0;
}

} // namespace

void roadFileGlobalRegister(void)
{
    const tRoadFileSection messages = {nullptr, readMessages, writeMessages};
    const tRoadFileSection terrain = {nullptr, readTerrain, writeTerrain};
    const tRoadFileSection images = {readBgImage, nullptr, writeBgImages};
    const tRoadFileSection controllers = {nullptr, readControllers, writeControllers};
    const tRoadFileSection notes = {readNote, nullptr, writeNotes};
    roadFileSectionRegister(ROAD_FSEC_MESSAGES, &messages);
    roadFileSectionRegister(ROAD_FSEC_TERRAIN, &terrain);
    roadFileSectionRegister(ROAD_FSEC_BGIMAGES, &images);
    roadFileSectionRegister(ROAD_FSEC_CONTROLLERS, &controllers);
    roadFileSectionRegister(ROAD_FSEC_NOTES, &notes);
}
