// ADAS platform link: an outside ADAS platform coupled over UDP. So far no platform is
// configured: the client is never started.
#pragma once

int ADASRP_StartClient(void); // negative on failure
int ADASRP_CheckReady(void);
int ADASRP_Receive(void);
int ADASRP_Send(void);
int ADASRP_StopClient(void);
