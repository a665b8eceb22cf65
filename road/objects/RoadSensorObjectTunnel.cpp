// Road tunnels: the copies of a tunnel's record; its definition and update are a bridge's
// (RoadSensorObjectBridge.cpp). One thread per instance; not per cycle.
#include "road/objects/RoadSensorObjectTunnel.h"

#include "road/objects/RoadSensorObject_Internal.h"

int roadCpRoadTunnel2Tunnel(tRoadSpanPriv *p, const tRoadSOTunnel *r)
{
    p->h.sGiven[0] = r->s0, p->h.sGiven[1] = r->s1;
    p->h.lonRef[0] = r->lonRef0, p->h.lonRef[1] = r->lonRef1;
    p->skew[0] = roadSORad(r->skew[0]), p->skew[1] = roadSORad(r->skew[1]);
    p->reservedI[0] = r->reservedI;
    p->margin[0] = r->margin[0], p->margin[1] = r->margin[1];
    p->reserved = r->reserved;
    return 0;
}

int roadCpTunnel2RoadTunnel(const tRoadSpanPriv *p, tRoadSOTunnel *r)
{
    *r = tRoadSOTunnel{};
    r->s0 = p->h.sGiven[0], r->s1 = p->h.sGiven[1];
    r->lonRef0 = p->h.lonRef[0], r->lonRef1 = p->h.lonRef[1];
    r->skew[0] = roadSODeg(p->skew[0]), r->skew[1] = roadSODeg(p->skew[1]);
    r->reservedI = p->reservedI[0];
    r->margin[0] = p->margin[0], r->margin[1] = p->margin[1];
    r->reserved = p->reserved;
    return 0;
}
