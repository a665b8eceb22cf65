// Road objects in named-value form: the shape of every kind's record, records made, copied and
// freed by their shape, the junction height-map records, the collection of the names in use,
// and the registry of the kinds' layouts. The merge and split by layout and the object
// operations are in RoadSCE_Object.cpp. Texts and arrays come from the road's allocation
// helpers; the layout registry is written at start-up, before any road exists.
#include "road/file/RoadSCE.h"

#include "core/rt/InfoUtils.h"
#include "road/core/Road.h"
#include "road/core/RoadKind.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadTools.h"
#include "road/file/RoadSCE_Internal.h"
#include "road/core/RoadVis.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// ---- the shapes of the kinds ----

constexpr int None = -1;

// A count slot is listed among the composite entries so that lists can point at it, but it holds
// an ordinary text. The loops below therefore treat ROAD_SCE_COUNT like a plain text slot.
constexpr tRoadSCESlotShape countAt(int slot)
{
    return {slot, ROAD_SCE_COUNT, None, None, 0, nullptr};
}
// A list slot counted by the count slot count (a matrix by count rows of count2).
constexpr tRoadSCESlotShape listAt(int slot, int kind, int count, int plus = 0, int count2 = None)
{
    // A vector holds its count plus `plus` texts: with slot 8 reading "4", listAt(10,
    // ROAD_SCE_VECTOR, 8, 1) describes five texts in slot 10. Pairs hold twice the count.
    return {slot, kind, count, count2, plus, nullptr};
}
constexpr tRoadSCESlotShape subAt(int slot, const tRoadSCEShape *sub)
{
    return {slot, ROAD_SCE_SUBREC, None, None, 0, sub};
}

const tRoadSCEShape SimpleHMShape = {ROAD_SCE_HM_SIMPLE_SLOTS, 0, nullptr};
// With slot 8 reading "3" and slot 9 reading "2", slot 10 holds 4 texts, slot 11 holds 3, and slot
// 12 holds 3 rows of 2 texts.
const tRoadSCESlotShape GridHMSlots[] = {countAt(8), countAt(9), listAt(10, ROAD_SCE_VECTOR, 8, 1),
                                         listAt(11, ROAD_SCE_VECTOR, 9, 1),
                                         listAt(12, ROAD_SCE_MATRIX, 8, 0, 9)};
const tRoadSCEShape GridHMShape = {ROAD_SCE_HM_GRID_SLOTS, 5, GridHMSlots};

const tRoadSCESlotShape JunctionSlots[] = {subAt(8, &SimpleHMShape), subAt(9, &GridHMShape)};
const tRoadSCESlotShape ZProfileSlots[] = {countAt(2), listAt(3, ROAD_SCE_NODES, 2)};
const tRoadSCESlotShape LaneSlots[] = {countAt(7), listAt(8, ROAD_SCE_NODES, 7)};
const tRoadSCESlotShape LatOffsetSlots[] = {countAt(0), listAt(1, ROAD_SCE_NODES, 0)};
const tRoadSCESlotShape MeshBumpSlots[] = {
    countAt(12), countAt(13), listAt(14, ROAD_SCE_VECTOR, 12, 1),
    listAt(15, ROAD_SCE_VECTOR, 13, 1), listAt(16, ROAD_SCE_MATRIX, 12, 0, 13)};
const tRoadSCESlotShape LatProfileSlots[] = {countAt(14), listAt(15, ROAD_SCE_VECTOR, 14),
                                             listAt(16, ROAD_SCE_VECTOR, 14)};
const tRoadSCESlotShape RaisedProfileSlots[] = {countAt(15), listAt(16, ROAD_SCE_PAIRS, 15)};
const tRoadSCESlotShape TrfBarrierSlots[] = {countAt(18), listAt(19, ROAD_SCE_PAIRS, 18)};
const tRoadSCESlotShape RoadMarkingSlots[] = {countAt(16), listAt(17, ROAD_SCE_PAIRS, 16)};
const tRoadSCESlotShape RoadSurfaceSlots[] = {countAt(12), listAt(13, ROAD_SCE_VECTOR, 12)};
// This list has no count slot: it ends at its first null pointer. roadSCECount gives 0 for None,
// so code handling this kind must walk the list and not rely on n.
const tRoadSCESlotShape VisSlots[] = {listAt(12, ROAD_SCE_STRLIST, None)};

template <int N>
constexpr tRoadSCEShape shapeOf(int nSlots, const tRoadSCESlotShape (&c)[N])
{
    // N is deduced from the table itself, so the number of composite entries follows the table
    // when a row is added. The slot total is given by hand and must cover the highest slot in it.
    return {nSlots, N, c};
}
const tRoadSCEShape JunctionShape = shapeOf(10, JunctionSlots);
const tRoadSCEShape ZProfileShape = shapeOf(4, ZProfileSlots);
const tRoadSCEShape LaneShape = shapeOf(9, LaneSlots);
const tRoadSCEShape LatOffsetShape = shapeOf(2, LatOffsetSlots);
const tRoadSCEShape MeshBumpShape = shapeOf(17, MeshBumpSlots);
const tRoadSCEShape LatProfileShape = shapeOf(17, LatProfileSlots);
const tRoadSCEShape RaisedProfileShape = shapeOf(17, RaisedProfileSlots);
const tRoadSCEShape TrfBarrierShape = shapeOf(20, TrfBarrierSlots);
const tRoadSCEShape RoadMarkingShape = shapeOf(18, RoadMarkingSlots);
const tRoadSCEShape RoadSurfaceShape = shapeOf(14, RoadSurfaceSlots);
const tRoadSCEShape VisShape = shapeOf(14, VisSlots);

enum { MaxPlainSlots = 30 };
// Shapes of the kinds whose slots are all texts, by slot count.
struct tPlainShapes {
    // Entry n describes a record of n texts, so the index is the slot count itself and the extra
    // element makes 30 usable. Pointers into this table stay valid for the whole run.
    tRoadSCEShape Shape[MaxPlainSlots + 1];
    constexpr tPlainShapes() : Shape{}
    {
        for (int n = 0; n <= MaxPlainSlots; n++) Shape[n] = {n, 0, nullptr};
    }
};
constexpr tPlainShapes PlainShapes;

// ---- layouts of the kinds ----

const tRoadSCELayout *Layouts[ROAD_nObjTypes];

// The slot kind a member mark needs.
int slotKindOfMark(int mark)
{
    switch (mark) {
    case ROAD_SCE_M_COUNT:
        return ROAD_SCE_COUNT;
    case ROAD_SCE_M_NODES:
        return ROAD_SCE_NODES;
    case ROAD_SCE_M_DVEC:
        return ROAD_SCE_VECTOR;
    case ROAD_SCE_M_DPAIRS:
        return ROAD_SCE_PAIRS;
    case ROAD_SCE_M_MATRIX:
        return ROAD_SCE_MATRIX;
    case ROAD_SCE_M_SUB:
        return ROAD_SCE_SUBREC;
    default:
        // Every other mark, the enum, object id, none and keep marks among them, stands for a
        // single text. No mark yields ROAD_SCE_STRLIST, so a shape with such a slot, as VisShape,
        // fits no layout.
        return ROAD_SCE_TEXT;
    }
}

// Whether a layout fits a shape: one member per slot, each of the slot's kind, lists counted by
// the shape's count slots, sub-records laid out to the sub-shape.
bool fits(const tRoadSCELayout *l, const tRoadSCEShape *sh)
{
    // The member count must match before the loop, since k indexes both the layout's members and
    // the shape's slots.
    if (!l || !sh || l->nMembers != sh->nSlots || !l->Member) return false;
    for (int k = 0; k < l->nMembers; k++) {
        const tRoadSCEMember &m = l->Member[k];
        const tRoadSCESlotShape *d = roadSCESlotShape(sh, k);
        if (slotKindOfMark(m.Mark) != (d ? d->Kind : ROAD_SCE_TEXT)) return false;
        // An enum is translated in both directions, so a table with only one of the two functions
        // is refused here and not found out at its first use.
        if (m.Mark == ROAD_SCE_M_ENUM && (!m.Enum || !m.Enum->Str2Type || !m.Enum->Type2Str))
            return false;
        if (m.Mark == ROAD_SCE_M_NODES && (!l->GetNodes || !l->SetNodes)) return false;
        // Sub-records carry None as their count in the shape, so their layout members must carry
        // None as well. For lists, a different count slot or extra length would make the layout
        // and the shape disagree on how many texts there are.
        if (d && d->Kind != ROAD_SCE_COUNT && (m.Count != d->Count || m.Plus != d->Plus))
            return false;
        if (d && d->Kind == ROAD_SCE_MATRIX && m.Count2 != d->Count2) return false;
        if (d && d->Kind == ROAD_SCE_SUBREC && !fits(m.Sub, d->Sub)) return false;
        // The marks excluded here need no place of their own in the binary record, so their offset
        // is not looked at. All others must start inside RecordSize.
        const bool needsField = m.Mark != ROAD_SCE_M_NONE && m.Mark != ROAD_SCE_M_OBJID &&
                                m.Mark != ROAD_SCE_M_NODES && m.Mark != ROAD_SCE_M_COUNT &&
                                m.Mark != ROAD_SCE_M_KEEP;
        if (needsField && (m.Offset < 0 || m.Offset >= l->RecordSize)) return false;
    }
    return true;
}

// ---- records by shape ----

void freeTexts(char **texts, int n)
{
    for (int i = 0; texts && i < n; i++) {
        free(texts[i]);
        texts[i] = nullptr;
    }
}

// keep, keepBytes: texts of the record's own slots in that range are no allocations of their own
// (a reader's record keeps them in itself): cleared, not freed.
void freeShaped(char **rec, const tRoadSCEShape *sh, const char *keep = nullptr,
                size_t keepBytes = 0)
{
    // Only what the slots point to is released, never rec itself, which stays with the caller.
    // Slots are nulled as they go, so a second call on the same record finds nothing to free.
    if (!rec || !sh) return;
    for (int c = 0; c < sh->nComposite; c++) {
        const tRoadSCESlotShape &d = sh->Composite[c];
        // A reference to the slot, so that the assignment at the end of the loop body clears the
        // record's own pointer and not a copy.
        char *&s = rec[d.Slot];
        if (d.Kind == ROAD_SCE_COUNT || !s) continue;
        // A missing or unreadable count gives 0: the list's outer array is then freed, but no
        // elements are looked for. The count text must therefore still match the list when the
        // record is freed.
        const int n = roadSCECount(rec, d.Count);
        switch (d.Kind) {
        case ROAD_SCE_NODES: {
            char ***nodes = roadSCENodesOf(s);
            for (int i = 0; i < n; i++) {
                freeTexts(nodes[i], ROAD_SCE_NODE1D_SLOTS);
                free(nodes[i]);
            }
            free(nodes);
            break;
        }
        case ROAD_SCE_VECTOR:
        case ROAD_SCE_PAIRS: {
            char **v = roadSCEListOf(s);
            freeTexts(v, d.Kind == ROAD_SCE_PAIRS ? 2 * n : n + d.Plus);
            free(v);
            break;
        }
        case ROAD_SCE_MATRIX: {
            char ***m = roadSCEMatrixOf(s);
            roadFreeStrMatrix(&m, n, roadSCECount(rec, d.Count2));
            break;
        }
        case ROAD_SCE_SUBREC: {
            char **sub = roadSCEListOf(s);
            // The keep range is not handed down: the texts of a sub-record, like those of lists,
            // are treated as allocations of their own.
            freeShaped(sub, d.Sub);
            free(sub);
            break;
        }
        case ROAD_SCE_STRLIST: {
            char **l = roadSCEListOf(s);
            for (char **p = l; *p; p++) free(*p);
            free(l);
            break;
        }
        default:
            break;
        }
        s = nullptr;
    }
    // Plain texts and the counts last: the lists above were counted by them.
    const std::less<const char *> before;
    for (int i = 0; i < sh->nSlots; i++) {
        const tRoadSCESlotShape *d = roadSCESlotShape(sh, i);
        if (d && d->Kind != ROAD_SCE_COUNT) continue;
        // The range is half open: a text at keep is kept, one at keep + keepBytes is freed. A null
        // keep switches the test off.
        const bool kept = keep && !before(rec[i], keep) && before(rec[i], keep + keepBytes);
        if (!kept) free(rec[i]);
        rec[i] = nullptr;
    }
}

char **dupTexts(char *const *src, int n, const tRoadSCEReplaceTable *table)
{
    auto **dst = static_cast<char **>(roadMemCalloc(n, sizeof(char *)));
    for (int i = 0; dst && i < n; i++)
        if (src[i]) dst[i] = roadSCEStrDupReplace(src[i], table, nullptr);
    return dst;
}

// Copies src into the empty record dst by the shape; false when memory runs out.
bool copyShaped(char *const *src, char **dst, const tRoadSCEShape *sh,
                const tRoadSCEReplaceTable *table, int deep)
{
    // A failure is noted and the copying goes on, so dst may be partly filled when false is
    // returned. Whoever owns dst still has to release what it holds.
    bool ok = true;
    for (int i = 0; i < sh->nSlots; i++) {
        const tRoadSCESlotShape *d = roadSCESlotShape(sh, i);
        // The old pointer is overwritten without being freed, which is why dst must come in empty.
        dst[i] = nullptr;
        if ((d && d->Kind != ROAD_SCE_COUNT) || !src[i]) continue;
        // With deep 0 the plain texts and counts are shared with src and not renamed, while lists
        // and sub-records below are copied in either case. Freeing such a copy by its shape would
        // free the source's texts too.
        dst[i] = deep ? roadSCEStrDupReplace(src[i], table, nullptr) : src[i];
        ok = ok && dst[i];
    }
    for (int c = 0; c < sh->nComposite; c++) {
        const tRoadSCESlotShape &d = sh->Composite[c];
        const char *s = src[d.Slot];
        const int n = roadSCECount(src, d.Count);
        if (d.Kind == ROAD_SCE_COUNT || !s) continue;
        void *made = nullptr;
        switch (d.Kind) {
        case ROAD_SCE_NODES:
            if (n > 0) {
                char ***from = roadSCENodesOf(const_cast<char *>(s));
                auto ***to = static_cast<char ***>(roadMemCalloc(n, sizeof(char **)));
                // The copy stands to the left of "&& ok", so it is still made after an earlier
                // failure; the other way round, the remaining nodes would be skipped. Null nodes
                // stay null through the zeroed array.
                for (int j = 0; to && j < n; j++)
                    if (from[j])
                        ok = (to[j] = dupTexts(from[j], ROAD_SCE_NODE1D_SLOTS, table)) && ok;
                made = to;
            }
            break;
        case ROAD_SCE_VECTOR:
        case ROAD_SCE_PAIRS:
            if (n > 0)
                made = dupTexts(roadSCEListOf(const_cast<char *>(s)),
                                d.Kind == ROAD_SCE_PAIRS ? 2 * n : n + d.Plus, table);
            break;
        case ROAD_SCE_MATRIX: {
            const int cols = roadSCECount(src, d.Count2);
            if (n > 0 && cols > 0) {
                char ***from = roadSCEMatrixOf(const_cast<char *>(s));
                auto ***to = static_cast<char ***>(roadMemCalloc(n, sizeof(char **)));
                // The values of a grid are no names: they are copied as they are.
                for (int r = 0; to && r < n; r++)
                    if (from[r]) ok = (to[r] = dupTexts(from[r], cols, nullptr)) && ok;
                made = to;
            }
            break;
        }
        case ROAD_SCE_SUBREC: {
            // A sub-record is copied deep even when the outer copy is shallow, so its texts are
            // always owned by the new sub-record.
            auto **sub = static_cast<char **>(roadMemCalloc(d.Sub->nSlots, sizeof(char *)));
            if (sub)
                ok = copyShaped(roadSCEListOf(const_cast<char *>(s)), sub, d.Sub, table, 1) && ok;
            made = sub;
            break;
        }
        case ROAD_SCE_STRLIST: {
            char **from = roadSCEListOf(const_cast<char *>(s));
            int len = 0;
            while (from[len]) len++;
            // The extra zeroed cell is the null that ends the list; freeing and copying both walk
            // to it.
            auto **to = static_cast<char **>(roadMemCalloc(len + 1, sizeof(char *)));
            for (int j = 0; to && j < len; j++)
                ok = (to[j] = roadSCEStrDupReplace(from[j], table, nullptr)) && ok;
            made = to;
            break;
        }
        default:
            break;
        }
        // A counted list with count 0 leaves a null slot and that is no failure. Sub-records and
        // null-ended lists have no count, so for them a null result can only mean that memory ran
        // out.
        if (!made && (d.Kind == ROAD_SCE_SUBREC || d.Kind == ROAD_SCE_STRLIST || n > 0)) ok = false;
        dst[d.Slot] = static_cast<char *>(made);
    }
    return ok;
}

// ---- packed records ----

// What a packed copy takes (a pass with no room: the counts only) or where it goes (a pass with
// room: pointer arrays from PtrAt, texts from TextAt).
struct tPack {
    const tRoadSCEReplaceTable *Table;
    // Both totals grow on either pass by the same steps. The sizing pass reads them afterwards;
    // the filling pass advances PtrAt and TextAt alongside.
    size_t Ptrs = 0, Bytes = 0;
    char **PtrAt = nullptr;
    char *TextAt = nullptr;
    bool Over = false; // more than an int's worth of slots
    explicit tPack(const tRoadSCEReplaceTable *table) : Table(table) {}
    char **array(int n)
    {
        if (n <= 0 || n > (1 << 28)) {
            // Zero or negative lengths just give no array. A length above 268435456 sets Over,
            // which stays set, so that one oversized list makes the whole pack fail.
            Over = Over || n > (1 << 28);
            return nullptr;
        }
        Ptrs += size_t(n);
        if (!PtrAt) return nullptr;
        char **a = PtrAt;
        PtrAt += n;
        // The cells are cleared by hand because the room handed in is not assumed to be zeroed.
        // Skipped texts, missing nodes and the end of a null-ended list all rely on these nulls.
        for (int i = 0; i < n; i++) a[i] = nullptr;
        return a;
    }
    // A text (its new name where the table renames it; renamed: whether the table applies).
    char *text(const char *t, bool renamed = true)
    {
        if (!t) return nullptr;
        const int r = renamed && Table ? roadSCEIdxInReplaceStrTable(t, Table) : -1;
        // The replacement happens before the length is taken, so a longer new name is counted at
        // its own length on the sizing pass.
        if (r >= 0) t = Table->New[r];
        const size_t n = strlen(t) + 1;
        Bytes += n;
        if (!TextAt) return nullptr;
        char *c = static_cast<char *>(memcpy(TextAt, t, n));
        TextAt += n;
        return c;
    }
    void texts(char **dst, char *const *src, int n, bool renamed = true)
    {
        for (int i = 0; i < n; i++) {
            // The call is made even without a destination: on the sizing pass it is what adds up
            // the text bytes.
            char *c = text(src[i], renamed);
            if (dst) dst[i] = c;
        }
    }
};

// The copy of src by the shape, as copyShaped makes it, through the pack (NULL on a counting
// pass).
char **packShaped(char *const *src, const tRoadSCEShape *sh, tPack &p)
{
    // The record's own array is taken first, so on the filling pass it sits at the very start of
    // the room. roadSCEGiveNames depends on this when it gives the piece back by the record's
    // address.
    char **dst = p.array(sh->nSlots);
    for (int i = 0; i < sh->nSlots; i++) {
        const tRoadSCESlotShape *d = roadSCESlotShape(sh, i);
        if ((d && d->Kind != ROAD_SCE_COUNT) || !src[i]) continue;
        char *c = p.text(src[i]);
        if (dst) dst[i] = c;
    }
    for (int c = 0; c < sh->nComposite; c++) {
        const tRoadSCESlotShape &d = sh->Composite[c];
        const char *s = src[d.Slot];
        const int n = roadSCECount(src, d.Count);
        if (d.Kind == ROAD_SCE_COUNT || !s) continue;
        char **made = nullptr;
        switch (d.Kind) {
        case ROAD_SCE_NODES: {
            if (n <= 0) break;
            char ***from = roadSCENodesOf(const_cast<char *>(s));
            made = p.array(n);
            // The loop runs on the sizing pass too, where made is null, so that each node's array
            // and texts are counted. Both passes must take the same branches, or the second would
            // use more or less room than was measured.
            for (int j = 0; j < n; j++) {
                if (!from[j]) continue;
                char **node = p.array(ROAD_SCE_NODE1D_SLOTS);
                p.texts(node, from[j], ROAD_SCE_NODE1D_SLOTS);
                if (made) made[j] = roadSCESlotOf(node);
            }
            break;
        }
        case ROAD_SCE_VECTOR:
        case ROAD_SCE_PAIRS: {
            if (n <= 0) break;
            const int len = d.Kind == ROAD_SCE_PAIRS ? 2 * n : n + d.Plus;
            made = p.array(len);
            p.texts(made, roadSCEListOf(const_cast<char *>(s)), len);
            break;
        }
        case ROAD_SCE_MATRIX: {
            const int cols = roadSCECount(src, d.Count2);
            if (n <= 0 || cols <= 0) break;
            char ***from = roadSCEMatrixOf(const_cast<char *>(s));
            made = p.array(n);
            // The values of a grid are no names: they are copied as they are.
            for (int r = 0; r < n; r++) {
                if (!from[r]) continue;
                char **row = p.array(cols);
                p.texts(row, from[r], cols, false);
                if (made) made[r] = roadSCESlotOf(row);
            }
            break;
        }
        case ROAD_SCE_SUBREC:
            made = packShaped(roadSCEListOf(const_cast<char *>(s)), d.Sub, p);
            break;
        case ROAD_SCE_STRLIST: {
            char **from = roadSCEListOf(const_cast<char *>(s));
            int len = 0;
            while (from[len]) len++;
            // One cell more than there are names: it is cleared by array() and never filled, which
            // ends the list.
            made = p.array(len + 1);
            p.texts(made, from, len);
            break;
        }
        default:
            break;
        }
        if (dst) dst[d.Slot] = roadSCESlotOf(made);
    }
    return dst;
}

// ---- names in use ----

// How many leading and trailing members of a kind's names record are no names of values
// (ids, counts, lists and sub-records).
void skippedMembers(int kind, int *first, int *last)
{
    // Kind 101 has 9 slots and skips 2 at the end, so slots 0 to 6 are read as names, and count
    // slot 7 and node list 8 are not. A kind with lists needs its row here: without it, a list
    // pointer would be read as a text.
    static const int Skipped[][3] = {// kind, leading, trailing
                                     {3, 2, 0},   {51, 0, 2},  {80, 0, 2},  {81, 0, 2},
                                     {82, 0, 2},  {101, 0, 2}, {103, 0, 2}, {205, 0, 2},
                                     {603, 0, 2}, {604, 0, 2}, {606, 0, 2}, {460, 0, 1},
                                     {204, 0, 3}, {203, 0, 5}, {20, 0, 3},
                                     // markers: their options text, kept whole
                                     {400, 0, 1}, {401, 0, 1}, {402, 0, 1}, {420, 0, 1},
                                     {421, 0, 1}, {422, 0, 1}, {440, 0, 1}};
    *first = *last = 0;
    for (const auto &k : Skipped)
        if (k[0] == kind) *first = k[1], *last = k[2];
}

void addNames(char *const *names, int from, int to, int *cap, int *count, char ***list)
{
    // The range is half open, and null slots and a null record are passed over, so callers need
    // not test for either.
    for (int i = from; names && i < to; i++)
        if (names[i]) roadSCEAddToStrList(names[i], cap, count, list);
}

void addVisNames(const tRoadVisRec *vis, int *cap, int *count, char ***list)
{
    if (vis && vis->SCE)
        getVisualizationNamedValues(static_cast<char **>(vis->SCE), cap, count, list);
}

} // namespace

// ---- internal helpers ----

const tRoadSCESlotShape *roadSCESlotShape(const tRoadSCEShape *sh, int slot)
{
    // A null result means a plain text slot (or no shape at all), which callers take as the
    // default kind.
    for (int c = 0; sh && c < sh->nComposite; c++)
        if (sh->Composite[c].Slot == slot) return &sh->Composite[c];
    return nullptr;
}

// A negative slot, such as None, gives 0, so shapes without a count can be asked the same way as
// the others.
int roadSCECount(char *const *rec, int slot)
{
    if (!rec || slot < 0 || !rec[slot]) return 0;
    // A count is a whole number of the shared grammar; none counts nothing.
    long x = 0;
    if (iTextWhole(rec[slot], LONG_MIN, LONG_MAX, &x) != 1) return 0;
    // The upper limit keeps 2 * n within an int for pairs: 2 * 1073741823 is 2147483646. So "12"
    // gives 12, "-3" gives 0 and "2000000000" gives 1073741823.
    return x < 0 ? 0 : x > 0x3fffffff ? 0x3fffffff : int(x);
}

// ---- shapes and records ----

const tRoadSCEShape *roadSCEShape(int kind)
{
    // Kinds with lists or sub-records are named one by one; the rest fall through to a record of
    // texts alone. The result points to static data and must not be freed.
    switch (kind) {
    case 20:
        return &JunctionShape;
    case 80:
    case 81:
    case 82:
        return &ZProfileShape;
    case 101:
        return &LaneShape;
    case 103:
        return &LatOffsetShape;
    case 203:
        return &MeshBumpShape;
    case 204:
        return &LatProfileShape;
    case 205:
        return &RaisedProfileShape;
    case 603:
        return &TrfBarrierShape;
    case 604:
        return &RoadMarkingShape;
    case 606:
        return &RoadSurfaceShape;
    case ROAD_SCE_VIS:
        return &VisShape;
    case ROAD_SCE_MATERIAL:
        return &PlainShapes.Shape[12];
    default:
        break;
    }
    const int n = getStructMemberCount(kind);
    // A kind whose member count is negative or above MaxPlainSlots has no shape, and the functions
    // below have to cope with null.
    return n >= 0 && n <= MaxPlainSlots ? &PlainShapes.Shape[n] : nullptr;
}

int roadMemCallocSCE(int kind, tRoadObjectSCE *rec)
{
    if (!rec) return -1;
    *rec = nullptr;
    const tRoadSCEShape *sh = roadSCEShape(kind);
    // Success without a record: 0 is returned and *rec stays null for a kind that has no shape.
    // Callers must test the pointer as well as the result.
    if (!sh) return 0;
    *rec = static_cast<char **>(roadMemCalloc(sh->nSlots, sizeof(char *)));
    return *rec ? 0 : -1;
}

// For records whose texts and lists are separate heap allocations. A packed record is one arena
// piece and goes back through roadSCEGiveNames instead.
void RoadFreeObjectContentSCE(tRoadObjectSCE rec, int kind)
{
    freeShaped(rec, roadSCEShape(kind));
}

void roadSCEFreeContentKeeping(tRoadObjectSCE rec, int kind, const char *keep, size_t keepBytes)
{
    freeShaped(rec, roadSCEShape(kind), keep, keepBytes);
}

int roadCopySCE(char *const *src, tRoadObjectSCE dst, int kind, const tRoadSCEReplaceTable *table,
                int deep)
{
    const tRoadSCEShape *sh = roadSCEShape(kind);
    if (!sh || !src || !dst) return -1;
    return copyShaped(src, dst, sh, table, deep) ? 0 : -1;
}

tRoadObjectSCE roadSCEPack(tRoadInst *road, char *const *src, int kind,
                           const tRoadSCEReplaceTable *table, int *bytes)
{
    *bytes = 0;
    const tRoadSCEShape *sh = roadSCEShape(kind);
    if (!road || !road->Arena || !src || !sh || sh->nSlots <= 0) return nullptr;
    // The first pass measures, the second fills. src and table must not change in between, since
    // the filling pass does not check its room.
    tPack size(table);
    packShaped(src, sh, size);
    if (size.Over) return nullptr;
    // Pointer arrays come first, as they need alignment and texts do not. For a 14-slot record
    // with count "2" and the list "a", "b" and nothing else, that is 14 + 2 pointers and 3 * 2
    // bytes: 134 bytes with 8-byte pointers.
    const size_t total = size.Ptrs * sizeof(char *) + size.Bytes;
    // The arena takes its size as an int, so a larger total is refused before the cast could
    // change it.
    if (total > size_t(INT32_MAX)) return nullptr;
    auto *piece = static_cast<char *>(roadArenaTake(road->Arena, int(total)));
    if (!piece) return nullptr;
    tPack fill(table);
    fill.PtrAt = reinterpret_cast<char **>(piece);
    fill.TextAt = piece + size.Ptrs * sizeof(char *);
    char **rec = packShaped(src, sh, fill);
    *bytes = int(total);
    return rec;
}

void roadSCEGiveNames(tRoadInst *road, tRoadObjectSCE rec, int kind, int bytes)
{
    if (!rec) return;
    // bytes tells the two kinds of record apart: the size reported by roadSCEPack for a packed
    // one, 0 for one built from separate allocations. A packed record's inner pointers must not be
    // freed one by one.
    if (bytes > 0) {
        roadArenaGive(road ? road->Arena : nullptr, rec, bytes);
        return;
    }
    RoadFreeObjectContentSCE(rec, kind);
    free(rec);
}

void roadFreeStrVector(char ***array, int n)
{
    if (!array || !*array) return;
    freeTexts(*array, n);
    free(*array);
    *array = nullptr;
}

void roadFreeStrVec2(char ***array, int n)
{
    // Pairs lie flat in one array, so n = 4 means 8 texts.
    roadFreeStrVector(array, 2 * n);
}

void roadFreeStrVec3(char ***array, int n)
{
    roadFreeStrVector(array, 3 * n);
}

void roadFreeStrMatrix(char ****rows, int nRows, int nCols)
{
    if (!rows || !*rows) return;
    // Each row is an array of its own; a null row is skipped by roadFreeStrVector.
    for (int r = 0; r < nRows; r++) roadFreeStrVector(&(*rows)[r], nCols);
    free(*rows);
    *rows = nullptr;
}

// ---- junction height maps ----

void roadCopyHeightMapSCE(char *const *src, tRoadObjectSCE dst, int kind,
                          const tRoadSCEReplaceTable *table)
{
    if (!dst || (kind != ROAD_SCE_HM_SIMPLE && kind != ROAD_SCE_HM_GRID)) return;
    // Emptied first because copyShaped overwrites without freeing. src must therefore be another
    // record than dst, or it would be cleared before it is read.
    RoadFreeHeightMapContentSCE(dst, kind);
    if (src) {
        copyShaped(src, dst, kind == ROAD_SCE_HM_SIMPLE ? &SimpleHMShape : &GridHMShape, table, 1);
        return;
    }
    // The defaults of the height description: every number 0.
    const double zero = 0;
    const int izero = 0;
    const int nNumbers = kind == ROAD_SCE_HM_SIMPLE ? ROAD_SCE_HM_SIMPLE_SLOTS : 7;
    for (int i = 0; i < nNumbers; i++) roadConcatNV(0, nullptr, &zero, ROAD_NV_DOUBLE, &dst[i]);
    // Slots 8 and 9 are the grid's counts. Set to 0, they agree with the lists in slots 10 to 12,
    // which stay null after the clearing above.
    if (kind == ROAD_SCE_HM_GRID)
        for (int i = 7; i <= 9; i++) roadConcatNV(0, nullptr, &izero, ROAD_NV_INT, &dst[i]);
}

void RoadFreeHeightMapContentSCE(tRoadObjectSCE rec, int kind)
{
    if (kind == ROAD_SCE_HM_SIMPLE) freeShaped(rec, &SimpleHMShape);
    if (kind == ROAD_SCE_HM_GRID) freeShaped(rec, &GridHMShape);
}

// ---- names in use ----

void getVisualizationNamedValues(char *const *names, int *capacity, int *count, char ***list)
{
    if (!names) return;
    // Slots 0 to 11 are single names and slot 12 is the null-ended list walked below. Slot 13 is
    // not collected.
    addNames(names, 0, 12, capacity, count, list);
    for (char **p = roadSCEListOf(names[12]); p && *p; p++)
        roadSCEAddToStrList(*p, capacity, count, list);
}

int roadSCEGetAllNamedValues(tRoadInst *road, int *capacity, int *count, char ***list)
{
    if (!road) return 0;
    addVisNames(road->Vis, capacity, count, list);
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
        auto **names = static_cast<char **>(e->SCE);
        const tRoadSCEShape *sh = roadSCEShape(e->Type);
        if (names && sh) {
            int first, last;
            skippedMembers(e->Type, &first, &last);
            // The shape gives the slot total, so for a junction the range is 0 to 10 - 3, that is
            // slots 0 to 6.
            addNames(names, first, sh->nSlots - last, capacity, count, list);
            if (e->Type == ROAD_OT_JUNCTION) {
                // The two sub-records were left out of the flat range and are read here by their
                // own slots. Either may be null.
                addNames(roadSCEListOf(names[8]), 0, ROAD_SCE_HM_SIMPLE_SLOTS, capacity, count,
                         list);
                // Stops before slot 8: from there on the grid record holds its counts and lists,
                // not single names.
                addNames(roadSCEListOf(names[9]), 0, 8, capacity, count, list);
            }
        }
        const tRoadKind *k = roadKindGet(e->Type);
        // Stands outside the test for names, so a link without a names record still contributes
        // those of its visualization.
        if (e->Type == ROAD_OT_LINK && k->VisHolder) {
            tRoadVisRec **vis = k->VisHolder(e);
            if (vis) addVisNames(*vis, capacity, count, list);
        }
    }
    return 0;
}

// ---- layouts ----

int roadSCELayoutRegister(int kind, const tRoadSCELayout *layout)
{
    const int i = roadObjTypeIndex(kind);
    const tRoadSCEShape *sh = roadSCEShape(kind);
    if (i < 0 || !sh) return -1;
    // Checked once at registration, so a layout handed out by roadSCELayoutGet has already matched
    // its shape. A null layout skips the check and clears the entry.
    if (layout && !fits(layout, sh)) return -1;
    // Only the pointer is kept: the layout and its member tables must outlive their use.
    Layouts[i] = layout;
    return 0;
}

const tRoadSCELayout *roadSCELayoutGet(int kind)
{
    const int i = roadObjTypeIndex(kind);
    // Null stands both for an unknown kind and for a kind with no layout registered.
    return i >= 0 ? Layouts[i] : nullptr;
}
