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
// A whole number in C notation (0x..., 0...) at the start of w; false when there is none or it
// overflows.
bool xcp_ToLong(const std::string &w, long *v);
