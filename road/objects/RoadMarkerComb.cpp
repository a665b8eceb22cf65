// Marker combinations: a link's reference line cut into consecutive intervals of s, each with the
// markers in effect there (range markers until the next of their type and direction replaces
// them, point markers in the interval that starts at them). The builder's finish keeps one of
// all types with every link for the evaluation; built while a road is finished, never per cycle.
#include "road/objects/RoadMarker.h"

#include "road/core/Road.h"
#include "road/core/RoadObject.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Appends an item to an interval; false when memory runs out.
bool addItem(tRoadMarkerComb &c, tRoadMarkerPriv *m, unsigned flags)
{
    if (c.count + 1 > c.capacity || !c.items) {
        const int cap = c.items ? 2 * c.capacity : 7;
        void *a = roadMemRealloc(c.items, cap, sizeof(tRoadMarkerCombItem));
        if (!a) return false;
        c.items = static_cast<tRoadMarkerCombItem *>(a);
        c.capacity = cap;
    }
    c.items[c.count++] = tRoadMarkerCombItem{0, flags, m};
    if (m->typeIndex >= 0 && m->typeIndex < 32) c.typeMask |= int(1u << m->typeIndex);
    return true;
}

} // namespace

void roadDeleteMarkerComb(tRoadMarkerComb *comb, int n)
{
    for (int i = 0; comb && i < n; i++) free(comb[i].items);
    free(comb);
}

tRoadMarkerComb *roadCreateMarkerComb(tRoadInst *road, int objId, int typeMask, int *n)
{
    if (n) *n = 0;
    if (!n || roadCheckObjId(road, nullptr, objId, -1) != 0) return nullptr;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, objId, nullptr, nullptr);
    const tRoadRefLinePriv *line = lt ? lt->refLine : nullptr;
    if (!line || !line->itemLists || line->itemLists[ROAD_RL_ITEMS_MARKERS].nItems == 0) return nullptr;
    const tRoadItemList &list = line->itemLists[ROAD_RL_ITEMS_MARKERS];
    const int nM = list.nItems;
    auto marker = [&](int i) { return reinterpret_cast<tRoadMarkerPriv *>(list.Item[i]); };
    auto selected = [&](int i) {
        const tRoadMarkerPriv *m = marker(i);
        return roadObjIdIsValid(road, m->item.ObjId) && m->typeIndex >= 0 && m->typeIndex < 32 &&
               ((unsigned(typeMask) >> m->typeIndex) & 1u);
    };
    auto nextSelected = [&](int i) { // the first selected at or after i, nM none
        while (i < nM && !selected(i)) i++;
        return i;
    };
    int b = nextSelected(0);
    if (b == nM) return nullptr;
    const double L = line->length;

    std::vector<tRoadMarkerComb> combs;
    combs.reserve(7);
    bool ok = true;
    double e = marker(b)->item.sEnd;
    if (marker(b)->item.s > 0) combs.push_back(tRoadMarkerComb{0, marker(0)->item.sEnd, 0, 0, 0, nullptr});
    // Each round fills one interval and moves on by at least one marker or to the next end; the
    // bound only guards against a definition that would make it turn in place.
    for (int round = 0; ok && round < 4 * nM + 8; round++) {
        const int k = int(combs.size());
        if (k > 0 && combs[k - 1].count == 0 && b == nM) break;
        double o;
        int h;
        if (b < nM && e > marker(b)->item.s) {
            o = marker(b)->item.s;
            h = nextSelected(b + 1);
        } else {
            o = e;
            h = b;
        }
        if (o >= L) break;
        int g = h;
        while (g < nM && (!selected(g) || marker(g)->item.s == o)) g++;

        tRoadMarkerComb c{o, o, 0, 0, 0, nullptr};
        if (k > 0) {
            tRoadMarkerComb &prev = combs[k - 1];
            for (int i = 0; ok && i < prev.count; i++) {
                tRoadMarkerCombItem &it = prev.items[i];
                tRoadMarkerPriv *m = it.marker;
                if (o >= m->item.sEnd) {
                    it.flags |= ROAD_COMB_ENDS;
                    continue;
                }
                bool replaced = false;
                if (m->flags & ROAD_MARKER_RANGE)
                    for (int j = b; j < g; j++)
                        if (selected(j) && marker(j)->typeIndex == m->typeIndex &&
                            marker(j)->dirValidity == m->dirValidity) {
                            m->item.sEnd = marker(j)->item.s;
                            replaced = true;
                        }
                if (!replaced) ok = addItem(c, m, it.flags & ~unsigned(ROAD_COMB_BEGINS));
            }
        }
        for (int j = b; ok && j < g; j++)
            if (selected(j)) ok = addItem(c, marker(j), ROAD_COMB_BEGINS);
        if (!ok) break;

        double end;
        if (c.count == 0 && g < nM) {
            tRoadMarkerPriv *next = marker(g);
            next->item.sEnd = std::min(next->item.sEnd, L);
            end = next->item.sEnd;
        } else if (c.count > 0) {
            end = L;
            for (int i = 0; i < c.count; i++) end = std::min(end, c.items[i].marker->item.sEnd);
        } else {
            end = L;
        }
        c.s1 = end;
        combs.push_back(c);
        if (k > 0 && o < combs[k - 1].s1) combs[k - 1].s1 = o;
        if (g == nM && o > end) break;
        b = g;
        e = end;
    }
    tRoadMarkerComb *out = nullptr;
    if (ok && !combs.empty()) {
        out = static_cast<tRoadMarkerComb *>(roadMemCalloc(int(combs.size()), sizeof(tRoadMarkerComb)));
        ok = out != nullptr;
    }
    if (!ok) {
        for (tRoadMarkerComb &c : combs) free(c.items);
        return nullptr;
    }
    std::copy(combs.begin(), combs.end(), out);
    *n = int(combs.size());
    return out;
}

tRoadMarkerPriv *roadCheckComb(const tRoadMarkerComb *comb, int n, int k, int typeIndex,
                               int dirValidity, int *pos)
{
    if (!comb || n <= 0 || k < 0 || k >= n) return nullptr;
    const tRoadMarkerComb &c = comb[k];
    for (int i = 0; i < c.count; i++) {
        tRoadMarkerPriv *m = c.items[i].marker;
        if (m->typeIndex == typeIndex && m->dirValidity == dirValidity) {
            if (pos) *pos = i;
            return m;
        }
    }
    return nullptr;
}

void roadMarkerCombBuildAll(tRoadInst *road)
{
    for (int i = 0; road && i < road->LinkSlots.Cap; i++) {
        tRoadLinkRec *link = road->LinkSlots.Slot[i];
        if (!link) continue;
        roadDeleteMarkerComb(static_cast<tRoadMarkerComb *>(link->markerComb), link->nMarkerComb);
        link->markerComb = roadCreateMarkerComb(road, link->objId, 0xFFFF, &link->nMarkerComb);
    }
}
