// Road library: the routes of a KML file (every LineString a list of points) read through
// Mini-XML and converted from latitude, longitude and elevation into the road's frame by its
// geographic coordinate system, which the reader sets round the file's first coordinate when the
// road has none; and the thinning of a route by a minimum distance. One thread per road.
#pragma once

struct tRoadInst;

// One point of a route in the road's frame [m].
struct tRoadKMLPoint {
    double x, y, z;
};

// One route: a growable array of points.
struct tRoadKMLRoute {
    int n;            // points
    int cap;          // capacity
    tRoadKMLPoint *p; // points in the order of the file
};

// The routes of a file.
struct tRoadKMLRoutes {
    int n;                  // routes
    int cap;                // capacity
    tRoadKMLRoute **routes; // in document order
};

// The routes of the file in road coordinates (the caller releases them with roadDeleteKMLFile),
// or NULL (logged). May set the road's GCS.
tRoadKMLRoutes *roadReadKMLFile(tRoadInst *road, const char *name);
// Releases the routes and sets *routes to NULL; NULL and a pointer to NULL accepted.
void roadDeleteKMLFile(tRoadKMLRoutes **routes);
// Thins a route in place: inner points within minDist (in x/y) of the point kept last or of
// the last point are dropped; a route of up to two points becomes its first and last point.
void roadKMLRouteMinDistReduction(tRoadKMLRoute *route, double minDist);
// Parses one coordinate tuple "longitude,latitude[,elevation]" into lle (latitude, longitude
// [deg], elevation [m]; zeroed by the caller): 0; 1 for no or an empty text (skipped); -1 for a
// value that is not finite, a part that is no number or text after the tuple.
int kmlCoordinate2lle(const char *text, double lle[3]);
