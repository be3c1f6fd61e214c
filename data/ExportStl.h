// The binary STL writer: a picture as a height field of two triangles per grid cell.
#pragma once

#include "data/BinaryOutput.h"

#include <cstdint>

class TSXMPicture;

struct StlVector
{
    double x = 0;
    double y = 0;
    double z = 0;
};

// Unit normal (P2 - P3) x (P2 - P1) of the facet P1, P2, P3; left unscaled when its length is 0.
inline StlVector FacetNormal(const StlVector &p1, const StlVector &p2, const StlVector &p3)
{
    const StlVector a {p2.x - p3.x, p2.y - p3.y, p2.z - p3.z};
    const StlVector b {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
    StlVector n {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const double length2 = n.x * n.x + n.y * n.y + n.z * n.z;
    if (length2 > 0) {
        const double length = std::sqrt(length2);
        n = {n.x / length, n.y / length, n.z / length};
    }
    return n;
}

// Facets of a picture of `cols` x `rows` points: 2 per grid cell, 0 for fewer than 2 rows or
// columns.
int64_t stlFacetCount(int64_t cols, int64_t rows);

// Writes `picture` as a binary STL surface: the point of data row r, column c lies at
// (c + 1, r + 1, value - ZMin), in pixel steps and the unit of the values, with ZMin as the
// picture holds it. Each grid cell gives two facets whose vertices run counter-clockwise seen
// from +z. Uses the picture's own XPixel and YPixel. Fails (nothing written) when the facet count
// does not fit the 32-bit count field or the picture lacks its data.
WriteResult ExportStlFile(const TSXMPicture &picture, LittleEndianOutput &out);

// The same into the file `fileName`; an earlier file of that name stays when writing fails.
WriteResult ExportStlFile(const TSXMPicture &picture, const QString &fileName);
