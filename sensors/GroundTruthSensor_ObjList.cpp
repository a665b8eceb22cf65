// Ground-truth object list: the user-id map all instances share, the two lists of an instance
// (calculation and output) with their class records, allocated once at the test-run start, the
// entries added per calculation and their copy into the output list. Nothing here allocates
// after gtObjectList_create.
#include "sensors/GroundTruthSensor_Internal.h"

#include "sensors/Surrounding.h"

#include <cstdlib>
#include <cstring>

// Static storage starts zeroed, and the setter below treats ObjID 0 as a free slot, so the map
// needs no setup of its own. Object id 0 can therefore not be told from an unused pair.
tGTUserIDPair groundTruthSensor_mapObjectUserIDs[GTSensor_nUserIDs];

namespace {

template <class T>
T *allocRecords(int n)
{
    // A count of zero still asks for one element, because calloc may return null for a size of
    // zero. Null from here thus means that memory ran out. The elements come back zeroed, which
    // the cleanup relies on for pointers inside records.
    return static_cast<T *>(std::calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(T)));
}

// The record array and capacity of class k of a list.
void *recordsOf(const tGTObjList *l, int k)
{
    // Null comes back for an unknown class and also for a class whose capacity was zero at
    // creation, since its array was not allocated. Callers test for null before they step through
    // the array.
    switch (k) {
    case GTClass_Line: return l->Lines;
    case GTClass_Lane: return l->Lanes;
    case GTClass_Root: return l->Roots;
    case GTClass_TrafficSign: return l->TrafficSigns;
    case GTClass_TrafficLight: return l->TrafficLights;
    case GTClass_Mount: return l->Mounts;
    case GTClass_TrafficObject: return l->TrafficObjects;
    case GTClass_SceneObject: return l->SceneObjects;
    default: return nullptr;
    }
}

// Indexed by the class number, so the order here has to follow the GTClass_ values. The sizes
// serve as byte strides through the record arrays and as copy lengths; a misplaced entry would
// shift the records of its class.
const size_t RecordSize[GTClass_n] = {
    sizeof(tGTLine),         sizeof(tGTLane),          sizeof(tGTRoot),
    sizeof(tGTTrafficSign),  sizeof(tGTTrafficLight),  sizeof(tGTMount),
    sizeof(tGTTrafficObject), sizeof(tGTSceneObject),
};

// Every record kind starts with its object id; a line keeps its point buffers.
void emptyRecord(void *rec, int k)
{
    // The buffers of a line belong to the record for the lifetime of the list. Zeroing them with
    // the rest would leak them and leave the next copyLine without a target, so the six pointers
    // are saved and put back.
    if (k == GTClass_Line) {
        tGTLine &l = *static_cast<tGTLine *>(rec);
        const tGTLine keep = l;
        l = tGTLine{};
        l.Points = keep.Points, l.Curvature = keep.Curvature, l.Gradient = keep.Gradient;
        l.DashStart = keep.DashStart, l.DashEnd = keep.DashEnd;
        l.Nodes = keep.Nodes;
    } else {
        std::memset(rec, 0, RecordSize[k]);
    }
    *static_cast<int *>(rec) = -1;
}

// The scalars and the point lists of a line into a record with buffers of its own.
void copyLine(tGTLine &dst, const tGTLine &src)
{
    // Works on a local copy: first the scalars and links of the source, then the destination's own
    // buffer pointers, so neither list ends up pointing into the other's buffers. The counts have
    // to fit the destination's buffers.
    tGTLine d = src;
    d.Points = dst.Points, d.Curvature = dst.Curvature, d.Gradient = dst.Gradient;
    d.DashStart = dst.DashStart, d.DashEnd = dst.DashEnd;
    d.Nodes = dst.Nodes;
    // A destination without a node buffer belongs to a list created without the polynomial format.
    // Its count goes to zero, which also skips the loop below.
    if (d.Nodes == nullptr) d.nNodes = 0;
    // the chain of nodes into consecutive elements, each linked to its neighbours there
    for (int i = 0; i < d.nNodes; i++) {
        d.Nodes[i] = src.Nodes[i];
        // The neighbour is carried over by its index in the source array, so Prev and Next must
        // point into src.Nodes. If node 2 has Next at src.Nodes + 3, the copy gets &d.Nodes[3].
        d.Nodes[i].Prev = src.Nodes[i].Prev ? &d.Nodes[src.Nodes[i].Prev - src.Nodes] : nullptr;
        d.Nodes[i].Next = src.Nodes[i].Next ? &d.Nodes[src.Nodes[i].Next - src.Nodes] : nullptr;
    }
    // The point buffers are allocated together or not at all, so a missing Points array stands for
    // the others and clears the three counts that drive the copies below.
    if (d.Points == nullptr) d.nPoints = d.nDashStart = d.nDashEnd = 0;
    if (d.nPoints > 0) {
        std::memcpy(d.Points, src.Points, sizeof(double[3]) * d.nPoints);
        std::memcpy(d.Curvature, src.Curvature, sizeof(double) * d.nPoints);
        std::memcpy(d.Gradient, src.Gradient, sizeof(double) * d.nPoints);
    }
    if (d.nDashStart > 0) std::memcpy(d.DashStart, src.DashStart, sizeof(double[3]) * d.nDashStart);
    if (d.nDashEnd > 0) std::memcpy(d.DashEnd, src.DashEnd, sizeof(double[3]) * d.nDashEnd);
    dst = d;
}

// A link into the calculation list moved to the same index of the output list.
void rebase(tGTObjectEntry *&link, const tGTObjList *calc, const tGTObjList *out)
{
    // Both entry arrays have the same order, so the index is enough to move a link. A link to
    // calc->Entries + 7 becomes out->Entries + 7; a null link stays null. Applying it twice to one
    // link would give a wrong address.
    if (link != nullptr) link = out->Entries + (link - calc->Entries);
}

} // namespace

// ---- user-id map ----

int groundTruthSensor_SetMapEntryObjectUserIDs(int objId, int userId)
{
    // The first slot that is free or already holds the id is taken. Slots fill from the front, so
    // a known id is met before the first free slot and its user id is overwritten instead of added
    // twice. With the map full of other ids the result is -1.
    for (tGTUserIDPair &p : groundTruthSensor_mapObjectUserIDs)
        if (p.ObjID == 0 || p.ObjID == objId) {
            p.ObjID = objId;
            p.UserID = userId;
            return 0;
        }
    return -1;
}

// Linear search over the fixed map size, so map must have GTSensor_nUserIDs elements. An id
// without a pair gives 0, the same as an id mapped to user id 0.
int gtObjectList_UserIdOf(const tGTUserIDPair *map, int objId)
{
    for (int k = 0; k < GTSensor_nUserIDs; k++)
        if (map[k].ObjID == objId) return map[k].UserID;
    return 0;
}

// ---- create and destroy ----

int gtObjectList_create(tGTObjList *calc, tGTObjList *out, const tGTSettings *s)
{
    *calc = tGTObjList{};
    *out = tGTObjList{};
    // Both lists get identical capacities, which lets the output copy carry entries over index by
    // index. On failure the function returns at once and keeps what it has; gtObjectList_destroy
    // can release such a half-built list because the pointers not yet set are null.
    for (tGTObjList *l : {calc, out}) {
        l->nMax = s->nObjects;
        // The capacities are stored before the arrays exist, since gtObjectList_destroy uses the
        // line capacity to find the buffers inside the line records.
        std::memcpy(l->nRecMax, s->nClass, sizeof l->nRecMax);
        l->Entries = allocRecords<tGTObjectEntry>(s->nObjects);
        if (!l->Entries) return -1;
        const int *n = s->nClass;
        if (n[GTClass_Line] > 0 && !(l->Lines = allocRecords<tGTLine>(n[GTClass_Line]))) return -1;
        // Node buffers exist only with the polynomial bit set in OutputFormat, and the point
        // buffers below only with the point-list bit. Both may be set, and a null buffer later
        // tells copyLine which form is absent.
        for (int i = 0; l->Lines && (s->OutputFormat & LineOutput_Polynomial) &&
                        i < n[GTClass_Line];
             i++)
            if (!(l->Lines[i].Nodes = allocRecords<tGTPolyNode>(GTLine_nNodesMax))) return -1;
        // This one limit sizes the points, curvature, gradient and both dash arrays, so none of
        // the counts of a line may exceed it.
        const int m = s->PointListMaxPoints;
        for (int i = 0; l->Lines && (s->OutputFormat & LineOutput_PointList) && i < n[GTClass_Line];
             i++) {
            tGTLine &r = l->Lines[i];
            r.Points = static_cast<double(*)[3]>(std::calloc(m, sizeof(double[3])));
            r.Curvature = allocRecords<double>(m);
            r.Gradient = allocRecords<double>(m);
            r.DashStart = static_cast<double(*)[3]>(std::calloc(m, sizeof(double[3])));
            r.DashEnd = static_cast<double(*)[3]>(std::calloc(m, sizeof(double[3])));
            if (!r.Points || !r.Curvature || !r.Gradient || !r.DashStart || !r.DashEnd) return -1;
        }
        if (n[GTClass_Lane] > 0 && !(l->Lanes = allocRecords<tGTLane>(n[GTClass_Lane]))) return -1;
        if (n[GTClass_Root] > 0 && !(l->Roots = allocRecords<tGTRoot>(n[GTClass_Root]))) return -1;
        if (n[GTClass_TrafficSign] > 0 &&
            !(l->TrafficSigns = allocRecords<tGTTrafficSign>(n[GTClass_TrafficSign])))
            return -1;
        if (n[GTClass_TrafficLight] > 0 &&
            !(l->TrafficLights = allocRecords<tGTTrafficLight>(n[GTClass_TrafficLight])))
            return -1;
        if (n[GTClass_Mount] > 0 && !(l->Mounts = allocRecords<tGTMount>(n[GTClass_Mount])))
            return -1;
        if (n[GTClass_TrafficObject] > 0 &&
            !(l->TrafficObjects = allocRecords<tGTTrafficObject>(n[GTClass_TrafficObject])))
            return -1;
        if (n[GTClass_SceneObject] > 0 &&
            !(l->SceneObjects = allocRecords<tGTSceneObject>(n[GTClass_SceneObject])))
            return -1;
    }
    // The output side is put into its empty state here, with ids of -1, so that a reader who looks
    // before the first copy does not take the zeroed memory for an object with id 0.
    for (int i = 0; i < out->nMax; i++) setZeroGTObjectOutput(&out->Entries[i]);
    for (int k = 0; k < GTClass_n; k++) {
        char *rec = static_cast<char *>(recordsOf(out, k));
        for (int i = 0; rec && i < s->nClass[k]; i++) emptyRecord(rec + i * RecordSize[k], k);
    }
    out->Mounted.H.ObjID = -1;
    return 0;
}

void gtObjectList_destroy(tGTObjList *l)
{
    // The buffers inside the lines go first, as they are reachable only through the line array
    // freed below. Resetting the list at the end makes a second call harmless.
    for (int i = 0; l->Lines && i < l->nRecMax[GTClass_Line]; i++) {
        tGTLine &r = l->Lines[i];
        std::free(r.Points);
        std::free(r.Curvature);
        std::free(r.Gradient);
        std::free(r.DashStart);
        std::free(r.DashEnd);
        std::free(r.Nodes);
    }
    std::free(l->Entries);
    for (int k = 0; k < GTClass_n; k++) std::free(recordsOf(l, k));
    *l = tGTObjList{};
}

// ---- entries ----

int gtObjectList_ClassOf(const tSurroundingObj *o)
{
    // The kind of the item decides first; road objects are then split by their type code. A road
    // object with InRange 0 has no class, while the other kinds are classified whatever their
    // range flag says.
    switch (o->Kind) {
    case SurKind_RoadObj:
        if (o->InRange == 0) return GTClass_None;
        switch (o->Type) {
        case 10: return GTClass_Mount;
        case 11: return GTClass_TrafficSign;
        case 12: return GTClass_TrafficLight;
        case 20: case 21: case 22: case 23: case 40: case 50: case 60: return GTClass_SceneObject;
        default: return GTClass_None;
        }
    case SurKind_Traffic: return GTClass_TrafficObject;
    case SurKind_Curve: return GTClass_Line;
    case SurKind_LinkJunc: return GTClass_Root;
    case SurKind_Lane: return GTClass_Lane;
    default: return GTClass_None;
    }
}

tGTObjectEntry *gtObjectList_add(const tSurroundingObj *o, tGTObjList *list,
                                 const tGTUserIDPair *map)
{
    // The caller must have checked that n is below nMax, as calcObject does. The slot may hold an
    // entry of an earlier calculation, so its fields are set afresh and Data stays null until the
    // caller attaches a record.
    tGTObjectEntry *e = &list->Entries[list->n++];
    e->ObjID = o->ObjId;
    e->Valid = o->InRange;
    e->Class = gtObjectList_ClassOf(o);
    // A lane with Valid 1 reports the class of the lane item as its user id; other entries take
    // theirs from the map.
    e->UserID = e->Class == GTClass_Lane && e->Valid == 1 ? o->Class
                                                          : gtObjectList_UserIdOf(map, o->ObjId);
    e->Data = nullptr;
    return e;
}

tGTObjectEntry *gtObjectList_GetObjectById(int objId, int subsectionId, tGTObjectEntry *entries,
                                           int n)
{
    for (int i = 0; i < n; i++) {
        tGTObjectEntry &e = entries[i];
        if (e.ObjID != objId) continue;
        // Several line entries can share one object id and differ by subsection. Other classes,
        // and lines that are not valid or have no record, count as subsection 0, so callers pass 0
        // to find those.
        const int sub = e.Class == GTClass_Line && e.Valid == 1 && e.Data
                            ? static_cast<const tGTLine *>(e.Data)->SubsectionID
                            : 0;
        if (sub == subsectionId) return &e;
    }
    return nullptr;
}

void setZeroGTObjectOutput(tGTObjectEntry *e)
{
    // The pointer is dropped, not freed, because records belong to the arrays of the list. It is
    // cleared here only for a valid entry of a known class, so the output copy clears it once more
    // itself.
    if (e->Valid && e->Class >= 0 && e->Class < GTClass_n) e->Data = nullptr;
    e->ObjID = -1;
    e->UserID = 0;
    e->Class = 0;
    e->Valid = 0;
}

// ---- output copy ----

void gtObjectList_copyToOutput(const tGTObjList *calc, tGTObjList *out)
{
    const int n = calc->n, nOld = out->n;
    // Entries left from a longer previous output are emptied before the counts change. With 9
    // entries before and 6 now, indices 6 to 8 are reset.
    for (int i = n; i < nOld; i++) {
        setZeroGTObjectOutput(&out->Entries[i]);
        out->Entries[i].Data = nullptr;
    }
    // The previous record counts are needed after the loop to find leftover records, so they are
    // saved before nRec is reset. From then on nRec serves as the index of the next free record of
    // its class.
    int nOldRec[GTClass_n];
    std::memcpy(nOldRec, out->nRec, sizeof nOldRec);
    for (int &c : out->nRec) c = 0;
    // After this block copy the Data pointers and links still lead into the calculation list. The
    // loop below replaces them record by record.
    std::memcpy(out->Entries, calc->Entries, static_cast<size_t>(n) * sizeof(tGTObjectEntry));
    out->n = n;
    out->RelevantTarget = nullptr;
    out->Mounted.H.ObjID = -1;

    for (int i = 0; i < n; i++) {
        tGTObjectEntry &e = out->Entries[i];
        if (!e.Valid || e.Class < 0 || e.Class >= GTClass_n || e.Data == nullptr) continue;
        // The carrier's record lies outside the class array, so it is recognised by its address.
        // It is copied to its counterpart and takes no slot in nRec; otherwise it could displace a
        // regular traffic object.
        if (e.Class == GTClass_TrafficObject && e.Data == &calc->Mounted) {
            out->Mounted = calc->Mounted;
            tGTTrafficObject &r = out->Mounted;
            rebase(r.LaneLink, calc, out);
            rebase(r.RootLink, calc, out);
            e.Data = &out->Mounted;
            continue;
        }
        char *base = static_cast<char *>(recordsOf(out, e.Class));
        if (base == nullptr || out->nRec[e.Class] >= out->nRecMax[e.Class]) continue;
        void *dst = base + static_cast<size_t>(out->nRec[e.Class]++) * RecordSize[e.Class];
        if (e.Class == GTClass_Line) {
            tGTLine &r = *static_cast<tGTLine *>(dst);
            // A plain memcpy would overwrite the buffer pointers of the output line, hence the
            // separate copy. The links to other entries come across with the scalars and are moved
            // afterwards.
            copyLine(r, *static_cast<const tGTLine *>(e.Data));
            for (int k = 0; k < r.nLinkA; k++) rebase(r.LinkA[k], calc, out);
            for (int k = 0; k < r.nLinkB; k++) rebase(r.LinkB[k], calc, out);
        } else
            std::memcpy(dst, e.Data, RecordSize[e.Class]);
        e.Data = dst;
        // The record copy brought over links to calculation entries, which the next calculation
        // will rewrite. Moving them here makes the output refer to itself; a new link field in a
        // record type needs a line in its case.
        switch (e.Class) {
        case GTClass_Lane: {
            auto *r = static_cast<tGTLane *>(dst);
            rebase(r->PathLink, calc, out);
            rebase(r->InnerBoundaryLink, calc, out);
            rebase(r->OuterBoundaryLink, calc, out);
            for (int k = 0; k < r->nLinkedA; k++) rebase(r->LinkedA[k], calc, out);
            for (int k = 0; k < r->nLinkedB; k++) rebase(r->LinkedB[k], calc, out);
            rebase(r->NeighbourA, calc, out);
            rebase(r->NeighbourB, calc, out);
            break;
        }
        case GTClass_Root: {
            auto *r = static_cast<tGTRoot *>(dst);
            for (int k = 0; k < r->nCenterLines; k++) rebase(r->CenterLines[k], calc, out);
            for (int k = 0; k < r->nRoadBoundaries; k++) rebase(r->RoadBoundaries[k], calc, out);
            for (int k = 0; k < r->nLinkedRoots; k++) rebase(r->LinkedRoots[k], calc, out);
            break;
        }
        case GTClass_TrafficSign: {
            auto *r = static_cast<tGTTrafficSign *>(dst);
            rebase(r->MountLink, calc, out);
            rebase(r->LaneLink, calc, out);
            rebase(r->RootLink, calc, out);
            break;
        }
        case GTClass_TrafficLight: {
            auto *r = static_cast<tGTTrafficLight *>(dst);
            rebase(r->MountLink, calc, out);
            rebase(r->LaneLink, calc, out);
            rebase(r->RootLink, calc, out);
            break;
        }
        case GTClass_Mount: {
            auto *r = static_cast<tGTMount *>(dst);
            rebase(r->LaneLink, calc, out);
            rebase(r->RootLink, calc, out);
            break;
        }
        case GTClass_TrafficObject: {
            auto *r = static_cast<tGTTrafficObject *>(dst);
            rebase(r->LaneLink, calc, out);
            rebase(r->RootLink, calc, out);
            break;
        }
        case GTClass_SceneObject: rebase(static_cast<tGTSceneObject *>(dst)->RootLink, calc, out);
            break;
        default: break;
        }
    }
    for (int k = 0; k < GTClass_n; k++) {
        char *base = static_cast<char *>(recordsOf(out, k));
        // Records used last time but not now are emptied. With 5 signs before and 3 now, records 3
        // and 4 get the id -1, while 0 to 2 were just overwritten.
        for (int i = out->nRec[k]; base && i < nOldRec[k]; i++)
            emptyRecord(base + static_cast<size_t>(i) * RecordSize[k], k);
    }
    if (calc->RelevantTarget != nullptr)
        out->RelevantTarget = out->Entries + (calc->RelevantTarget - calc->Entries);
}
