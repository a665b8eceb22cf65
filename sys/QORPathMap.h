// Path mapping: a table that translates absolute paths between hosts, so that a test run written
// on one machine finds its files on another. Filled once from a configuration text (keys DirSet
// and Hosts) on the main thread, read afterwards. The host "ORIGIN" stands for the host on which
// stored paths were written; every function that takes a host uses it for NULL.
#pragma once

// When set, QORPathMap_Init prints its tables through QORLog_Msg.
extern int _QORPathMap_Debug;

enum {
    QORPathMap_MaxDirSets = 100,     // directory sets beyond these are discarded with a message
    QORPathMap_MaxHostEntries = 1000 // host entries beyond these are discarded with a message
};

// ---- set-up ----

// Reads the configuration text (length bytes; NULL or <= 0: an empty mapping), replacing any
// earlier one. Returns the number of problems found; with messages given, *messages is a new
// NULL-terminated list of their texts (free with QORStr_FreeTxt), or NULL when there were none.
int QORPathMap_Init(char ***messages, const char *text, int length);
// Frees the tables; returns the number of directory sets there were.
int QORPathMap_Cleanup();

// ---- mapping ----

// Maps path from sourceHost to targetHost. 0 and *result = new text (free); otherwise *result
// is NULL and the result says why: 1 no host entry matches the source host, 2 none matches the
// target host, 3 no category of the source set covers the path, 4 the target set has no
// category of that name, -1 out of memory.
int QORPathMap_Map(char **result, const char *targetHost, const char *path, const char *sourceHost);

// The (category name, path) pairs of the host's directory set in configuration order, ended by
// a NULL pair: a new array that the caller frees (free); the texts belong to the mapping and
// live until QORPathMap_Cleanup or the next QORPathMap_Init. NULL and count 0 when no host
// entry matches.
const char **QORPathMap_GetDirectories(int *count, const char *host);
