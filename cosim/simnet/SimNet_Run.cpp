// Distributed simulation at the test-run start: the mapping of applications to roles and the
// key values aimed at one application, a role or all. Pure functions of the record and the
// texts they are given; the messages are collected for the caller. Main thread.

#include "cosim/simnet/SimNet_Internal.h"

#include "infofile/Info.h"

#include <cstdio>
#include <cstring>

namespace {

// Settles which applications take part in a run and moves named values and key values between the
// Info store and the record. The map has to be parsed before key values are transferred, because
// their targets are compared with the roles stored by it. The master packs its values into
// SimParams, and the other applications unpack these lists, which must have been filled by then.
const char keyValuePrefix[] = "SimNet.KeyValue.";

// Column col (from 0) of a tab-separated row into dst; 0 when the row has no such column, -1
// when it does not fit.
int column(const char *row, int col, char *dst, size_t size)
{
    // For the row "a\tb\tc" and col 1, p ends up on b and end on the second tab, so n is 1. A
    // column that is present but empty gives 1 with an empty text, unlike a missing one.
    const char *p = row;
    for (int i = 0; i < col; i++) {
        p = strchr(p, '\t');
        if (!p)
            return 0;
        p++;
    }
    const char *end = strchr(p, '\t');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    // Equality is refused too, as the terminator needs a byte: a buffer of 64 takes 63 characters.
    if (n >= size)
        return -1;
    memcpy(dst, p, n);
    dst[n] = '\0';
    return 1;
}

// The index returned is also the one used for r->Roles and compared with r->AppID. With equal
// names the first entry wins.
int appByName(const tSimNetRec *r, const char *name)
{
    for (int k = 0; k < r->nEgoVhcls; k++)
        if (strcmp(r->App[k].Name, name) == 0)
            return k;
    return -1;
}

} // namespace

// Returns 1 when this application has a role, 0 when it stays out of the run and -1 when the run
// cannot start. Every application stores the roles, but only the master counts the assignments and
// sets SimParams. The Roles flags must be clear on entry, since an application already flagged is
// not counted.
int SimNetRun_ParseMap(tSimNetRec *r, const char *const *rows, int nRows, tSimNetMsgs *msgs)
{
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    const int own = static_cast<int>(r->AppID);
    int assigned = 0, trailerObjs = 0;
    char unknown[128] = ""; // the rows' applications that are not configured, for the refusal
    for (int i = 0; i < nRows; i++) {
        // extra only serves to probe for a column: a name of more than 7 characters gives -1,
        // which still counts as a trailer object below.
        char app[64], role[sizeof r->App[0].Role], extra[8];
        // A row skipped here still counts in nRows, which the master compares with the
        // assignments.
        if (column(rows[i], 0, app, sizeof app) != 1)
            continue; // an application name that cannot be one of ours
        const int rc = column(rows[i], 1, role, sizeof role);
        if (rc < 0) {
            SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Role of '%s' in '%s' is too long (at most %zu characters)!",
                           r->AppStr, app, "SimNet.Map", sizeof role - 1);
            return -1;
        }
        // A missing role column is treated like an empty one.
        if (rc == 0)
            role[0] = '\0';
        const int k = appByName(r, app);
        if (k < 0) {
            const size_t used = strlen(unknown);
            // The 8 spare bytes cover the separator, both quotes and the terminator, so a name is
            // listed whole or left out.
            if (used + strlen(app) + 8 < sizeof unknown)
                snprintf(unknown + used, sizeof unknown - used, "%s'%s'", used ? ", " : "", app);
            continue;
        }
        memcpy(r->App[k].Role, role, sizeof role);
        if (isMaster) {
            // The flag makes a second row for the same application count nothing. The master's own
            // entry is left to the check after the loop, because it counts only with a role that
            // is not empty.
            if (k != own && !r->Roles[k]) {
                r->Roles[k] = 1;
                assigned++;
            }
            // Columns 4 and 5 name the objects that stand for the vehicle's trailers.
            for (int c = 3; c <= 4; c++)
                trailerObjs += column(rows[i], c, extra, sizeof extra) != 0;
        }
    }
    if (isMaster) {
        const bool hasRole = r->App[own].Role[0] != '\0';
        if (hasRole && !r->Roles[own]) {
            r->Roles[own] = 1;
            assigned++;
        }
        r->SimParams.nRoles = nRows;
        // With the master A having a role and rows for A, B and B, assigned is 2 against 3 rows,
        // so the run is refused.
        if (assigned < nRows) {
            const char *file = r->ParFile[0] ? r->ParFile : "SimNetParameters";
            SimNetMsgs_Add(msgs, SimNetMsg_Err,
                           "%s: Number of running applications is not sufficient for a " SIMNET_NAME
                           " simulation with current mapping!",
                           r->AppStr);
            // What is missing: the applications the rows name beyond those of the parameter file.
            if (unknown[0])
                SimNetMsgs_Add(msgs, SimNetMsg_Err,
                               "%s: 'SimNet.Map' has %d rows, but '%s' configures %d application%s (key "
                               "'nEgoVhcls'): %s not among them!",
                               r->AppStr, nRows, file, r->nEgoVhcls, r->nEgoVhcls == 1 ? "" : "s", unknown);
            else
                SimNetMsgs_Add(msgs, SimNetMsg_Err,
                               "%s: 'SimNet.Map' has %d rows for %d different applications of '%s': each row must "
                               "name an application of its own!",
                               r->AppStr, nRows, assigned, file);
            SimNetMsgs_Add(msgs, SimNetMsg_Info, "Please start a higher number of applications or update\n");
            SimNetMsgs_Add(msgs, SimNetMsg_Info, "the mapping in the " SIMNET_NAME " Base Test Run with the " SIMNET_NAME
                                                 " GUI.\n");
            return -1;
        }
        // A count already set is only ever lowered: 4 becomes 3 with three assignments, while 2
        // stays 2.
        if (assigned < r->SimParams.nApps || r->SimParams.nApps == 0)
            r->SimParams.nApps = assigned;
        r->TrailerObjs = trailerObjs;
    }
    // The master can get here with every row assigned, when all of them name other applications.
    // It cannot be absent from the run, whereas any other application just stays out.
    if (r->App[own].Role[0] == '\0') {
        if (isMaster) {
            SimNetMsgs_Add(msgs, SimNetMsg_Err,
                           "%s: Master application not assigned to any traffic object! Simulation cannot be started.",
                           r->AppStr);
            SimNetMsgs_Add(msgs, SimNetMsg_Info, "Please check the mapping in the " SIMNET_NAME " GUI.\n");
            return -1;
        }
        SimNetMsgs_Add(msgs, SimNetMsg_Warn, "%s: Application not assigned to any traffic object!", r->AppStr);
        SimNetMsgs_Add(msgs, SimNetMsg_Info, "Application will not take part in " SIMNET_NAME " simulation.\n");
        return 0;
    }
    SimNetMsgs_Add(msgs, SimNetMsg_Info, "%s: Role = '%s'\n", r->AppStr, r->App[own].Role);
    return 1;
}

// Returns 1 with the bare key in key when the value is meant for this application, 0 when it is
// not, and -1 when the name is rejected.
int SimNetRun_KeyValueTarget(const tSimNetRec *r, const char *name, char *key, size_t keySize, tSimNetMsgs *msgs)
{
    const size_t lp = sizeof keyValuePrefix - 1;
    if (strncmp(name, keyValuePrefix, lp) != 0)
        return 0;
    // The first dot ends the target, so "SimNet.KeyValue.Global.A.b" gives the target "Global" and
    // the key "A.b". An application or role whose name contains a dot therefore cannot be matched.
    const char *target = name + lp, *dot = strchr(target, '.');
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    if (!dot || dot == target || dot[1] == '\0') {
        if (isMaster) {
            SimNetMsgs_Add(msgs, SimNetMsg_Warn, "%s: KeyValue with Name '%s' is not valid for " SIMNET_NAME "!",
                           r->AppStr, target);
            SimNetMsgs_Add(msgs, SimNetMsg_Info, "Please use the following pattern:\n");
            SimNetMsgs_Add(msgs, SimNetMsg_Info, "%s<AppName or RoleName>.<Key>\n", keyValuePrefix);
        }
        return -1;
    }
    const size_t lt = static_cast<size_t>(dot - target);
    // The target is not terminated at the dot, so the lengths must agree as well; otherwise the
    // target "Car" would match "Car1".
    auto is = [&](const char *s) { return strlen(s) == lt && strncmp(target, s, lt) == 0; };
    const int own = static_cast<int>(r->AppID);
    if (is("Global") || is(r->AppStr) || (r->App[own].Role[0] && is(r->App[own].Role))) {
        if (strlen(dot + 1) >= keySize) {
            SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Key of KeyValue '%s' is too long!", r->AppStr, name);
            return -1;
        }
        memcpy(key, dot + 1, strlen(dot + 1) + 1);
        return 1;
    }
    bool other = false;
    for (int k = 0; k < r->nEgoVhcls && !other; k++)
        other = k != own && (is(r->App[k].Name) || (r->App[k].Role[0] && is(r->App[k].Role)));
    // Only the master reports an unknown target; the other applications return 0 for it, as for a
    // value aimed elsewhere.
    if (!other && isMaster) {
        SimNetMsgs_Add(msgs, SimNetMsg_Warn, "%s: KeyValue with Name '%s' is not valid for " SIMNET_NAME "!",
                       r->AppStr, name);
        SimNetMsgs_Add(msgs, SimNetMsg_Info,
                       "'%.*s' is no assigned Application or Role in the current " SIMNET_NAME " scenario.\n",
                       static_cast<int>(lt), target);
        return -1;
    }
    return 0;
}

namespace {

// Walks the pairs of a list of len bytes: fn(name, value) for each whole pair.
template <class tFn>
void forPairs(const char *list, int32_t len, tFn fn)
{
    // Names and values alternate, each with its terminator: "a\0" followed by "1\0" is 4 bytes and
    // one pair. A negative length counts as an empty list.
    const char *p = list, *end = list + (len < 0 ? 0 : len);
    while (p < end) {
        const char *name = p, *nameEnd = static_cast<const char *>(memchr(p, '\0', static_cast<size_t>(end - p)));
        // A name without a terminator, or with no bytes behind it, ends the walk, so fn never gets
        // a text that runs past the list.
        if (!nameEnd || nameEnd + 1 >= end)
            return;
        const char *value = nameEnd + 1,
                   *valueEnd = static_cast<const char *>(memchr(value, '\0', static_cast<size_t>(end - value)));
        if (!valueEnd)
            return;
        fn(name, value);
        p = valueEnd + 1;
    }
}

} // namespace

int SimNetRun_TransferNVals(tSimNetRec *r, tSimNetMsgs *msgs)
{
    tSimNet_SimParams &sp = r->SimParams;
    if (r->AppType == SimNet_AppType_Master) {
        sp.nNVals = 0;
        for (int i = 0, n = InfoGetValueCount(); i < n; i++) {
            const char *name = nullptr, *value = nullptr;
            if (InfoGetValueInfo(i, &name, &value) != 0 || !name)
                continue;
            if (SimNetPar_PutPair(sp.NVals, sizeof sp.NVals, &sp.nNVals, name, value, msgs) != 0)
                return -1;
        }
        return 0;
    }
    // Clearing first makes the master's list the complete set; values left from before would
    // otherwise remain.
    InfoUnsetAllValues();
    forPairs(sp.NVals, sp.nNVals, [](const char *name, const char *value) { InfoSetValue(name, value); });
    return 0;
}

// Unlike the named values, the key values are also walked on the master, which has to apply those
// aimed at itself.
int SimNetRun_TransferKVals(tSimNetRec *r, tSimNetMsgs *msgs)
{
    tSimNet_SimParams &sp = r->SimParams;
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    if (isMaster) {
        sp.nKVals = 0;
        for (int i = 0, n = InfoGetKeyValueCount(); i < n; i++) {
            const char *name = nullptr, *value = nullptr;
            // DrivMan.Cmds is not packed and so does not reach the other applications through this
            // list.
            if (InfoGetKeyValueInfo(i, &name, &value) != 0 || !name || !value || strcmp(name, "DrivMan.Cmds") == 0)
                continue;
            if (SimNetPar_PutPair(sp.KVals, sizeof sp.KVals, &sp.nKVals, name, value, msgs) != 0)
                return -1;
        }
    } else {
        InfoUnsetAllKeyValues();
    }
    // The walk uses the packed copy, so setting and unsetting entries in the store cannot disturb
    // it. Names without the prefix give 0 and are passed over.
    forPairs(sp.KVals, sp.nKVals, [&](const char *name, const char *value) {
        char key[256];
        if (SimNetRun_KeyValueTarget(r, name, key, sizeof key, msgs) != 1)
            return;
        InfoSetKeyValueStr(key, value);
        // The master's store still holds the prefixed entry, which the bare key now replaces.
        // Values for other applications keep their full name there.
        if (isMaster)
            InfoUnsetKeyValue(name);
        if (r->Debug)
            SimNetMsgs_Add(msgs, SimNetMsg_Info, "%s: KeyValue '%s' = '%s' has been set successfully.\n", r->AppStr,
                           key, value);
    });
    return 0;
}
