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

// A subroute over [0, len] of link 7 on one route with constant speed tables (cars vCar,
// heavy vehicles vHv), prepared with density rho and car ratio q, with its velocity table and
// cells.
class TrafficSDCellTest : public TrafficSDHandTest {
  protected:
    tTrafficSDSubRoute *sr = nullptr;
    void build(double len, double rho, double q, float vCar = 20, float vHv = 15)
    {
        addSLink(7, len);
        tTrafficSDSRoute *r = addSRoute(900, 7, len);
        setLUT(r, TrafficSD_LUTvCar, {{0, vCar}, {float(len), vCar}});
        setLUT(r, TrafficSD_LUTvHv, {{0, vHv}, {float(len), vHv}});
        setInput(7, {{TrafficSD_Kind_Route, 900, rho, q, 0, 0}});
        sr = addSubRoute(r, 0, len);
        ASSERT_EQ(tsd_SubRoute_Prep(h, sr, &genIn), 0);
        ASSERT_EQ(tsd_SubRoute_CalcVel(road, sr), 0);
        ASSERT_EQ(tsd_SubRoute_GenCell(h, sr), 0);
    }
    // No random speed or time-gap deviations.
    void noDeviations()
    {
        const float x[2] = {0, 100}, v[2] = {0, 0};
        tsd_LUT_Delete(h->VelVarLUT);
        h->VelVarLUT = tsd_LUT_New(x, v, 2);
    }
    std::vector<tTrafficSDCell *> cells() const
    {
        std::vector<tTrafficSDCell *> v;
        for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) v.push_back(c);
        return v;
    }
    void emptyCells()
    {
        for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) c->Occupied = c->Heavy = 0;
        sr->nVhcl = 0;
    }
};
