// Road objects in named-value form, by the kinds' layouts: the merge of an object's public
// record and names record into a named-value record, the split of a named-value record into a
// public record and names, and the add, set, get and delete of objects through them. One
// thread per road; nothing here runs per cycle.
#include "road/file/RoadSCE.h"

#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/file/RoadSCE_Internal.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads a T at a byte offset of a record whose type is known only through its layout; memcpy keeps
// this free of alignment and aliasing trouble. A negative offset means that the slot has no field,
// and the result is then zero. T must match the field's real type, as nothing here checks it.
template <class T>
T fieldOf(const void *record, int offset)
{
    T v{};
    if (offset >= 0) memcpy(&v, static_cast<const char *>(record) + offset, sizeof v);
    return v;
}
// The counterpart of fieldOf: a negative offset writes nothing, so callers need not ask whether a
// slot has a field. A pointer is stored as it is, and what it points to then belongs to the
// record.
template <class T>
void setField(void *record, int offset, T v)
{
    if (offset >= 0) memcpy(static_cast<char *>(record) + offset, &v, sizeof v);
}

// ---- merge ----

struct tMerge {
    tRoadInst *Road;
    int ObjId;
    int Flags;    // ROAD_NV_FILE while the road is written, else ROAD_NV_EDITOR
    bool Pend110; // references are handed out as stored
    int Rc = 0;
};

// The name of entry i of a names list of count entries (NULL when there is none).
const char *listName(char *const *list, int count, int i)
{
    // The names may date from an object with fewer values: with names for 2 points and 3 points
    // now, the third point's values simply go out without names.
    return list && i < count ? list[i] : nullptr;
}

// value points to the value itself, which for texts means a pointer to the char pointer. *text
// must be NULL or a heap text of its own, since it is freed first.
void mergeNum(tMerge &m, const char *name, const void *value, int type, char **text)
{
    free(*text);
    if (roadConcatNV(m.Flags, name, value, type, text) != 0) m.Rc = -1;
}

// Returns an array of n texts that the caller owns, NULL only when the array cannot be allocated.
// After any other failure the array still comes back, with Rc set.
char **mergeDoubles(tMerge &m, const double *values, int n, char *const *names, int nNames)
{
    auto **t = static_cast<char **>(roadMemCalloc(n, sizeof(char *)));
    if (!t) return m.Rc = -1, nullptr;
    for (int i = 0; i < n; i++) {
        if (!values) {
            m.Rc = -1; // a count without its values
            continue;
        }
        mergeNum(m, listName(names, nNames, i), &values[i], ROAD_NV_DOUBLE, &t[i]);
    }
    return t;
}

// Fills one record slot by slot from the public record pub, taking the name of each value from the
// same slot of names (NULL: no names). It calls itself for sub-records. List, matrix and
// sub-record slots are overwritten without being freed, so rec has to start out empty.
void mergeBlock(tMerge &m, const tRoadSCELayout *l, const tRoadSCEShape *sh, const void *pub,
                char **rec, char *const *names)
{
    for (int k = 0; k < l->nMembers; k++) {
        const tRoadSCEMember &mb = l->Member[k];
        const tRoadSCESlotShape *d = roadSCESlotShape(sh, k);
        // In a composite slot names[k] is really a pointer to a list or record, so it must not be
        // read as a text; the composite cases below cast it themselves.
        const char *name = names && !d ? names[k] : nullptr;
        const bool file = m.Flags != ROAD_NV_EDITOR;
        switch (mb.Mark) {
        case ROAD_SCE_M_DBL: {
            const double v = fieldOf<double>(pub, mb.Offset);
            mergeNum(m, name, &v, ROAD_NV_DOUBLE, &rec[k]);
            break;
        }
        // Narrowed before formatting, so that the text is made from a float and does not show
        // digits beyond single precision.
        case ROAD_SCE_M_DBL6: {
            const float v = float(fieldOf<double>(pub, mb.Offset));
            mergeNum(m, name, &v, ROAD_NV_FLOAT, &rec[k]);
            break;
        }
        case ROAD_SCE_M_FLT: {
            const float v = fieldOf<float>(pub, mb.Offset);
            mergeNum(m, name, &v, ROAD_NV_FLOAT, &rec[k]);
            break;
        }
        case ROAD_SCE_M_INT:
        case ROAD_SCE_M_LONREF: {
            int v = fieldOf<int>(pub, mb.Offset);
            // Outside pending mode the two link-node codes are handed out lowered by 2, so a
            // stored c reads c - 2; every other reference goes out unchanged.
            if (mb.Mark == ROAD_SCE_M_LONREF && !m.Pend110 &&
                (v == RLR_LinkNode0 || v == RLR_LinkNode1))
                v -= 2;
            mergeNum(m, name, &v, ROAD_NV_INT, &rec[k]);
            break;
        }
        case ROAD_SCE_M_ENUM: {
            const int v = fieldOf<int>(pub, mb.Offset);
            if (file) {
                const char *t = mb.Enum->Type2Str(v);
                mergeNum(m, name, &t, ROAD_NV_STR, &rec[k]);
            } else {
                mergeNum(m, name, &v, ROAD_NV_INT, &rec[k]);
            }
            break;
        }
        case ROAD_SCE_M_STR:
        case ROAD_SCE_M_RAW: {
            const char *t = fieldOf<const char *>(pub, mb.Offset);
            // Only in a file, and only for members flagged for it. An editor gets the missing text
            // as missing.
            if (!t && file && (mb.Flags & ROAD_SCE_F_DASH)) t = "-";
            mergeNum(m, mb.Mark == ROAD_SCE_M_STR ? name : nullptr, &t,
                     mb.Mark == ROAD_SCE_M_STR ? ROAD_NV_STR : ROAD_NV_RAW, &rec[k]);
            break;
        }
        case ROAD_SCE_M_COUNT:
            // A count without a field of its own is skipped here; for a node list it is the NODES
            // case that writes the count slot.
            if (mb.Offset >= 0) {
                const int n = fieldOf<int>(pub, mb.Offset);
                mergeNum(m, nullptr, &n, ROAD_NV_INT, &rec[k]);
            }
            break;
        case ROAD_SCE_M_OBJID:
            mergeNum(m, nullptr, &m.ObjId, ROAD_NV_INT, &rec[k]);
            break;
        case ROAD_SCE_M_NODES: {
            // Node lists go only into the road file.
            tRoadNode1DExtList list{};
            // Having no nodes is not an error. GetNodes may have allocated Ext even when the list
            // turns out unusable, so it is freed on this path as well as after the merge.
            if (!file || l->GetNodes(m.Road, m.ObjId, &list) != 0 || list.n <= 0 || !list.Ext) {
                free(list.Ext);
                break;
            }
            char ***nodes = nullptr;
            if (mergeList(m.Road, &list, &nodes) != 0) m.Rc = -1;
            rec[k] = roadSCESlotOf(nodes);
            mergeNum(m, nullptr, &list.n, ROAD_NV_INT, &rec[mb.Count]);
            free(list.Ext);
            break;
        }
        case ROAD_SCE_M_DVEC:
        case ROAD_SCE_M_DPAIRS: {
            const int n = fieldOf<int>(pub, l->Member[mb.Count].Offset);
            if (n <= 0) break;
            const int per = mb.Mark == ROAD_SCE_M_DPAIRS ? 2 : 1;
            // The names list is measured by the count text in the names record, not by the
            // object's present count. With 3 named pairs this gives 6 names, plus the member's
            // extra entries, and listName stops there even if the object now has 5 pairs.
            const int nNames = names ? per * roadSCECount(names, d->Count) + mb.Plus : 0;
            char **nl = names ? roadSCEListOf(names[k]) : nullptr;
            rec[k] = roadSCESlotOf(mergeDoubles(m, fieldOf<const double *>(pub, mb.Offset),
                                                per * n + mb.Plus, nl, nNames));
            break;
        }
        // The row and column counts come from two other members of the same record. Cells go out
        // in single precision whether the rows hold floats or doubles. A row that is missing or
        // cannot be allocated sets the error, and the remaining rows are still merged.
        case ROAD_SCE_M_MATRIX: {
            const int rows = fieldOf<int>(pub, l->Member[mb.Count].Offset);
            const int cols = fieldOf<int>(pub, l->Member[mb.Count2].Offset);
            if (rows <= 0 || cols <= 0) break;
            const bool floats = mb.Flags & ROAD_SCE_F_FLOATROWS;
            const void *const *src = fieldOf<const void *const *>(pub, mb.Offset);
            char ***nm = names ? roadSCEMatrixOf(names[k]) : nullptr;
            const int nmRows = names ? roadSCECount(names, d->Count) : 0;
            const int nmCols = names ? roadSCECount(names, d->Count2) : 0;
            auto ***t = static_cast<char ***>(roadMemCalloc(rows, sizeof(char **)));
            if (!t) {
                m.Rc = -1;
                break;
            }
            for (int r = 0; r < rows; r++) {
                t[r] = static_cast<char **>(roadMemCalloc(cols, sizeof(char *)));
                const void *row = src ? src[r] : nullptr;
                if (!t[r] || !row) {
                    m.Rc = -1;
                    continue;
                }
                char *const *rowNames = nm && r < nmRows ? nm[r] : nullptr;
                for (int c = 0; c < cols; c++) {
                    const float v = floats ? static_cast<const float *>(row)[c]
                                           : float(static_cast<const double *>(row)[c]);
                    mergeNum(m, listName(rowNames, nmCols, c), &v, ROAD_NV_FLOAT, &t[r][c]);
                }
            }
            rec[k] = roadSCESlotOf(t);
            break;
        }
        case ROAD_SCE_M_SUB: {
            const void *blk = fieldOf<const void *>(pub, mb.Offset);
            // An absent block leaves the slot NULL, which the split reads back as an absent block.
            if (!blk) break;
            auto **sub = static_cast<char **>(roadMemCalloc(mb.Sub->nMembers, sizeof(char *)));
            if (!sub) {
                m.Rc = -1;
                break;
            }
            mergeBlock(m, mb.Sub, d->Sub, blk, sub, names ? roadSCEListOf(names[k]) : nullptr);
            rec[k] = roadSCESlotOf(sub);
            break;
        }
        // Nothing in the public record stands for this slot: its text lives only in the names
        // record and is copied from there. A NULL result is an error only if there was a text to
        // copy.
        case ROAD_SCE_M_KEEP:
            free(rec[k]);
            rec[k] = names && names[k] ? roadStrDup(names[k], nullptr) : nullptr;
            if (names && names[k] && !rec[k]) m.Rc = -1;
            break;
        default: // ROAD_SCE_M_NONE
            break;
        }
    }
}

// ---- split ----

// The value of an enumeration member: a number, or the name of a code.
int getEnum(char **slot, const tRoadSCEEnum *e, int *value, bool cut)
{
    if (!slot || !*slot) return 1;
    // The value is looked up in a scratch copy, so the slot's own text is still whole when its
    // name is taken from it below.
    const tRoadScratchText copy(*slot);
    const char *v = copy.get() ? nvGetValStr(copy.get(), 0) : nullptr;
    int rc = -1;
    if (v) {
        int x = 0;
        *value = roadIntParse(v, &x) ? x : e->Str2Type(v);
        rc = 0;
    }
    // In a packed record the text is part of a larger block, so it is shortened in place instead
    // of being replaced and freed.
    if (cut) {
        *slot = roadNVCutName(*slot);
        return rc;
    }
    char *name = roadNVGetName(*slot);
    free(*slot);
    *slot = name;
    return rc;
}

// A slot's text as it was before a reader replaced it by its name, for the message about a bad
// number (on the stack: numbers and names are short).
struct tSlotText : tRoadScratchText {
    explicit tSlotText(const char *slot) : tRoadScratchText(slot ? slot : "") {}
    const char *c_str() const { return get() ? get() : ""; }
};

// n doubles from n texts (each replaced by its name as how says); absent texts leave 0.
bool splitDoubles(tRoadInst *road, char **texts, double *values, int n, int how)
{
    for (int i = 0; texts && i < n; i++) {
        const tSlotText text(texts[i]);
        const int rc = getDblIn(&texts[i], &values[i], ROAD_NUMBER_ROAD, how);
        roadNVBadNumber(road, text.c_str(), rc, ROAD_NUMBER_ROAD);
        if (rc < 0) return false;
    }
    return true;
}

// kind: the kind whose record rec is, for the ranges of its members; -1 for a sub-record.
// packed: rec is a packed record (roadSCEPack): its texts are cut in place and cleared, never
// freed.
int splitBlock(tRoadInst *road, int kind, const tRoadSCELayout *l, const tRoadSCEShape *sh,
               char **rec, void *pub, tRoadNode1DExtList *nodes, bool packed = false)
{
    const int how = packed ? ROAD_NV_SLOT_CUT : ROAD_NV_SLOT_FREE;
    // Defaults go in before any slot is read. The numeric cases below load the field first and
    // store it back, so a slot that is absent keeps its default.
    if (l->Defaults) l->Defaults(pub);
    int failed = 0;
    // Required members last: their absence fails the split only after everything else is read.
    for (int pass = 0; pass < 2; pass++) {
        for (int k = 0; k < l->nMembers; k++) {
            const tRoadSCEMember &mb = l->Member[k];
            const bool required = mb.Flags & ROAD_SCE_F_REQUIRED;
            if (required != (pass == 1)) continue;
            const tRoadSCESlotShape *d = roadSCESlotShape(sh, k);
            // An absent slot of this kind ends the record early and successfully: later members
            // keep their defaults, and neither the required pass nor SplitExtra is run.
            if ((mb.Flags & ROAD_SCE_F_STOPIFABSENT) && !rec[k]) return 0;
            int rc = 0;
            switch (mb.Mark) {
            case ROAD_SCE_M_DBL:
            case ROAD_SCE_M_DBL6: {
                const tSlotText text(rec[k]);
                const tRoadNumberRange range = roadSCEMemberRange(kind, k);
                double v = fieldOf<double>(pub, mb.Offset);
                rc = getDblIn(&rec[k], &v, range, how);
                setField(pub, mb.Offset, v);
                roadNVBadNumber(road, text.c_str(), rc, range);
                break;
            }
            case ROAD_SCE_M_FLT: {
                const tSlotText text(rec[k]);
                const tRoadNumberRange range = roadSCEMemberRange(kind, k);
                float v = fieldOf<float>(pub, mb.Offset);
                rc = getFltIn(how, &rec[k], &v, range);
                setField(pub, mb.Offset, v);
                roadNVBadNumber(road, text.c_str(), rc, range);
                break;
            }
            case ROAD_SCE_M_INT:
            case ROAD_SCE_M_LONREF: {
                const tSlotText text(rec[k]);
                int v = fieldOf<int>(pub, mb.Offset);
                rc = getInt(&rec[k], &v, how);
                setField(pub, mb.Offset, v);
                roadNVBadNumber(road, text.c_str(), rc, ROAD_NUMBER_FINITE);
                // A required int that is absent counts as a failure, whereas an optional one
                // simply keeps its default.
                if (required && rc == 1) rc = -1; // the field stays 0
                break;
            }
            case ROAD_SCE_M_ENUM: {
                int v = fieldOf<int>(pub, mb.Offset);
                rc = getEnum(&rec[k], mb.Enum, &v, packed);
                setField(pub, mb.Offset, v);
                break;
            }
            case ROAD_SCE_M_STR: {
                char *t = nullptr;
                rc = getStr(&rec[k], &t, how);
                // The field is set only when a text was really read, so an absent or unreadable
                // slot leaves it as it was.
                if (rc == 0) setField(pub, mb.Offset, t);
                break;
            }
            case ROAD_SCE_M_RAW:
                if (rec[k]) {
                    // The public record gets its own copy, and the slot is cleared so that the
                    // names record does not hold the text a second time.
                    setField(pub, mb.Offset, roadStrDup(rec[k], nullptr));
                    if (!packed) free(rec[k]);
                    rec[k] = nullptr;
                }
                break;
            case ROAD_SCE_M_COUNT: // the text stays: the names record's lists are counted by it
                setField(pub, mb.Offset, roadSCECount(rec, k));
                break;
            case ROAD_SCE_M_DVEC:
            case ROAD_SCE_M_DPAIRS: {
                // The size comes from the count text of rec itself: a count of 3 makes 6 doubles
                // for pairs and 3 for a plain vector, plus the member's extra entries. A count of
                // 0 leaves the pointer as it was.
                const int n = (mb.Mark == ROAD_SCE_M_DPAIRS ? 2 : 1) * roadSCECount(rec, d->Count);
                if (n <= 0) break;
                auto *v = static_cast<double *>(roadMemCalloc(n + mb.Plus, sizeof(double)));
                if (!v) return -1;
                // Stored before the values are read, so that on a failure the array is released
                // together with the public record.
                setField(pub, mb.Offset, v);
                if (!splitDoubles(road, roadSCEListOf(rec[k]), v, n + mb.Plus, how)) rc = -1;
                break;
            }
            case ROAD_SCE_M_MATRIX: {
                const int rows = roadSCECount(rec, d->Count), cols = roadSCECount(rec, d->Count2);
                if (rows <= 0 || cols <= 0) break;
                const bool floats = mb.Flags & ROAD_SCE_F_FLOATROWS;
                const int size = floats ? int(sizeof(float)) : int(sizeof(double));
                auto **m = static_cast<void **>(roadMemCalloc(rows, sizeof(void *)));
                if (!m) return -1;
                // The row array is attached while its rows are still NULL. If a row cannot be
                // allocated or a cell is bad, the caller's release of the public record reaches
                // the rows made so far.
                setField(pub, mb.Offset, m);
                char ***t = roadSCEMatrixOf(rec[k]);
                for (int r = 0; r < rows && rc == 0; r++) {
                    if (!(m[r] = roadMemCalloc(cols, size))) return -1;
                    for (int c = 0; t && t[r] && c < cols && rc == 0; c++) {
                        double x = 0;
                        const tSlotText text(t[r][c]);
                        rc = getDblIn(&t[r][c], &x, ROAD_NUMBER_ROAD, how);
                        roadNVBadNumber(road, text.c_str(), rc, ROAD_NUMBER_ROAD);
                        rc = rc < 0 ? -1 : 0;
                        if (floats)
                            static_cast<float *>(m[r])[c] = float(x);
                        else
                            static_cast<double *>(m[r])[c] = x;
                    }
                }
                break;
            }
            case ROAD_SCE_M_SUB: {
                if (!rec[k]) break;
                void *blk = roadMemCalloc(1, mb.Sub->RecordSize);
                if (!blk) return -1;
                setField(pub, mb.Offset, blk);
                // Kind -1 matches no entry of the range table, so the numbers of a sub-record are
                // held to the road's general range. The sub-layout's own defaults are applied to
                // the new block in the call.
                rc = splitBlock(road, -1, mb.Sub, d->Sub, roadSCEListOf(rec[k]), blk, nullptr,
                                packed);
                break;
            }
            case ROAD_SCE_M_KEEP: // the text stays: the names record is where it is kept
                break;
            case ROAD_SCE_M_NODES: { // counted by the slot read before it
                const int n = roadSCECount(rec, d->Count);
                if (n > 0 && rec[k] && nodes)
                    rc = splitList(n, roadSCENodesOf(rec[k]), nodes, how);
                break;
            }
            default: // ROAD_SCE_M_NONE, ROAD_SCE_M_OBJID: no value; the slot is cleared
                if (!packed) free(rec[k]);
                rec[k] = nullptr;
                break;
            }
            // A bad optional slot ends the split at once. A bad required one is only noted, so the
            // other required members are still read before -1 is returned.
            if (rc < 0 && !required) return -1;
            if (rc < 0) failed = -1;
        }
    }
    if (failed) return -1;
    // Runs only after a complete split and has the last word on the result. By now most texts in
    // rec have been reduced to their names.
    return l->SplitExtra ? l->SplitExtra(road, rec, pub) : 0;
}

// ---- object operations ----

void freeEntryNames(void *names, int type)
{
    RoadFreeObjectContentSCE(static_cast<char **>(names), type);
}
void freeVisNames(void *names)
{
    RoadFreeObjectContentSCE(static_cast<char **>(names), ROAD_SCE_VIS);
}

// Gives the object table entry its names record (replacing the one it had).
// bytes: the size of a packed record (roadSCEPack), 0 for one of its own allocations.
void keepNames(tRoadInst *road, int id, int type, char **names, int bytes)
{
    Road_Services.FreeObjectContentSCE = freeEntryNames;
    Road_Services.FreeVisualizationSCE = freeVisNames;
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) {
        roadSCEGiveNames(road, names, type, bytes);
        return;
    }
    // The old record goes back with the entry's own type and its own SCEBytes, because it may have
    // been packed while the new one was not, or the other way round.
    roadSCEGiveNames(road, static_cast<char **>(e->SCE), e->Type, e->SCEBytes);
    e->SCE = names;
    e->SCEBytes = bytes;
}

// What add and set share: the public record and the split copy of rec; false on failure (what
// was made is freed).
struct tSplit {
    tRoadInst *Road;
    int Type;
    void *Pub = nullptr;
    char **Copy = nullptr;
    int CopyBytes = 0; // > 0: Copy is packed (roadSCEPack)
    int PubBytes = 0;  // > 0: Pub is a piece of the road's arena
    tRoadNode1DExtList Nodes{};
    tSplit(tRoadInst *road, int type) : Road(road), Type(type) {}
    tSplit(const tSplit &) = delete;
    tSplit &operator=(const tSplit &) = delete;
    // Runs on success as well as on failure. After release Copy is NULL, so the names that the
    // object now keeps are not given back here. The public record and the node array always go, as
    // they are needed only for the call.
    ~tSplit()
    {
        roadSCEGiveNames(Road, Copy, Type, CopyBytes);
        free(Nodes.Ext);
        // A record from the arena is returned in two steps, first what its fields point to and
        // then the piece itself with the size it was taken with; any other is freed as a whole.
        if (PubBytes > 0) {
            RoadFreeObjectContent(Road, Type, Pub);
            roadArenaGive(Road->Arena, Pub, PubBytes);
        } else {
            roadMemFreeRoadObject(Road, Type, &Pub);
        }
    }
    // The zeroed public record the split fills; it only lives while the object is added or set,
    // so it comes from the road's arena where there is one. 0, -4 when memory runs out.
    int takePub()
    {
        const tRoadKind *k = roadKindGet(Type);
        // Without an arena, or for a kind that has no public record or no size, the general
        // allocator is used; PubBytes then stays 0, which is how the destructor tells the two
        // apart.
        if (!Road->Arena || !roadObjTypeHasPublicRecord(Type) || k->RecordSize <= 0)
            return roadMemCallocRoadObject(Type, &Pub) == 0 ? 0 : ROAD_ERR_MEMORY;
        Pub = roadArenaTakeZeroed(Road->Arena, k->RecordSize);
        if (!Pub) return ROAD_ERR_MEMORY;
        PubBytes = k->RecordSize;
        return 0;
    }
    // Hands the names record to the caller, who must pass it on to keepNames. CopyBytes is left as
    // it is, so the size can still be asked for afterwards.
    char **release()
    {
        char **c = Copy;
        Copy = nullptr;
        return c;
    }
    // The size of the record release hands out (0: not packed).
    int releasedBytes() const { return CopyBytes; }
};

// 0, -4 when memory runs out, -1 for a split that fails.
int makeSplit(tRoadInst *road, int type, const tRoadSCELayout *l, char *const *rec, tSplit &s)
{
    // The member offsets are only valid if the kind's record is at least as large as the struct
    // the layout was written for.
    if (roadKindGet(type)->RecordSize < l->RecordSize) return -1;
    if (s.takePub() != 0) return ROAD_ERR_MEMORY;
    // The copy is one piece of the road's arena (without an arena: text by text).
    const tRoadSCEShape *sh = roadSCEShape(type);
    if (sh && road->Arena) {
        s.Copy = roadSCEPack(road, rec, type, nullptr, &s.CopyBytes);
        if (!s.Copy) return ROAD_ERR_MEMORY;
        // The last argument marks the copy as packed, so its texts are cut in place and not freed
        // one by one. Memory that runs out inside the split also comes back as -1, not as
        // ROAD_ERR_MEMORY.
        return splitBlock(road, type, l, sh, s.Copy, s.Pub, &s.Nodes, true) == 0 ? 0 : -1;
    }
    if (roadMemCallocSCE(type, &s.Copy) != 0 || !s.Copy) return ROAD_ERR_MEMORY;
    if (roadCopySCE(rec, s.Copy, type, nullptr, 1) != 0) return ROAD_ERR_MEMORY;
    return roadSplitSCE(road, s.Copy, s.Pub, &s.Nodes, type) == 0 ? 0 : -1;
}

} // namespace

// ---- merge and split ----

int roadSCENVMode(const tRoadInst *road)
{
    // File form applies only while the road has the ROAD_MODE_SCE7 bit; a NULL road gives the
    // editor form.
    return road && (road->Mode & ROAD_MODE_SCE7) ? ROAD_NV_FILE : ROAD_NV_EDITOR;
}

int nvMergeDbl(tRoadInst *road, const char *name, const double *value, char **text)
{
    free(*text);
    return roadConcatNV(roadSCENVMode(road), name, value, ROAD_NV_DOUBLE, text);
}

int nvMergeInt(tRoadInst *road, const char *name, const int *value, char **text)
{
    free(*text);
    return roadConcatNV(roadSCENVMode(road), name, value, ROAD_NV_INT, text);
}

// value is passed by address because the formatter expects a pointer to the text pointer for
// ROAD_NV_STR, as in mergeNum.
int nvMergeStr(tRoadInst *road, const char *name, const char *value, char **text)
{
    free(*text);
    return roadConcatNV(roadSCENVMode(road), name, &value, ROAD_NV_STR, text);
}

// Slots 0 and 1, the node's id and what it depends on, are written without names. The five doubles
// go to slots 2 to 6, so gradient, i = 2, lands in slot 4; lonRef and kind follow in 7 and 8. An
// error in one slot does not keep the others from being filled.
int nvMergeNode1D(tRoadInst *road, char *const *names, const tRoadNode1DExt *node,
                  tRoadObjectSCE rec)
{
    const double d[5] = {node->s, node->value, node->gradient, node->p2, node->p3};
    int rc = nvMergeInt(road, nullptr, &node->objId, &rec[0]);
    rc |= nvMergeInt(road, nullptr, &node->dependsOn, &rec[1]);
    for (int i = 0; i < 5; i++)
        rc |= nvMergeDbl(road, names ? names[2 + i] : nullptr, &d[i], &rec[2 + i]);
    rc |= nvMergeInt(road, names ? names[7] : nullptr, &node->lonRef, &rec[7]);
    rc |= nvMergeInt(road, names ? names[8] : nullptr, &node->kind, &rec[8]);
    return rc ? -1 : 0;
}

// An empty or missing list gives 0 with *records NULL. Otherwise *records is set before the nodes
// are merged, so after -1 the caller still holds, and has to free, a partly filled array in which
// an entry may be NULL.
int mergeList(tRoadInst *road, const tRoadNode1DExtList *list, char ****records)
{
    *records = nullptr;
    if (!list || list->n <= 0) return 0;
    auto ***r = static_cast<char ***>(roadMemCalloc(list->n, sizeof(char **)));
    if (!r) return -1;
    *records = r;
    int rc = 0;
    for (int i = 0; i < list->n; i++) {
        r[i] = static_cast<char **>(roadMemCalloc(ROAD_SCE_NODE1D_SLOTS, sizeof(char *)));
        if (!r[i]) {
            rc = -1;
            continue;
        }
        // A node keeps its names in its own entry.
        const tRoadObjEntry *e = roadGetObjEntry(road, list->Ext[i].objId);
        // The type is checked because an id may belong to another kind of object, whose names
        // record has a different slot layout.
        char *const *names =
            e && e->Type == ROAD_OT_NODE1D ? static_cast<char **>(e->SCE) : nullptr;
        rc |= nvMergeNode1D(road, names, &list->Ext[i], r[i]);
    }
    return rc;
}

// The slots of rec are set to NULL without being freed, so the caller passes a record that owns
// nothing. After -1 it may hold some texts, which are the caller's to free. A kind without a shape
// has nothing to merge and gives 0.
int roadMergeSCE(tRoadInst *road, int objId, int kind, tRoadObjectSCE rec, int *dependsOn)
{
    if (dependsOn) *dependsOn = -1;
    const tRoadSCEShape *sh = roadSCEShape(kind);
    if (!sh) return 0;
    const tRoadSCELayout *l = roadSCELayoutGet(kind);
    if (!road || !rec || !l) return -1;
    for (int i = 0; i < sh->nSlots; i++) rec[i] = nullptr;
    const tRoadObjEntry *e = roadGetObjEntry(road, objId);
    char *const *names = e ? static_cast<char **>(e->SCE) : nullptr;
    void *pub = nullptr;
    if (roadKindGet(kind)->RecordSize < l->RecordSize || roadMemCallocRoadObject(kind, &pub) != 0)
        return -1;
    int on = -1;
    if (RoadGetObjectAndDependsOn(road, objId, kind, pub, &on) != 0) {
        roadMemFreeRoadObject(road, kind, &pub);
        return -1;
    }
    // Set as soon as the object has been read, so the caller has the dependency even if a later
    // slot fails.
    if (dependsOn) *dependsOn = on;
    tMerge m{road, objId, roadSCENVMode(road),
             (road->Mode & ROAD_MODE_PEND110) != 0};
    mergeBlock(m, l, sh, pub, rec, names);
    if (m.Rc == 0 && l->MergeExtra && l->MergeExtra(road, objId, pub, rec, names, m.Flags) != 0)
        m.Rc = -1;
    roadMemFreeRoadObject(road, kind, &pub);
    return m.Rc;
}

// Splits a record made of separate allocations, so replaced texts are freed. rec is used up: on
// return its slots hold names and counts instead of values. record has to be zeroed by the caller,
// since absent slots leave their fields alone.
int roadSplitSCE(tRoadInst *road, tRoadObjectSCE rec, void *record, tRoadNode1DExtList *nodes,
                 int kind)
{
    const tRoadSCEShape *sh = roadSCEShape(kind);
    const tRoadSCELayout *l = roadSCELayoutGet(kind);
    if (!sh || !l || !rec || !record) return -1;
    return splitBlock(road, kind, l, sh, rec, record, nodes);
}

// ---- objects ----

int roadAddObjectSCE(tRoadInst *road, int parentId, int parent2, int type, char *const *rec,
                     int refId, int refId2, int objId)
{
    if (!road) return -1;
    // A kind without named values is added without a public record, and rec is not looked at.
    if (!roadSCEShape(type))
        return roadAddObjectData(road, parentId, parent2, type, nullptr, refId, refId2, objId);
    const tRoadSCELayout *l = roadSCELayoutGet(type);
    if (!l || !rec) return -1;
    tSplit s(road, type);
    if (makeSplit(road, type, l, rec, s) != 0) return -1;
    const int before = road->Obj.nObj;
    const int id = roadAddObjectData(road, parentId, parent2, type, s.Pub, refId, refId2, objId);
    if (id < 0) return -1;
    // The object count tells a new object from an existing one. Without this test the existing
    // object's names and nodes would be replaced by those of a record that was never applied to
    // it; here s simply releases them.
    if (road->Obj.nObj == before) return id; // an existing object was handed back
    if (s.Nodes.n > 0 && l->SetNodes) l->SetNodes(road, id, &s.Nodes);
    const int bytes = s.releasedBytes();
    keepNames(road, id, type, s.release(), bytes);
    return id;
}

int RoadAddObjectSCE(tRoadInst *road, int parentId, int parent2, int type, char *const *rec,
                     int refId)
{
    return roadAddObjectSCE(road, parentId, parent2, type, rec, refId, -1, -1);
}

// The object must already exist with exactly this type. Names and nodes are replaced only after
// the new values have been accepted, so a failed split or set leaves the old names in place.
int RoadSetObjectSCE(tRoadInst *road, int objId, int type, char *const *rec, int dependsOnId)
{
    const tRoadSCELayout *l = roadSCELayoutGet(type);
    if (!road || !rec || RoadGetObjectType(road, objId) != type || !roadSCEShape(type) || !l)
        return -1;
    const char *what = RoadObjectType2Str(type);
    tSplit s(road, type);
    const int rc = makeSplit(road, type, l, rec, s);
    if (rc == ROAD_ERR_MEMORY) {
        roadLog(road, 0, ROAD_MSG_DEBUG, "Failed to allocate memory - %s %h failed", what, objId);
        return ROAD_ERR_MEMORY;
    }
    if (rc != 0) {
        roadLog(road, 0, ROAD_MSG_DEBUG, "Splitting %s %h failed", what, objId);
        return -1;
    }
    if (RoadSetObjectAndDependsOn(road, objId, type, s.Pub, dependsOnId) != 0) {
        roadLog(road, 0, ROAD_MSG_DEBUG, "Failed to set %s %h", what, objId);
        return -1;
    }
    if (s.Nodes.n > 0 && l->SetNodes) l->SetNodes(road, objId, &s.Nodes);
    const int bytes = s.releasedBytes();
    keepNames(road, objId, type, s.release(), bytes);
    return 0;
}

int RoadGetObjectSCE(tRoadInst *road, int objId, int type, tRoadObjectSCE rec, int *dependsOn)
{
    if (dependsOn) *dependsOn = -1;
    if (!road || RoadGetObjectType(road, objId) != type) return -1;
    // While a road is being built in bulk or is in file mode, no update is triggered by a get.
    // Otherwise a road in edit mode that is no longer Valid is updated first, before the object's
    // values are read.
    const unsigned building = ROAD_MODE_BULK | ROAD_MODE_SCE7 | ROAD_MODE_BULK3;
    if ((road->Mode & ROAD_MODE_EDIT) && !(road->Mode & building) && !road->Valid)
        roadUpdate(road, ROAD_UPD_NONE);
    return roadMergeSCE(road, objId, type, rec, dependsOn);
}

// Needs no step for the names: they hang on the object's table entry, with the release hook that
// keepNames installed.
void RoadDeleteObjectSCE(tRoadInst *road, int objId)
{
    RoadDeleteObject(road, objId);
}

// Only a road in edit mode can be switched to named values; the bit is added to the mode, so
// calling this again changes nothing.
int RoadInitSCE(tRoadInst *road)
{
    if (!road || !(road->Mode & ROAD_MODE_EDIT)) return -1;
    road->Mode |= ROAD_MODE_SCE;
    return 0;
}
