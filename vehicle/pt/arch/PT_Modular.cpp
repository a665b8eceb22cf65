// The kind "Modular" of class 11: builds a power train from the topology of the parameter file
// (components created through their wrappers in a fixed order, their configuration links moved
// first, the torque paths from the motors to the wheels and to the body worked out, the whole
// validated) and runs it: every sub-step each component in list order, its input links moved
// right before its Calc. Main thread at creation; the cycle allocates nothing.
#include "vehicle/pt/arch/PT_Modular.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/pt/driveline/DL_Generic.h"
#include "vehicle/pt/electric/PT_Electric.h"
#include "vehicle/pt/driveline/PT_Generic.h"
#include "vehicle/pt/transm/PT_TransmCU.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Turns the component lists and named links of a parameter file into a running power train. Its
// state is the static pair MyPTModular and MyPTGeneric, so a creation first deletes the previous
// power train. Creation reads the lists, then the links, rejects shaft cycles before a component's
// New runs, creates the components and derives the torque chains, which the cycle multiplies into
// motor-to-wheel ratios. In the cycle the list order decides whether a component sees a source's
// value of this sub-step or of the one before. A failing creation step ends in Delete, which
// therefore has to cope with a partly built state.
tPTModular MyPTModular;

namespace {

tPTGeneric &P = MyPTGeneric;
tPTModular &M = MyPTModular;

bool logOn()
{
    return simCore.LogFlags[SCLog_Powertrain] != 0;
}

// Takes the head by reference and leaves it null, so that the same field can be freed again or
// given a new chain. Next is read before its node is freed.
void freeChain(tModularPTChainNode *&c)
{
    while (c != nullptr) {
        tModularPTChainNode *n = c->Next;
        std::free(c);
        c = n;
    }
}

// Every entry's Delete, then its links.
void Components_Delete(tModularPTSchedule &list)
{
    // Needs class and id of the entries, so it has to run before the lists themselves are freed.
    // When creation fails half-way, an entry's Delete is called although its New never ran, and a
    // component's Delete must accept that.
    for (int i = 0; i < list.Count; i++) {
        const tModularPTComponent &e = list.Entries[i];
        if (e.Delete != nullptr) e.Delete(e.Id);
        if (tModularPTLinkList *ll = GetPointerToLinkFromMC(e.Class, e.Id)) ModularPT_FreeLinkList(ll);
    }
}

// Called right before the component's New, so that New finds the linked values already in the
// configuration.
void transferCfg(const tModularPTComponent &e)
{
    tModularPTLinkList *ll = GetPointerToLinkFromMC(e.Class, e.Id);
    for (int r = 0; r < ll->nCfg; r++) SetValue(ll->Cfg, r);
}

void transferInputs(const tModularPTComponent &e)
{
    ModularPT_TransferInputs(GetPointerToLinkFromMC(e.Class, e.Id));
}

// Sub-step s of the cycle over the control units, then the mechanical components: each
// component's input links moved right before its Calc, in every sub-step, also for a component
// that runs once a cycle (in the first, with the cycle's step).
void runLists(int s, double dt, double h)
{
    powerTrain.DriveLine.FirstSubStep = s == 0;
    // Control units go first and so work with what the mechanical components left behind in the
    // previous sub-step. Within a list, a source standing earlier has already had its turn in this
    // sub-step, while one standing later still shows its old value. Reordering a list therefore
    // shifts signals by one sub-step.
    for (const tModularPTSchedule *list : {&M.CtrlUnit, &M.MechComp})
        for (int i = 0; i < list->Count; i++) {
            const tModularPTComponent &e = list->Entries[i];
            transferInputs(e);
            // The inputs have been moved by now, so a component without a Calc still receives its
            // values.
            if (e.Calc == nullptr) continue;
            // With dt = 1 ms and four sub-steps, a component with SubStep set is called four times
            // with h = 0.25 ms, any other once, at s = 0, with 1 ms.
            if (e.SubStep)
                e.Calc(h, e.Id);
            else if (s == 0)
                e.Calc(dt, e.Id);
        }
}

bool sameComp(int c1, int i1, int c2, int i2)
{
    return c1 == c2 && i1 == i2;
}

const tModularPTComponent *findMech(int mc, int id)
{
    for (int i = 0; i < M.MechComp.Count; i++)
        if (sameComp(M.MechComp.Entries[i].Class, M.MechComp.Entries[i].Id, mc, id)) return &M.MechComp.Entries[i];
    return nullptr;
}

bool inLists(int mc, int id)
{
    if (findMech(mc, id) != nullptr) return true;
    for (int i = 0; i < M.CtrlUnit.Count; i++)
        if (sameComp(M.CtrlUnit.Entries[i].Class, M.CtrlUnit.Entries[i].Id, mc, id)) return true;
    return false;
}

// The drive input a driveline link names: the number right after the first "d" followed by a
// digit; -1 when there is none.
int driveInIndex(const char *name)
{
    // The comparison is case-sensitive: in "DriveIn.d0.Trq_in" the capital D is passed over, "d0"
    // matches and the result is 0. A two-digit "d12.Trq_in" gives 12, since atoi stops at the dot.
    for (const char *p = name; *p != '\0'; p++)
        if (p[0] == 'd' && p[1] >= '0' && p[1] <= '9') return std::atoi(p + 1);
    return -1;
}

} // namespace

// The components that carry the torque of the motor at mechanical position p to the wheels, in
// the order found. A component already on the path ends it (a loop in the topology).
tModularPTChainNode *GetMotor2WheelChain(int p)
{
    // Walks forward from the motor: the component with an input fed by a torque output of the
    // current end (tc, ti) is appended and becomes the new end. Where several components take the
    // same torque, only the first one met is followed. The caller owns the nodes and releases them
    // with freeChain.
    const tModularPTComponent &motor = M.MechComp.Entries[p];
    int tc = motor.Class, ti = motor.Id;
    tModularPTChainNode *head = nullptr, **tail = &head;
    auto onPath = [&](int c, int id) {
        if (sameComp(c, id, motor.Class, motor.Id)) return true;
        for (tModularPTChainNode *n = head; n != nullptr; n = n->Next)
            if (sameComp(n->Class, n->Id, c, id)) return true;
        return false;
    };
    // Passes are repeated until one finds nothing, so the list need not be in torque order. Listed
    // as motor, gear box, clutch, with the torque going motor, clutch, gear box: the first pass
    // takes the clutch, the second the gear box, the third ends the search.
    for (bool found = true; found;) {
        found = false;
        for (int i = 0; i < M.MechComp.Count; i++) {
            const tModularPTComponent &e = M.MechComp.Entries[i];
            // An inverter that reads the motor's torque would otherwise pull the path away from
            // the shafts. Skipping components already on the path guarantees that the search ends.
            if (e.Class == PTMC_Inverter || onPath(e.Class, e.Id)) continue;
            const tModularPTLinkList *ll = GetPointerToLinkFromMC(e.Class, e.Id);
            bool hit = false;
            int dIn = -1;
            for (int r = 0; r < ll->nInput && !hit; r++) {
                const tModularPTLink &l = ll->Input[r];
                for (int k = 0; k < l.nSrc && !hit; k++) {
                    const char *n = l.SrcVar[k]->Name;
                    if (sameComp(l.SrcClass[k], l.SrcId[k], tc, ti) &&
                        (std::strcmp(n, "Trq_out") == 0 || std::strcmp(n, "Trq") == 0 ||
                         std::strcmp(n, "TrqShaft_out") == 0)) {
                        hit = true;
                        // Only a driveline has several drive inputs; the number in the destination
                        // name is kept so that chainRatio can pick the matching ratio.
                        dIn = e.Class == PTMC_Driveline ? driveInIndex(l.DstVar->Name) : -1;
                    }
                }
            }
            if (!hit) continue;
            auto *node = static_cast<tModularPTChainNode *>(std::calloc(1, sizeof(tModularPTChainNode)));
            // When memory runs out, the path found so far is returned rather than nothing.
            if (node == nullptr) return head;
            *node = {e.Class, e.Id, dIn, nullptr};
            *tail = node;
            tail = &node->Next;
            found = true;
            tc = e.Class;
            ti = e.Id;
        }
    }
    return head;
}

// The component of class K (clutch or gear box) whose input torque comes from the engine, for
// the support torques: the highest id j below n whose path back along "Trq_in" and
// "TrqShaft_in" reaches the engine before another component of class K.
void AddSubTrq2BdyConfig(int n, int K, int *out)
{
    // A later match overwrites an earlier one, which is why the highest id wins; without a match
    // *out keeps its value. Example: the engine feeds clutch 0, that feeds gear box 0, and that
    // feeds clutch 1. Going back from clutch 1 stops at clutch 0, a component of the same class,
    // so the result for clutches is 0.
    for (int j = -1; j < n; j++) {
        const tModularPTComponent *cur = findMech(K, j);
        // The step limit ends the walk when the links lead round in a loop that touches neither
        // the engine nor class K.
        for (int steps = 0; cur != nullptr && steps <= M.MechComp.Count; steps++) {
            const tModularPTLinkList *ll = GetPointerToLinkFromMC(cur->Class, cur->Id);
            const tModularPTComponent *next = nullptr;
            bool stop = false;
            for (int r = 0; r < ll->nInput && !stop; r++) {
                const tModularPTLink &l = ll->Input[r];
                if (l.nSrc == 0 || (std::strcmp(l.DstVar->Name, "Trq_in") != 0 &&
                                    std::strcmp(l.DstVar->Name, "TrqShaft_in") != 0))
                    continue;
                // Only the first source of a summed input decides where the path leads back to.
                if (l.SrcClass[0] == K) {
                    stop = true;
                } else if (l.SrcClass[0] == PTMC_Engine) {
                    *out = j;
                    stop = true;
                } else if (const tModularPTComponent *m = findMech(l.SrcClass[0], l.SrcId[0])) {
                    // A source outside the mechanical list gives no next component, so the walk
                    // ends there without a result.
                    next = m;
                }
            }
            cur = stop ? nullptr : next;
        }
    }
}

namespace {

// The shaft flows between mechanical components: a destination variable of the flow fed from
// a source variable of the same flow carries it from the source's component to the
// destination's. Torque and inertia pass from the engine towards the wheels, speed and angle
// back from the wheels; a flow that comes back to a component it left (a clutch fed from the
// output of the gear box it feeds, an engine speed fed from itself) has no start to compute
// from, and the car never leaves its start. Names are compared after the last '.'
// ("DriveIn.d0.Trq_in" is a "Trq_in").
struct tShaftFlow {
    // The word for the flow in the error message.
    const char *what;
    std::vector<const char *> dst, src;
};
const tShaftFlow ShaftFlows[] = {
    {"torque", {"Trq_in", "TrqShaft_in"}, {"Trq_out", "TrqShaft_out", "Trq"}},
    {"inertia", {"Inert_in", "InertShaft_in"}, {"Inert_out", "InertShaft_out", "Inert"}},
    {"speed", {"rotv", "rotv_out"}, {"rotv", "rotv_in"}},
    {"angle", {"rot", "rot_out"}, {"rot", "rot_in"}},
};

// Without a dot the whole name is compared, so "Trq_in" and "DriveIn.d0.Trq_in" are treated alike.
bool baseIn(const char *name, const std::vector<const char *> &set)
{
    const char *dot = std::strrchr(name, '.');
    const char *base = dot != nullptr ? dot + 1 : name;
    for (const char *s : set)
        if (std::strcmp(base, s) == 0) return true;
    return false;
}

// Returns -1 for anything outside the mechanical list, such as a control unit; the cycle search
// then makes no edge from it.
int mechIndex(int mc, int id)
{
    for (int i = 0; i < M.MechComp.Count; i++)
        if (sameComp(M.MechComp.Entries[i].Class, M.MechComp.Entries[i].Id, mc, id)) return i;
    return -1;
}

tModularPTLinkList *mechLinks(int p)
{
    return GetPointerToLinkFromMC(M.MechComp.Entries[p].Class, M.MechComp.Entries[p].Id);
}

// One source of one input link of mechanical component Dst, fed from component Src.
struct tShaftEdge {
    // Src and Dst are positions in MechComp, Row is the index in the input links of Dst, and
    // Source the index among the sources of that link.
    int Src, Dst, Row, Source;
};

// The key "PowerTrain.MechComp.<p>.Input.<k>" that made source k of link row of component p
// (rows merge the entries of one destination, so the row is no key index); the row's own
// index when no entry matches.
std::string inputKey(tInfo *inf, const tShaftEdge &e)
{
    const tModularPTLink &l = mechLinks(e.Dst)->Input[e.Row];
    // Keys are tried from 0 up to the first missing number. If Input.0 and Input.3 feed the same
    // destination, they share one row, and comparing destination, source, class and id tells which
    // of the two keys made this source. Warnings are switched off because this is only a look-up
    // for a message.
    for (int k = 0;; k++) {
        const std::string key =
            "PowerTrain.MechComp." + std::to_string(e.Dst) + ".Input." + std::to_string(k);
        if (iEntryExists(inf, key.c_str()) == 0) break;
        std::string w[3];
        int id = -1;
        if (PT_Modular_ValueWords(inf, key.c_str(), 3, w, &id, false) > 0 && w[0] == l.DstVar->Name &&
            w[1] == l.SrcVar[e.Source]->Name && GetMCFromString(w[2].c_str()) == l.SrcClass[e.Source] &&
            id == l.SrcId[e.Source])
            return key;
    }
    return "PowerTrain.MechComp." + std::to_string(e.Dst) + ".Input." + std::to_string(e.Row);
}

// Depth-first search from component u over the edges of one flow; on a way back to a
// component still open, the edges of the cycle in flow order into *cycle.
bool cycleFrom(int u, const std::vector<tShaftEdge> &edges, std::vector<int> &state,
               std::vector<const tShaftEdge *> &path, std::vector<const tShaftEdge *> *cycle)
{
    // States: 0 not visited, 1 open (on the current way), 2 finished. Only an edge into an open
    // component closes a cycle; one into a finished component is merely a second way to the same
    // place.
    state[u] = 1;
    for (const tShaftEdge &e : edges) {
        if (e.Src != u) continue;
        // The path keeps pointers into edges, so that vector must not grow while a search or its
        // result is in use.
        path.push_back(&e);
        if (state[e.Dst] == 1) {
            // Walks back to the edge that left the component just reached, which drops the
            // lead-in. For engine to clutch, clutch to gear box, gear box to clutch, first goes
            // from 2 to 1 and the cycle holds the last two edges. A component fed from itself
            // gives a cycle of one edge.
            size_t first = path.size() - 1;
            while (path[first]->Src != e.Dst) first--;
            cycle->assign(path.begin() + static_cast<long>(first), path.end());
            return true;
        }
        // On success the path is left as it is; it is popped only after a way that led nowhere.
        if (state[e.Dst] == 0 && cycleFrom(e.Dst, edges, state, path, cycle)) return true;
        path.pop_back();
    }
    state[u] = 2;
    return false;
}

} // namespace

// Builds a graph for each flow from the links read so far and searches it on its own, since torque
// one way and speed the other way between the same two components is normal and must not count as
// a cycle.
int PT_Modular_FindShaftCycles(tInfo *inf)
{
    const int n = M.MechComp.Count;
    int result = 0;
    for (const tShaftFlow &f : ShaftFlows) {
        std::vector<tShaftEdge> edges;
        for (int p = 0; p < n; p++) {
            const tModularPTLinkList *ll = mechLinks(p);
            for (int r = 0; ll != nullptr && r < ll->nInput; r++) {
                const tModularPTLink &l = ll->Input[r];
                if (l.DstVar == nullptr || !baseIn(l.DstVar->Name, f.dst)) continue;
                // Every source of a summed input gets its own edge, because any one of them can
                // close a cycle.
                for (int k = 0; k < l.nSrc; k++) {
                    const int q = mechIndex(l.SrcClass[k], l.SrcId[k]);
                    if (q >= 0 && baseIn(l.SrcVar[k]->Name, f.src)) edges.push_back({q, p, r, k});
                }
            }
        }
        std::vector<int> state(static_cast<size_t>(n), 0);
        std::vector<const tShaftEdge *> path, cycle;
        // Starting from each unvisited component also covers parts that are not connected to each
        // other. The search of a flow stops at its first cycle.
        for (int u = 0; u < n && cycle.empty(); u++)
            if (state[u] == 0) cycleFrom(u, edges, state, path, &cycle);
        if (cycle.empty()) continue;
        std::string links;
        for (const tShaftEdge *e : cycle) {
            const tModularPTLink &l = mechLinks(e->Dst)->Input[e->Row];
            const tModularPTComponent &src = M.MechComp.Entries[e->Src];
            links += (links.empty() ? "" : " -> ") + inputKey(inf, *e) + " (" + l.DstVar->Name +
                     " from " + l.SrcVar[e->Source]->Name + " of " + PTModelClass2Str(src.Class) +
                     (src.Id >= 0 ? " " + std::to_string(src.Id) : "") + ")";
        }
        // The error is attached to the key of the first link, while the text lists all links of
        // the cycle. The loop goes on, so one start can report a cycle for each flow.
        iValueError(inf, inputKey(inf, *cycle.front()).c_str(),
                    "The %s links of the power train form a cycle: %s", f.what, links.c_str());
        result = -1;
    }
    return result;
}

void PT_Modular_TorquePaths(void)
{
    // Id -1 is the motor whose id was omitted; it gets the separate ISGChain because MotorChain is
    // indexed from 0. The old chain is freed first, so the function can be called again for
    // changed links.
    for (int id = -1; id < P.nMotor && id < PT_nCompMax; id++)
        for (int p = 0; p < M.MechComp.Count; p++)
            if (sameComp(M.MechComp.Entries[p].Class, M.MechComp.Entries[p].Id, PTMC_Motor, id)) {
                tModularPTChainNode *&chain = id < 0 ? M.ISGChain : M.MotorChain[id];
                freeChain(chain);
                chain = GetMotor2WheelChain(p);
                break;
            }
    AddSubTrq2BdyConfig(P.nClutch, PTMC_Clutch, &M.SuppClutch);
    AddSubTrq2BdyConfig(P.nGearbox, PTMC_Gearbox, &M.SuppGearbox);
}

// Works on the static state and ignores the handle, so it also serves as clean-up before a
// creation and after a failed one. The order matters: component Deletes and their links need the
// list entries, so the schedules are freed after them.
void PT_Modular_Delete(void *)
{
    Components_Delete(M.CtrlUnit);
    Components_Delete(M.MechComp);
    PT_Modular_FreeSchedule(&M.CtrlUnit);
    PT_Modular_FreeSchedule(&M.MechComp);
    for (tModularPTProxy &p : M.Proxy) ModularPT_FreeTable(&p);
    for (tModularPTChainNode *&c : M.MotorChain) freeChain(c);
    freeChain(M.ISGChain);
    // Links of components that a failed list left out of both lists.
    for (int mc = 1; mc < PTMC_nSlots; mc++)
        for (int id = -1; id < PT_nCompMax; id++) ModularPT_FreeLinkList(GetPointerToLinkFromMC(mc, id));
    // Clears the pointers just freed and the counts, so that a second call finds empty lists.
    M = tPTModular{};
    DynOSRate_Delete(&P.DynOSRate);
}

namespace {

void declQuants()
{
    DDefInt(nullptr, "PT.OSRate", "", &P.DynOSRate.OSRate, DDictPlace_None);
    for (int i = 0; i < M.MechComp.Count; i++)
        if (M.MechComp.Entries[i].DeclQuants != nullptr) M.MechComp.Entries[i].DeclQuants(M.MechComp.Entries[i].Id);
    for (int i = 0; i < M.CtrlUnit.Count; i++)
        if (M.CtrlUnit.Entries[i].DeclQuants != nullptr) M.CtrlUnit.Entries[i].DeclQuants(M.CtrlUnit.Entries[i].Id);
}

// A null handle means that no power train was created, so there is nothing to declare.
void modDeclQuants(void *h)
{
    if (h != nullptr) declQuants();
}

// A component listed twice: -1 naming the key of its second entry.
bool duplicates(tInfo *inf)
{
    // Links are found by class and id alone, so two equal entries would share one link list and
    // have their New run twice. The key reported is that of the later entry j, the text names the
    // earlier one i.
    const tModularPTSchedule &m = M.MechComp, &c = M.CtrlUnit;
    for (int i = 0; i < m.Count; i++) {
        for (int j = i + 1; j < m.Count; j++)
            if (sameComp(m.Entries[i].Class, m.Entries[i].Id, m.Entries[j].Class, m.Entries[j].Id)) {
                iValueError(inf, ("PowerTrain.MechComp." + std::to_string(j) + ".ModelClass").c_str(),
                            "PowerTrain.MechComp.%d has a duplicate in PowerTrain.MechComp", i);
                return true;
            }
        for (int j = 0; j < c.Count; j++)
            if (sameComp(m.Entries[i].Class, m.Entries[i].Id, c.Entries[j].Class, c.Entries[j].Id)) {
                iValueError(inf, ("PowerTrain.CtrlUnit." + std::to_string(j) + ".ModelClass").c_str(),
                            "PowerTrain.MechComp.%d has a duplicate in PowerTrain.CtrlUnit", i);
                return true;
            }
    }
    for (int i = 0; i < c.Count; i++)
        for (int j = i + 1; j < c.Count; j++)
            if (sameComp(c.Entries[i].Class, c.Entries[i].Id, c.Entries[j].Class, c.Entries[j].Id)) {
                iValueError(inf, ("PowerTrain.CtrlUnit." + std::to_string(j) + ".ModelClass").c_str(),
                            "PowerTrain.CtrlUnit.%d has a duplicate.", i);
                return true;
            }
    return false;
}

// The slots are copied one by one; after a failure the copies made so far stay in M.Proxy, and the
// caller's clean-up frees them.
bool copyProxies()
{
    for (int mc = 0; mc < PTMC_nSlots; mc++)
        if (ModularPT_CopyTable(&M.Proxy[mc], ModularPT_GetProxy(mc)) != 0) return false;
    return true;
}

// Gives each engine one more input link, from its own "Fuel.FuelLevel" to its "FuelLevel", which
// the parameter file need not list.
void fuelLevelLinks()
{
    for (int p = 0; p < M.MechComp.Count; p++) {
        const tModularPTComponent &e = M.MechComp.Entries[p];
        if (e.Class != PTMC_Engine) continue;
        tModularPTLinkList *ll = GetPointerToLinkFromMC(e.Class, e.Id);
        // The new link uses a spare element of the existing array; nothing is enlarged here, so a
        // full array means an error and no link for this engine.
        if (ll->nInput >= ll->nInputAlloc) {
            LogErrF(EC_Init, "Too many links in the engine model, check the powertrain configuration.");
            continue;
        }
        tModularPTLink &l = ll->Input[ll->nInput];
        const tModularPTProxy &t = M.Proxy[PTMC_Engine];
        // Mask 7 is the sum of the input, output and parameter bits (1 + 2 + 4), so the variable
        // is found whatever its direction.
        l.DstVar = ModularPT_LookupVar(&t, "FuelLevel", 7);
        if (l.DstVar == nullptr) {
            GetStringSuggestion("FuelLevel", &t);
            continue;
        }
        l.DstRec = GetPowerTrainIFPointer(PTMC_Engine, e.Id, "FuelLevel");
        // The row counts only once its source is set; after a failure it stays beyond nInput and
        // is not transferred.
        if (SetLinkSrc("Fuel.FuelLevel", &l, &t, PTMC_Engine, e.Id, 1) == 0) ll->nInput++;
    }
}

// Runs after creation, so a rejected topology has live components, which the caller then deletes.
bool validate(tInfo *inf)
{
    const tModularPTSchedule &m = M.MechComp, &c = M.CtrlUnit;
    if (m.Count == 0) {
        LogErrF(EC_Init, "No Driveline or Powertrain block in the model.");
        return false;
    }
    bool drive = false;
    for (int p = 0; p < m.Count; p++) {
        const tModularPTComponent &e = m.Entries[p];
        if (p == 0 && e.Class != PTMC_PowerSupply) {
            iFileError(inf, "PowerTrain.MechComp.0.ModelClass has to be the PowerSupply, please "
                            "move or add the Powersupply.");
            return false;
        }
        // The universal class, number 6, lies just above this range and is therefore accepted
        // here; the check of the control units below accepts it as well.
        if (p > 0 && e.Class >= PTMC_Control && e.Class <= PTMC_BatteryCU) {
            iFileError(inf, "PowerTrain.MechComp.%d.ModelClass is not a mechanical component", p);
            return false;
        }
        const tModularPTLinkList *ll = GetPointerToLinkFromMC(e.Class, e.Id);
        for (int r = 0; r < ll->nInput; r++) {
            const tModularPTLink &l = ll->Input[r];
            // One known source is enough for an input, and the power train itself counts as known
            // without being listed. An input without a source fails.
            bool ok = false;
            for (int k = 0; k < l.nSrc && !ok; k++)
                ok = l.SrcClass[k] == PTMC_Powertrain || inLists(l.SrcClass[k], l.SrcId[k]);
            if (!ok) {
                LogErrF(EC_Init, "Source modelclass not found in PowerTrain.MechComp.%d.Input.%d. Component is not defined or there is a gap in the component chain.", p, r);
                return false;
            }
        }
        drive = drive || e.Class == PTMC_Driveline || e.Class == PTMC_Powertrain;
    }
    if (!drive) {
        LogErrF(EC_Init, "No Driveline or Powertrain block in the model.");
        return false;
    }
    for (int i = 0; i < c.Count; i++)
        if (c.Entries[i].Class > PTMC_UniversalMC) {
            iFileError(inf, "PowerTrain.CtrlUnit.%d.ModelClass is not a control unit", i);
            return false;
        }
    return true;
}

// Compares every input with every input, itself included, so a count of 1 means a single use. Only
// the first source of an input is looked at. A variable used by three inputs is reported three
// times, once for each.
void fanOutReport()
{
    const tModularPTSchedule &m = M.MechComp;
    for (int p = 0; p < m.Count; p++) {
        const tModularPTLinkList *ll = GetPointerToLinkFromMC(m.Entries[p].Class, m.Entries[p].Id);
        for (int r = 0; r < ll->nInput; r++) {
            const tModularPTLink &a = ll->Input[r];
            if (a.nSrc == 0) continue;
            int count = 0;
            for (int q = 0; q < m.Count; q++) {
                const tModularPTLinkList *l2 = GetPointerToLinkFromMC(m.Entries[q].Class, m.Entries[q].Id);
                for (int s = 0; s < l2->nInput; s++) {
                    const tModularPTLink &b = l2->Input[s];
                    if (b.nSrc > 0 && sameComp(a.SrcClass[0], a.SrcId[0], b.SrcClass[0], b.SrcId[0]) &&
                        std::strcmp(a.SrcVar[0]->Name, b.SrcVar[0]->Name) == 0)
                        count++;
                }
            }
            if (count > 1) {
                Log("Source variable used more than once. Component: %d, Input: %d, Name: %s\n", p, r,
                    a.SrcVar[0]->Name);
                Log("Please check if this is intentional.\n");
            }
        }
    }
}

} // namespace

void *PT_Modular_New(tInfo *inf, tPowerTrainCfgIF *cfg, const char *)
{
    if (logOn()) Log("##### Modular PT #####\n");
    PT_Modular_Delete(nullptr);
    // Cleared only now, since the Delete above still works on P.DynOSRate.
    P = tPTGeneric{};
    cfg->PTKind = 9;
    auto fail = []() -> void * {
        PT_Modular_Delete(nullptr);
        return nullptr;
    };
    if (PT_Modular_CreateSimScheduler(inf, &M.CtrlUnit, "PowerTrain.CtrlUnit") != 0 ||
        PT_Modular_CreateSimScheduler(inf, &M.MechComp, "PowerTrain.MechComp") != 0 || duplicates(inf))
        return fail();
    P.Temp_init = Env.Temperature;
    // modCalc writes the adapted rate back to PowerTrain.nOS, so a new power train starts with the
    // rate last in use.
    P.DynOSRate.OSRate = PowerTrain.nOS;
    P.nWheels = cfg->nWheels;
    P.CalcSupp2Bdy_Trq = iGetIntOpt(inf, "PowerTrain.CalcSupp2Bdy_Trq", 1);
    for (int i = 0; i < M.MechComp.Count; i++) {
        const tModularPTComponent &e = M.MechComp.Entries[i];
        // A component with an omitted id is not counted: motors -1, 0 and 1 give nMotor = 2, and
        // the indexed arrays are used from 0 to 1.
        if (e.Id < 0) continue;
        P.nMotor += e.Class == PTMC_Motor;
        P.nClutch += e.Class == PTMC_Clutch;
        P.nGearbox += e.Class == PTMC_Gearbox;
    }
    tPTDriveLineCfgIF &dl = powerTrain.DriveLine.CfgIF;
    dl.nWheels = cfg->nWheels;
    // Wheels beyond the vehicle's number get an inertia of 0, so no value of an earlier vehicle
    // remains.
    for (int w = 0; w < PT_nWheelMax; w++) dl.Wheel_Iyy[w] = w < cfg->nWheels ? cfg->Iyy[w] : 0;
    powerTrain.MotorCU.CfgIF.nMotor = P.nMotor;
    powerTrain.TransmCU.CfgIF.nGearbox = P.nGearbox;
    powerTrain.TransmCU.CfgIF.nClutch = P.nClutch;
    if (!copyProxies()) return fail();
    // Both lists must be complete before the links are read, and the cycle check needs the links;
    // a cyclic topology is thus turned down before any component exists.
    if (PT_Modular_ReadModelConnectionsFromInf(inf, "MechComp") != 0 ||
        PT_Modular_ReadModelConnectionsFromInf(inf, "CtrlUnit") != 0 ||
        PT_Modular_FindShaftCycles(inf) != 0)
        return fail();

    // Creation order: the power supply first, the motors right after it, then the rest.
    std::vector<tModularPTComponent> order(M.MechComp.Entries, M.MechComp.Entries + M.MechComp.Count);
    // v is the next place for a motor, and the component standing there moves to where the motor
    // was. Supply, engine, clutch, motor 0, motor 1 becomes supply, motor 0, clutch, engine, motor
    // 1 and then supply, motor 0, motor 1, engine, clutch. The rest may change its order; the list
    // that runs in the cycle is not touched.
    for (int p = 1, v = 1; p < static_cast<int>(order.size()); p++)
        if (order[p].Class == PTMC_Motor) std::swap(order[p], order[v++]);
    for (const tModularPTComponent &e : order) {
        // Configuration links are moved just before this component's New, so a value that a
        // source's own New fills in is there only if that source was created earlier.
        transferCfg(e);
        if (e.New != nullptr && e.New(inf, e.Id) < 0) return fail();
        if (e.TransferToPTCfgIF != nullptr) e.TransferToPTCfgIF(cfg, GetPowerTrainCfgIFPointer(e.Class, e.Id));
    }
    for (int i = 0; i < M.CtrlUnit.Count; i++) {
        const tModularPTComponent &e = M.CtrlUnit.Entries[i];
        transferCfg(e);
        if (e.New != nullptr && e.New(inf, e.Id) < 0) return fail();
    }
    if (const tPTGearBoxCfgIF *g = PowerTrain.GearBox.IF[0].CfgIF) {
        cfg->GBKind = g->GBKind;
        // An automatic gear box with a manual mode is reported as one without when the
        // transmission control does not offer that mode; this needs both components created.
        if (cfg->GBKind == GBKind_AutoWithManual && powerTrain.TransmCU.CfgIF.AutoWithMan == 0)
            cfg->GBKind = GBKind_AutoNoManual;
    }
    cfg->StartEngineWithSST = powerTrain.Control.CfgIF.StartEngineWithSST;
    cfg->Velocity_max = powerTrain.Control.CfgIF.Velocity_max;
    // Has to follow the reading of the links, as it appends to their lists, and to precede
    // validate, which then checks the added link too.
    fuelLevelLinks();

    PT_Modular_TorquePaths();
    if (!validate(inf)) return fail();
    if (logOn()) fanOutReport();
    declQuants();
    return &P;
}

namespace {

// The product of the torque ratios along a chain to wheel w.
double chainRatio(const tModularPTChainNode *c, int w)
{
    // Starts at the neutral 1 and skips classes without a ratio. A clutch at 1, a gear box at 3
    // and a driveline at 1.5 for wheel w give 4.5. Only the driveline's factor depends on the
    // wheel, and a DriveIn of -1 leaves it out.
    double r = 1;
    for (; c != nullptr; c = c->Next) {
        if (c->Class == PTMC_Clutch)
            r *= PowerTrain.Clutch[c->Id].i_TrqIn2Out;
        else if (c->Class == PTMC_Gearbox)
            r *= PowerTrain.GearBox.IF[c->Id].i_TrqIn2Out;
        else if (c->Class == PTMC_Driveline && c->DriveIn >= 0 && c->DriveIn < PT_nCompMax)
            r *= PowerTrain.DriveLine.DriveOut[c->DriveIn].i_D2W[w];
    }
    return r;
}

int modCalc(void *, tPowerTrainIF *, double dt)
{
    const int nW = P.nWheels < PT_nWheelMax ? P.nWheels : PT_nWheelMax;
    tPTControlIF &ctl = PowerTrain.Control;
    // Calculated once before the sub-steps, so the controllers see ratios from the state at the
    // end of the previous cycle.
    if (M.ISGChain != nullptr)
        for (int w = 0; w < nW; w++) ctl.ISGIn.i_M2W[w] = chainRatio(M.ISGChain, w);
    for (int i = 0; i < P.nMotor && i < PT_nCompMax; i++)
        if (M.MotorChain[i] != nullptr)
            for (int w = 0; w < nW; w++) ctl.MotorIn[i].i_M2W[w] = chainRatio(M.MotorChain[i], w);
    // The rate is fixed for the whole cycle; a change made by the adaptation below takes effect in
    // the next one. With a rate of 0 or less no sub-step runs, and the test avoids a division by
    // zero.
    const int n = P.DynOSRate.OSRate;
    const double h = n > 0 ? (1.0 / n) * dt : 0.0;
    const bool running = pt_SimRunning();
    const tPTEngineCfgIF *eng = PowerTrain.Engine.CfgIF;
    double x[PTGen_nDofMax];
    for (int s = 0; s < n; s++) {
        // Reset inside the loop, so that the sums of one sub-step do not run on into the next.
        Supp2Bdy_Reset();
        DriveTrq_Reset();
        runLists(s, dt, h);
        // Added after the components have run, so that the torques of this sub-step are used.
        // Without an engine configuration there is no crank axis to refer to, and the step is left
        // out.
        if (P.CalcSupp2Bdy_Trq != 0 && eng != nullptr) {
            Supp2Bdy_AddTrq(eng->Mounting, eng->CrankAxis, PowerTrain.Clutch[M.SuppClutch].Trq_SuppInert);
            if (const tPTGearBoxCfgIF *g = PowerTrain.GearBox.IF[0].CfgIF)
                Supp2Bdy_AddTrq(g->Mounting, eng->CrankAxis, PowerTrain.GearBox.IF[M.SuppGearbox].Trq_SuppInert);
        }
        // The states are sampled after each sub-step, and only in a running simulation, so that
        // start-up does not influence the rate.
        if (running && P.nDof > 0) {
            for (int k = 0; k < P.nDof; k++) x[k] = *P.DofState[k];
            DynOSRate_DetectOsc(&P.DynOSRate, x);
        }
    }
    if (running) DynOSRate_AdaptOSRate(&P.DynOSRate);
    PowerTrain.nOS = P.DynOSRate.OSRate;
    return 0;
}

// Starts from the given wheel speeds and goes through each list from its end to its beginning,
// against the direction of the cycle, so that speeds known at the wheels can reach the components
// listed before them.
int modPreSim(void *, tPTPreSimIF *pre, tPowerTrainIF *f)
{
    const int nW = P.nWheels < PT_nWheelMax ? P.nWheels : PT_nWheelMax;
    for (int w = 0; w < nW; w++) f->WheelOut[w].rotv = pre->WheelRotv[w];
    // The driveline is set up at any speed; the mechanical components follow only above a start
    // velocity of 1.0, the control units in every case.
    if (DriveLine_PreSimSetup(pre, nW) < 0) return -1;
    // The first failing set-up fails the start, as in the fixed power trains.
    if (DrivMan.Start.Velocity > 1.0)
        for (int i = M.MechComp.Count - 1; i >= 0; i--) {
            const tModularPTComponent &e = M.MechComp.Entries[i];
            // Moved before each set-up, so that a component sees what those set up just before it
            // have written.
            transferInputs(e);
            if (e.PreSimSetup != nullptr && e.PreSimSetup(pre, e.Id) < 0) return -1;
        }
    for (int i = M.CtrlUnit.Count - 1; i >= 0; i--) {
        const tModularPTComponent &e = M.CtrlUnit.Entries[i];
        if (e.PreSimSetup != nullptr && e.PreSimSetup(pre, e.Id) < 0) return -1;
    }
    return 0;
}

// Writes its heading to the design file and passes on to the checks of the mechanical components
// in list order; without an open file nothing is checked and the result is -1.
int modModelCheck(void *, tInfo *arg)
{
    FILE *f = pt_DesignFile();
    if (f == nullptr) return -1;
    fprintf(f, "\n### PowerTrain.Kind = Modular\n\n");
    for (int i = 0; i < M.MechComp.Count; i++) {
        const tModularPTComponent &e = M.MechComp.Entries[i];
        const tModelClassDesc *d = nullptr;
        void *h = nullptr;
        switch (e.Class) {
        case PTMC_Engine: d = &powerTrain.Engine.K.Desc, h = powerTrain.Engine.K.Handle; break;
        case PTMC_Motor: d = &pt_MotorSlot(e.Id)->Desc, h = pt_MotorSlot(e.Id)->Handle; break;
        case PTMC_Clutch: d = &powerTrain.Clutch[e.Id].K.Desc, h = powerTrain.Clutch[e.Id].K.Handle; break;
        case PTMC_Gearbox: d = &powerTrain.GearBox[e.Id].K.Desc, h = powerTrain.GearBox[e.Id].K.Handle; break;
        case PTMC_Driveline: d = &powerTrain.DriveLine.K.Desc, h = powerTrain.DriveLine.K.Handle; break;
        case PTMC_FreeEnd:
            // A free end is checked directly through its model, so d stays null and the common
            // call below is skipped for it.
            if (powerTrain.FreeEnd[e.Id].Model != nullptr) FreeEndModel_ModelCheck(powerTrain.FreeEnd[e.Id].Model);
            break;
        default: break;
        }
        auto mc = d != nullptr ? Model_OpAs<tKindModelCheck>(d->ModelCheck) : nullptr;
        // The check needs both the operation and an existing instance; a component lacking either
        // is passed over without an error.
        if (mc != nullptr && h != nullptr) mc(h, arg);
    }
    return 0;
}

} // namespace

int PowerTrain_Register_Modular(void)
{
    // Value-initialised, so operations not set here stay null.
    tModelClassDesc d{};
    d.New = Model_Op(PT_Modular_New);
    d.Calc = Model_Op(modCalc);
    d.Delete = Model_Op(PT_Modular_Delete);
    d.DeclQuants = modDeclQuants;
    d.ModelCheck = Model_Op(modModelCheck);
    d.PreSimSetup = Model_Op(modPreSim);
    d.PT_ParamsChanged = ParamsChanged_IgnoreCheck;
    return pt_RegisterQOR(ModelClass_PowerTrain, "Modular", &d);
}
