// A swarm generator handle on an empty road with one car and one truck entry and drivers of
// average characteristics, and hand-built selected links and routes whose tables the tests set,
// for the subroute, cell and placement tests.
#pragma once

#include "road/traffic/TrafficSD_Internal.h"

#include "road/Road.h"
#include "road/core/RoadMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class TrafficSDHandTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    tTrafficSDHdl *h = nullptr;
    std::vector<tTrafficSDRouteIn> routeIns;
    tTrafficSDLinkIn linkIn{};
    tTrafficSDGenIn genIn{};

    void SetUp() override
    {
        road = RoadNew();
        tTrafficSDCatObj objs[2] = {{0, TrafficSD_Car, 1, 4.5, 1.8, 4, 180, 1500, 100},
                                    {0, TrafficSD_Truck, 1, 12, 2.5, 2, 90, 18000, 300}};
        tTrafficSDDrvIn drvs[1] = {};
        drvs[0].ForCar = drvs[0].ForHeavy = 1;
        drvs[0].pW = 1;
        drvs[0].AxMin_CPV = -3;
        drvs[0].AyMax = 4;
        drvs[0].MergeCautious = 0.5;
        for (double &v : drvs[0].HDM) v = 0.5;
        tTrafficSDInit in{2, objs, 7, 0, 0, 1, drvs};
        h = TrafficSD_Init(road, &in);
        ASSERT_TRUE(h);
    }
    void TearDown() override
    {
        TrafficSD_Delete(h);
        RoadDelete(road);
    }
    // One selected link of length len, bounds 0.
    void addSLink(int id, double len)
    {
        h->SLink = static_cast<tTrafficSDSLink *>(realloc(h->SLink, (h->nSLink + 1) * sizeof(tTrafficSDSLink)));
        h->SLink[h->nSLink++] = {id, ROAD_SPEED_COUNTRY, len, 0, 0};
    }
    // A selected route objId along one link (direction 1, [0, len]) with constant tables: lane
    // reference 2, width 3.5, 1.75 m to the lane borders, distance = sRoute.
    tTrafficSDSRoute *addSRoute(int objId, int linkId, double len)
    {
        h->SRoute = static_cast<tTrafficSDSRoute *>(
            realloc(h->SRoute, (h->nSRoute + 1) * sizeof(tTrafficSDSRoute)));
        tTrafficSDSRoute *r = &h->SRoute[h->nSRoute++];
        *r = {};
        r->ObjId = objId;
        r->len = len;
        r->nLink = 1;
        r->Link = static_cast<tTrafficSDRouteLink *>(calloc(1, sizeof(tTrafficSDRouteLink)));
        r->Link[0] = {linkId, 1, 1, 0, len, 0, 0, 20, 15, 20, 15};
        setLUT(r, TrafficSD_LUTDist, {{0, 0}, {len, len}});
        setLUT(r, TrafficSD_LUTLatRef, {{0, 2}, {len, 2}});
        setLUT(r, TrafficSD_LUTWidth, {{0, 3.5}, {len, 3.5}});
        setLUT(r, TrafficSD_LUTMinDist2B, {{0, 1.75}, {len, 1.75}});
        setLUT(r, TrafficSD_LUTvCar, {{0, 20}, {len, 20}});
        setLUT(r, TrafficSD_LUTvHv, {{0, 15}, {len, 15}});
        return r;
    }
    static void setLUT(tTrafficSDSRoute *r, int which, std::initializer_list<std::pair<float, float>> pts)
    {
        std::vector<float> x, v;
        for (auto &p : pts) {
            x.push_back(p.first);
            v.push_back(p.second);
        }
        tsd_LUT_Delete(r->LUT[which]);
        r->LUT[which] = tsd_LUT_New(x.data(), v.data(), int(x.size()));
    }
    // The generation input: one link input naming the given routes with density and car ratio.
    void setInput(int linkId, std::initializer_list<tTrafficSDRouteIn> routes)
    {
        routeIns = routes;
        linkIn = {linkId, 0, 0, int(routeIns.size()), routeIns.data()};
        genIn = {};
        genIn.nLink = 1;
        genIn.Link = &linkIn;
        genIn.EgoRouteObjId = -1;
        genIn.EgosRoute = -1;
    }
    int nSubRoutes() const
    {
        int n = 0;
        for (const tTrafficSDSubRoute *s = h->SRHead; s; s = s->next) n++;
        return n;
    }
    tTrafficSDSubRoute *subRoute(int i) const
    {
        tTrafficSDSubRoute *s = h->SRHead;
        while (s && i-- > 0) s = s->next;
        return s;
    }
    // A subroute on the link of route r over [s0, s1] with r's first entry.
    tTrafficSDSubRoute *addSubRoute(tTrafficSDSRoute *r, double s0, double s1)
    {
        tTrafficSDSubRoute *s = tsd_SubRoute_Append(h);
        s->LinkObjId = r->Link[0].LinkObjId;
        s->LatRef = 2;
        s->sLinkStart = s0;
        s->sLinkEnd = s1;
        s->Route[0] = {r->ObjId, &r->Link[0], r, s0, s1, 0, 1, 1};
        return s;
    }
};
