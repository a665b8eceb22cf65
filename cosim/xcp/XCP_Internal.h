// What the files of the XCP protocol layer share beside its public header.
#pragma once

#include "cosim/a2l/a2l_Info.h" // the words and lines of parameter-file keys (a2linfo_Words ...)

#include <string>
#include <vector>

struct tInfo;
struct tXCP_ECU;

// The commands every ECU is taken to support until its parameters say otherwise.
void xcp_ResetCmdSupported(tXCP_ECU *ecu);

// ---- reading parameter files (the protocol layer and the master) ----
// A value's words: a2linfo_Words of iValueTextOpt (its comment no part of it); a text key's:
// those of each of a2linfo_TextLines; words behind the last field: a2linfo_ExtraWords.

// w as a whole number, as the parameter readers take one (strtol base 0 of the whole word, or a
// number without a fraction such as "40.0"); false (*v unchanged) when it is none, a word with a
// tail such as "12abc" among them, or beyond a long.
bool xcp_ToLong(const std::string &w, long *v);
// As xcp_ToLong for a word of the key's value, one that is none warned of naming the word, the
// key and the file ("XCP: '<file>', key '<key>': '<w>' is no whole number").
bool xcp_KeyLong(tInfo *inf, const char *key, const std::string &w, long *v);
