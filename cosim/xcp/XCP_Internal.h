// What the files of the XCP protocol layer share beside its public header.
#pragma once

#include <string>
#include <vector>

struct tInfo;
struct tXCP_ECU;

// The commands every ECU is taken to support until its parameters say otherwise.
void xcp_ResetCmdSupported(tXCP_ECU *ecu);

// ---- reading parameter files (the protocol layer and the master) ----

// The words of s split at any of seps (empty words dropped); none for NULL.
std::vector<std::string> xcp_Words(const char *s, const char *seps = " \t\r\n");
// The lines of a text key (a one-line value as one line), not empty and not comments.
std::vector<std::string> xcp_TextLines(tInfo *inf, const char *key);
// w as a whole number, as the parameter readers take one (strtol base 0 of the whole word, or a
// number without a fraction such as "40.0"); false (*v unchanged) when it is none, a word with a
// tail such as "12abc" among them, or beyond a long.
bool xcp_ToLong(const std::string &w, long *v);
// As xcp_ToLong for a word of the key's value, one that is none warned of naming the word, the
// key and the file ("XCP: '<file>', key '<key>': '<w>' is no whole number").
bool xcp_KeyLong(tInfo *inf, const char *key, const std::string &w, long *v);
