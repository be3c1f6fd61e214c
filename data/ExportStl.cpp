// The binary STL writer: a picture as a height field of two triangles per grid cell.
#include "data/ExportStl.h"

#include "data/Picture.h"

namespace {

// Writes a picture as a binary STL height field. Both ExportStlFile overloads run checkStlPicture
// before any byte goes out. The stream form then writes the 80-byte header and the 32-bit facet
// count, and walks the data rows in pairs; each grid cell gives two 50-byte facets claimed from
// the output.
constexpr char stlHeaderText[] = "Quelnor StL file";
constexpr int stlHeaderBytes = 80;

WriteResult checkStlPicture(const TSXMPicture &picture)
{
    // Only negative sizes fail here; a picture of 0 rows or columns passes and gets a header
    // stating 0 facets.
    if (picture.XPixel < 0 || picture.YPixel < 0)
        return WriteResult::failure(NoPictureDataText);
    // Checked before the row table, so a huge stated size fails with this size message.
    if (stlFacetCount(picture.XPixel, picture.YPixel) > int64_t(UINT32_MAX))
        return WriteResult::failure(QStringLiteral("Picture too big for an StL file!"));
    if (int64_t(picture.Rows.size()) != picture.YPixel)
        return WriteResult::failure(NoPictureDataText);
    return {};
}

void writeStlHeader(LittleEndianOutput &out, uint32_t facetCount)
{
    // Zero-initialised, so the text is padded with zero bytes; the size minus one leaves out its
    // terminating null.
    char header[stlHeaderBytes] = {};
    std::memcpy(header, stlHeaderText, sizeof stlHeaderText - 1);
    out.putBytes(header, sizeof header);
    out.putU32(facetCount);
}

constexpr std::size_t facetBytes = 50;

// Normal, vertex 1, vertex 2, vertex 3 as float32, then the attribute 0.
void writeFacet(LittleEndianOutput &out, const StlVector &p1, const StlVector &p2,
                const StlVector &p3)
{
    const StlVector n = FacetNormal(p1, p2, p3);
    const double values[12] = {n.x, n.y, n.z, p1.x, p1.y, p1.z, p2.x, p2.y, p2.z, p3.x, p3.y, p3.z};
    float record[12];
    for (int k = 0; k < 12; ++k)
        record[k] = toFloat32(values[k]);
    char *slot = out.claim(facetBytes);
    std::memcpy(slot, record, sizeof record);
    // Bytes 48 and 49 are the 16-bit attribute field, always 0.
    slot[48] = 0;
    slot[49] = 0;
}

// The two facets of every cell between data rows r and r + 1.
void writeCellRow(LittleEndianOutput &out, const double *below, const double *above, int64_t cols,
                  double zMin, int64_t r)
{
    // Data row r lies at y = r + 1, so the bottom row sits at y = 1.
    const double y0 = double(r + 1);
    const double y1 = double(r + 2);
    for (int64_t c = 0; c + 1 < cols; ++c) {
        const double x0 = double(c + 1);
        const double x1 = double(c + 2);
        const StlVector lowLeft {x0, y0, below[c] - zMin};
        const StlVector lowRight {x1, y0, below[c + 1] - zMin};
        const StlVector highLeft {x0, y1, above[c] - zMin};
        const StlVector highRight {x1, y1, above[c + 1] - zMin};
        // Both facets share the diagonal from highLeft to lowRight.
        writeFacet(out, highLeft, lowLeft, lowRight);
        writeFacet(out, highRight, highLeft, lowRight);
    }
}

} // namespace

int64_t stlFacetCount(int64_t cols, int64_t rows)
{
    // Example: 3 columns by 2 rows give 2 × 1 × 2 = 4 facets.
    if (cols < 2 || rows < 2)
        return 0;
    return 2 * (rows - 1) * (cols - 1);
}

WriteResult ExportStlFile(const TSXMPicture &picture, LittleEndianOutput &out)
{
    const WriteResult check = checkStlPicture(picture);
    if (!check.ok)
        return check;
    const int64_t cols = picture.XPixel;
    const int64_t rows = picture.YPixel;
    const int64_t facets = stlFacetCount(cols, rows);
    writeStlHeader(out, uint32_t(facets));
    // The facets test skips the walk for a single column, where no cell exists.
    for (int64_t r = 0; facets > 0 && r + 1 < rows; ++r)
        writeCellRow(out, picture.Rows[r], picture.Rows[r + 1], cols, picture.ZMin, r);
    return {};
}

WriteResult ExportStlFile(const TSXMPicture &picture, const QString &fileName)
{
    // Checking before saveFileAtomically leaves an earlier file untouched on failure; the stream
    // overload checks again.
    const WriteResult check = checkStlPicture(picture);
    if (!check.ok)
        return check;
    return saveFileAtomically(
        fileName, [&](LittleEndianOutput &out) { return ExportStlFile(picture, out).ok; });
}
