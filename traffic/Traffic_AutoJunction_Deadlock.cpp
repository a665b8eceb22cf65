// Junction model: the deadlock registry, which finds stops of one right-of-way controller that
// wait for each other in a loop and lets exactly one of them go. Simulation thread; the lists
// are sized when the registry is built, nothing here allocates.
#include "traffic/Traffic_AutoJunction_Internal.h"

#include "core/rt/Log.h"

#include <cmath>
#include <cstring>

// Each stop stores the paths it waits on and the lists of paths that block it, and these form a
// graph of who waits for whom. deadlock_Update and deadlock_Clear change one stop's entry and then
// run deadlock_Eval, which searches that graph for loops and puts the marker id of the chosen stop
// into the controller's Token, -1 meaning none. A stop learns that it may go from the return value
// of its own deadlock_Update, so a token granted during another stop's call is seen at its next
// one.
tDeadlockReg Deadlock{Deadlock_Random, 0, nullptr, 1};

int deadlock_ModeOf(const char *text, const char *key, int *warned, const char *where)
{
    if (text == nullptr || std::strcmp(text, "Random") == 0) return Deadlock_Random;
    if (std::strcmp(text, "FirstComeFirstServe") == 0) return Deadlock_FirstComeFirstServe;
    // The caller's flag limits the message to one; with a null flag the fallback is silent.
    if (warned != nullptr && !*warned) {
        *warned = 1;
        LogWarnF(EC_Init, "'%s': deadlock resolution '%s' unknown, \"Random\" is used%s", key, text,
                 where);
    }
    return Deadlock_Random;
}

namespace {

bool waits(const tDeadlockStop &s)
{
    return s.WaitPaths[0] != -1;
}
bool inList(const tDeadlockList &l, int id)
{
    for (int i = 0; i < l.n; i++)
        if (l.Ids[i] == id) return true;
    return false;
}
// Lists are packed from the front, so the first empty one ends the count. At least one slot is
// looked at, even for nBlock 0.
int nLists(const tDeadlockStop &s)
{
    const int cap = s.nBlock > 1 ? s.nBlock : 1;
    int n = 0;
    while (n < cap && s.BlockLists[n].n > 0) n++;
    return n;
}

// One of the lanes that lead to the path is one of S's incoming lanes.
bool pathFromArm(const tDeadlockStop &S, int pathId, tDeadlockIncoming incoming)
{
    if (incoming == nullptr) return false;
    int lanes[TrfJunc_nIncomingMax];
    const int n = incoming(pathId, lanes);
    for (int k = 0; k < n && k < TrfJunc_nIncomingMax; k++)
        if (deadlock_FromArm(S, lanes[k])) return true;
    return false;
}

// The stop whose objects stand on list L, -1 none.
int stopOnList(const tDeadlockCtrl *c, const tDeadlockList &L, tDeadlockIncoming incoming)
{
    for (int t = 0; t < c->nStops; t++) {
        const tDeadlockStop &T = c->Stops[t];
        for (int w = 0; w < (T.nGiveWay > 1 ? T.nGiveWay : 1) && T.WaitPaths[w] != -1; w++)
            if (inList(L, T.WaitPaths[w])) return t;
    }
    if (L.n <= 0) return -1;
    // Only when no waiting path matches does the arm decide, and then only for stops that are
    // themselves blocked. The list's first path stands for the whole list.
    for (int t = 0; t < c->nStops; t++)
        if (c->Stops[t].BlockLists[0].n > 0 && pathFromArm(c->Stops[t], L.Ids[0], incoming)) return t;
    return -1;
}

// One of T's blocking lists holds S's waiting paths, or begins on S's incoming path.
bool leadsBackDirectly(const tDeadlockCtrl *c, int t, int s, tDeadlockIncoming incoming)
{
    const tDeadlockStop &T = c->Stops[t], &S = c->Stops[s];
    const int nT = nLists(T);
    for (int l = 0; l < nT; l++)
        for (int w = 0; w < (S.nGiveWay > 1 ? S.nGiveWay : 1) && S.WaitPaths[w] != -1; w++)
            if (inList(T.BlockLists[l], S.WaitPaths[w])) return true;
    for (int l = 0; l < nT; l++)
        if (pathFromArm(S, T.BlockLists[l].Ids[0], incoming)) return true;
    return false;
}

// One list that leads back is enough here, while deadlock_InLoop demands it of every list of the
// starting stop. The depth limit ends the recursion on loops that do not contain s.
bool leadsBack(const tDeadlockCtrl *c, int t, int s, int depth, tDeadlockIncoming incoming)
{
    if (leadsBackDirectly(c, t, s, incoming)) return true;
    if (depth >= c->nStops) return false;
    const tDeadlockStop &T = c->Stops[t];
    const int nT = nLists(T);
    for (int l = 0; l < nT; l++) {
        const int u = stopOnList(c, T.BlockLists[l], incoming);
        if (u >= 0 && leadsBack(c, u, s, depth + 1, incoming)) return true;
    }
    return false;
}

} // namespace

// The negative test comes first so that an unset lane cannot match an unset IncomingPath of -1.
bool deadlock_FromArm(const tDeadlockStop &S, int lane)
{
    if (lane < 0) return false;
    if (lane == S.IncomingPath) return true;
    for (int k = 0; k < S.nIncoming && k < TrfJunc_nIncomingMax; k++)
        if (S.Incoming[k] == lane) return true;
    return false;
}

// Example: A waits on 10 behind {20}, B on 20 behind {30}, C on 30 behind {10}. From A, {20} gives
// B, {30} gives C, and C's list holds 10, so the result is 1. A further list of A that led nowhere
// would make it 0, since letting the loop go would not free A.
int deadlock_InLoop(const tDeadlockCtrl *c, int s, tDeadlockIncoming incoming)
{
    const tDeadlockStop &S = c->Stops[s];
    const int n = nLists(S);
    if (n == 0) return 0;
    for (int l = 0; l < n; l++) {
        const int t = stopOnList(c, S.BlockLists[l], incoming);
        if (t < 0 || !leadsBack(c, t, s, 1, incoming)) return 0;
    }
    return 1;
}

void deadlock_Eval(tDeadlockCtrl *c, double time, int mode, tDeadlockIncoming incoming)
{
    int nWait = 0;
    for (int i = 0; i < c->nStops; i++) nWait += waits(c->Stops[i]);
    // With fewer than two waiting stops the token stays as it is, so a holder left waiting alone
    // keeps it.
    if (nWait <= 1) return;

    int b = -1;
    // The search starts at the present holder, which therefore keeps the token as long as it still
    // waits in a loop.
    if (c->Token != -1) {
        for (int i = 0; i < c->nStops; i++)
            if (c->Stops[i].MarkerId == c->Token) b = i;
        if (b < 0) b = 0;
    } else if (mode == Deadlock_FirstComeFirstServe) {
        double best = time;
        for (int i = 0; i < c->nStops; i++) {
            if (!waits(c->Stops[i])) continue;
            const double t = c->Stops[i].SignInTime;
            // The earliest sign-in wins; times within 1e-9 count as equal and the higher index
            // takes the tie.
            if (b < 0 || t < best - 1e-9 || std::fabs(t - best) <= 1e-9) b = i, best = t;
        }
    } else {
        // The pick comes from the simulation time in milliseconds, so it is repeatable: at 12.5 s
        // with 3 waiting stops, 12500 % 3 = 2 selects the third.
        const int k = static_cast<int>(static_cast<long long>(time * 1000) % nWait);
        for (int i = 0, m = 0; i < c->nStops; i++) {
            if (!waits(c->Stops[i])) continue;
            if (m++ == k) {
                b = i;
                break;
            }
        }
    }
    c->Token = -1;
    // The chosen stop is only the start of a round trip; the first waiting stop found in a loop
    // gets the token, or nobody does.
    for (int step = 0; step < c->nStops; step++) {
        const int i = (b + step) % c->nStops;
        if (!waits(c->Stops[i])) continue;
        if (deadlock_InLoop(c, i, incoming)) {
            c->Token = c->Stops[i].MarkerId;
            return;
        }
    }
}

int deadlock_Update(tDeadlockCtrl *c, int s, const int *waitPaths, const tDeadlockList *lists, int nList,
                    double time, int mode, tDeadlockIncoming incoming)
{
    tDeadlockStop &S = c->Stops[s];
    const int nW = S.nGiveWay > 1 ? S.nGiveWay : 1;
    const int nL = S.nBlock > 1 ? S.nBlock : 1;
    if (waitPaths[0] == -1 || nList <= 0) return 0;
    // Cut before the comparison below, so that the count is compared with what can be stored.
    if (nList > nL) nList = nL;

    bool sameWait = true;
    int nOwn = 0;
    // Waiting paths are compared regardless of order, as are the lists below, but the ids within a
    // list must agree in sequence.
    for (; waitPaths[nOwn] != -1; nOwn++) {
        bool f = false;
        for (int w = 0; w < nW && S.WaitPaths[w] != -1; w++) f = f || S.WaitPaths[w] == waitPaths[nOwn];
        sameWait = sameWait && f;
    }
    int nStored = 0;
    while (nStored < nW && S.WaitPaths[nStored] != -1) nStored++;
    sameWait = sameWait && nStored == nOwn;

    bool sameLists = nLists(S) == nList;
    for (int l = 0; l < nList && sameLists; l++) {
        bool f = false;
        for (int m = 0; m < nL && S.BlockLists[m].n > 0 && !f; m++) {
            const tDeadlockList &a = S.BlockLists[m];
            f = a.n == lists[l].n && std::memcmp(a.Ids, lists[l].Ids, sizeof(int) * a.n) == 0;
        }
        sameLists = f;
    }
    if (sameWait && sameLists) return c->Token == S.MarkerId ? 1 : 0;

    // New blocking lists alone keep the sign-in time, so the stop does not lose its place in
    // first-come order.
    if (!sameWait) S.SignInTime = time;
    for (int l = 0; l < nL; l++) {
        if (l < nList) {
            S.BlockLists[l].n = lists[l].n;
            std::memcpy(S.BlockLists[l].Ids, lists[l].Ids, sizeof(int) * lists[l].n);
        } else {
            S.BlockLists[l].n = 0;
        }
    }
    for (int w = 0; w < nW; w++) S.WaitPaths[w] = w < nOwn ? waitPaths[w] : -1;
    deadlock_Eval(c, time, mode, incoming);
    return c->Token == S.MarkerId ? 1 : 0;
}

void deadlock_Clear(tDeadlockCtrl *c, int s, double time, int mode, tDeadlockIncoming incoming)
{
    tDeadlockStop &S = c->Stops[s];
    // Released before the evaluation, which returns early with fewer than two waiting stops and
    // would leave the token with a stop that has signed out.
    if (c->Token == S.MarkerId) c->Token = -1;
    for (int w = 0; w < (S.nGiveWay > 1 ? S.nGiveWay : 1); w++) S.WaitPaths[w] = -1;
    for (int l = 0; l < (S.nBlock > 1 ? S.nBlock : 1); l++) S.BlockLists[l].n = 0;
    S.SignInTime = -1;
    deadlock_Eval(c, time, mode, incoming);
}

// On -1 the outputs are left untouched.
int deadlock_Find(const tDeadlockReg *r, int markerId, int *ctrl, int *stop)
{
    for (int i = 0; i < r->nCtrl; i++)
        for (int s = 0; s < r->Ctrl[i].nStops; s++)
            if (r->Ctrl[i].Stops[s].MarkerId == markerId) {
                *ctrl = i, *stop = s;
                return 0;
            }
    return -1;
}
