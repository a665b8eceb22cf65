// What peers of a link send wrong: warned once per peer and kind, then only counted, outside the
// warning limits, and reported at the end of a run. Any thread; one short lock guards every
// record (faults are rare next to the cycle, and a record stays a plain, copyable struct).
#include "core/rt/Log_Peer.h"

#include "core/rt/Log.h"
#include "core/rt/Log_Internal.h"

#include <cstdio>
#include <cstring>
#include <mutex>

// Held only while a record is read or changed, never across a call into the log, so it does not
// nest with the log's own locks or stay held while an output hook runs.
static std::mutex PeerLock; // guards the contents of every tLogPeerFaults

static uint64_t pairKey(const char *peer, const char *kind)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a over "peer\0kind"
    for (const char *p = peer; *p != '\0'; ++p) h = (h ^ (unsigned char)*p) * 1099511628211ull;
    // The step for the zero byte between the two texts: XOR with 0 changes nothing, so only the
    // multiplication remains. It makes "ab" + "c" hash differently from "a" + "bc".
    h = h * 1099511628211ull;
    for (const char *p = kind; *p != '\0'; ++p) h = (h ^ (unsigned char)*p) * 1099511628211ull;
    return h;
}

int LogPeerFaultF(tLogPeerFaults *f, unsigned errClass, const char *peer, const char *kind,
                  const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int warned = LogPeerFaultV(f, errClass, peer, kind, fmt, ap);
    va_end(ap);
    return warned;
}

int LogPeerFaultV(tLogPeerFaults *f, unsigned errClass, const char *peer, const char *kind,
                  const char *fmt, va_list ap)
{
    if (f == nullptr) return 0;
    if (peer == nullptr) peer = "";
    if (kind == nullptr) kind = "";
    const uint64_t key = pairKey(peer, kind);
    {
        std::lock_guard<std::mutex> lock(PeerLock);
        ++f->nFault;
        for (int i = 0; i < f->nPair; ++i) {
            tLogPeerFault &p = f->Pair[i];
            // The hash comes first to spare string compares on most entries; the texts still
            // decide, so two pairs with equal hashes are not merged.
            if (p.Key == key && strcmp(p.Kind, kind) == 0 && strcmp(p.Peer, peer) == 0) {
                ++p.n;
                return 0;
            }
        }
        // With 64 pairs stored, a fault of a 65th is counted in nFault and nOther but never
        // warned.
        if (f->nPair >= LOG_PEER_PAIRS_MAX) {
            ++f->nOther;
            return 0;
        }
        tLogPeerFault &p = f->Pair[f->nPair++];
        p.Key = key;
        p.n = 1;
        // Only the pointer is kept, so the kind's text must outlive the record; the peer's name is
        // copied.
        p.Kind = kind;
        snprintf(p.Peer, sizeof p.Peer, "%s", peer);
    }
    char text[LOG_FMT_BUF_SIZE];
    text[0] = '\0';
    if (fmt != nullptr && vsnprintf(text, sizeof text, fmt, ap) < 0) text[0] = '\0';
    Log_WarnOutsideLimit(errClass, text);
    return 1;
}

int LogPeerFaults_Count(const tLogPeerFaults *f)
{
    if (f == nullptr) return 0;
    std::lock_guard<std::mutex> lock(PeerLock);
    return f->nFault;
}

void LogPeerFaults_Reset(tLogPeerFaults *f)
{
    if (f == nullptr) return;
    std::lock_guard<std::mutex> lock(PeerLock);
    // Old entries stay in Pair but lie beyond nPair, so they are not read, and each pair warns
    // again at its next fault.
    f->nFault = f->nPair = f->nOther = 0;
}

void LogPeerFaults_Report(tLogPeerFaults *f, const char *module)
{
    if (f == nullptr) return;
    tLogPeerFaults copy;
    {
        std::lock_guard<std::mutex> lock(PeerLock);
        if (f->nFault == 0) return;
        copy.nFault = f->nFault;
        copy.nPair = f->nPair;
        copy.nOther = f->nOther;
        memcpy(copy.Pair, f->Pair, (size_t)f->nPair * sizeof f->Pair[0]);
        // Cleared under the same lock as the copy: a fault arriving while the lines are logged
        // counts towards the next report and is neither lost nor told twice.
        f->nFault = f->nPair = f->nOther = 0;
    }
    if (module == nullptr) module = "";
    Log("%s: %d fault%s sent by peers %s counted (warned once per peer and kind)\n", module,
        copy.nFault, copy.nFault == 1 ? "" : "s", copy.nFault == 1 ? "was" : "were");
    for (int i = 0; i < copy.nPair; ++i) {
        const tLogPeerFault &p = copy.Pair[i];
        Log("  %8d  %s%s%s\n", p.n, p.Kind, p.Peer[0] != '\0' ? " from " : "", p.Peer);
    }
    if (copy.nOther > 0) Log("  %8d  of further peers and kinds\n", copy.nOther);
}
