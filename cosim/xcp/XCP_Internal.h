// What the files of the XCP protocol layer share beside its public header.
#pragma once

struct tXCP_ECU;

// The commands every ECU is taken to support until its parameters say otherwise.
void xcp_ResetCmdSupported(tXCP_ECU *ecu);
