// What peers of a link send wrong (a bus node, a sender on the network, an ECU, an outside
// platform): warned once per peer and kind, then only counted, outside the warning limits of the
// log's error classes, and reported at the end of a run.
#pragma once

#include <cstdarg>
#include <cstdint>

// Such faults are no fault of the model and must not end a run: anyone who can reach a port
// could. A link keeps one record of its peers' faults; zero-initialised (or after
// LogPeerFaults_Reset) it is ready, and any thread may report into it.
enum {
    LOG_PEER_PAIRS_MAX = 64, // peer and kind pairs told apart; faults of further pairs are counted
    LOG_PEER_NAME_LEN = 63   // longest peer name kept [characters]
};

struct tLogPeerFault {
    uint64_t Key;                     // hash of peer and kind
    int n;                            // faults of this pair since the reset
    const char *Kind;                 // the kind's constant text
    char Peer[LOG_PEER_NAME_LEN + 1]; // who sent them
};

struct tLogPeerFaults {
    int nFault;                              // faults since the reset; a quantity declares it
                                             // as it stands (the cycle takes no lock to read it)
    int nPair;                               // pairs in Pair
    int nOther;                              // faults of pairs beyond the table
    tLogPeerFault Pair[LOG_PEER_PAIRS_MAX];  // the pairs already warned
};

// One fault of kind (a constant text: "malformed block") sent by peer (who sent it, as the
// user can find it: "127.0.0.1", "ECU DemoECU"; the address without a port for a stream peer
// that connects anew; NULL or "" when unknown): counted, and warned through class errClass
// with the formatted text when it is the first of this peer and kind since the reset, but never
// counted against the class's warning limit. 1 when warned, 0 when only counted.
int LogPeerFaultF(tLogPeerFaults *f, unsigned errClass, const char *peer, const char *kind,
                  const char *fmt, ...) __attribute__((format(printf, 5, 6)));
// The same with the text's arguments as a va_list, for a link's own wrapper: the text is
// formatted only when it is warned.
int LogPeerFaultV(tLogPeerFaults *f, unsigned errClass, const char *peer, const char *kind,
                  const char *fmt, va_list ap);
// Faults counted in f since its reset, read under the record's lock (for a reader on another
// thread than the reporter's; not for the cycle).
int LogPeerFaults_Count(const tLogPeerFaults *f);
// When f counted any fault, logs "<module>: <n> faults sent by peers were counted" and a line
// per peer and kind with its count, then resets f. For the end of a run.
void LogPeerFaults_Report(tLogPeerFaults *f, const char *module);
void LogPeerFaults_Reset(tLogPeerFaults *f);
