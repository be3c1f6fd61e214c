// Tests of the binary STL writer.
#include "data/ExportStl.h"
#include "TestUtil.h"
#include "WriterTestSupport.h"
#include "data/Picture.h"

#include <QRegularExpression>
#include <QtEndian>
#include <random>

namespace {

// Collects the STL bytes for `pic`. `bufferBytes` sets the output buffer size, 1 MiB unless a test
// passes a smaller one.
QByteArray stlBytes(const TSXMPicture &pic, WriteResult *result = nullptr,
                    std::size_t bufferBytes = 1 << 20)
{
    return bytesWrittenBy([&](LittleEndianOutput &out) { return ExportStlFile(pic, out); }, result,
                          bufferBytes);
}

// The twelve floats of facet i: normal, vertex 1, vertex 2, vertex 3.
std::array<float, 12> facet(const QByteArray &b, int i)
{
    std::array<float, 12> f {};
    for (int k = 0; k < 12; ++k)
        f[k] = qFromLittleEndian<float>(b.constData() + 84 + 50 * i + 4 * k);
    return f;
}

} // namespace

TEST(ExportStl, FirstFacetOfASlope)
{
    // z(0,0) = 0, z(0,1) = 1, z(1,0) = 0, z(1,1) = 1
    auto pic = makePicture(2, 2, [](int, int c) { return double(c); });
    WriteResult result;
    const QByteArray b = stlBytes(*pic, &result);
    ASSERT_TRUE(result.ok);
    // One cell of 2 × 2 points gives two triangles of 50 bytes each after the 84-byte header.
    ASSERT_EQ(b.size(), 84 + 100);
    // Sixteen bytes of text, then zeros to byte 80, then the 32-bit facet count.
    EXPECT_EQ(b.left(16), "Quelnor StL file");
    EXPECT_EQ(b.mid(16, 64), QByteArray(64, '\0'));
    EXPECT_EQ(qFromLittleEndian<uint32_t>(b.constData() + 80), 2u);

    const float s = float(1 / std::sqrt(2.0));
    // Vertices are x = column + 1, y = row + 1, z = height − ZMin. Facet 0 takes points (r+1, c),
    // (r, c), (r, c+1), which give (1,2,0), (1,1,0), (2,1,1). The surface rises 1 per unit of x,
    // so its unit normal is (−1, 0, 1)/√2.
    const std::array<float, 12> a = {-s, 0, s, 1, 2, 0, 1, 1, 0, 2, 1, 1};
    EXPECT_EQ(facet(b, 0), a);
    // The second triangle takes (r+1, c+1), (r+1, c), (r, c+1), which give (2,2,1), (1,2,0),
    // (2,1,1).
    const std::array<float, 12> bFacet = {-s, 0, s, 2, 2, 1, 1, 2, 0, 2, 1, 1};
    EXPECT_EQ(facet(b, 1), bFacet);
    // The 2-byte attribute after each facet's 48 bytes is zero.
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b.constData() + 84 + 48), 0);
    EXPECT_EQ(qFromLittleEndian<uint16_t>(b.constData() + 84 + 98), 0);
}

TEST(ExportStl, FacetCountsAndSizes)
{
    struct Case
    {
        int cols, rows;
        uint32_t facets;
    } cases[] = {{2, 2, 2}, {1, 5, 0}, {5, 1, 0}, {0, 3, 0}, {3, 4, 12}, {7, 2, 12}};
    for (const Case &c : cases) {
        auto pic = makePicture(c.cols, c.rows, [](int r, int col) { return r * 0.5 - col; });
        // The copies in ScanPara may be stale; the picture's own sizes count.
        pic->ScanPara.xPixel = 1000;
        pic->ScanPara.yPixel = 0;
        WriteResult result;
        const QByteArray b = stlBytes(*pic, &result);
        ASSERT_TRUE(result.ok) << c.cols << "x" << c.rows;
        ASSERT_EQ(b.size(), 84 + 50 * qsizetype(c.facets)) << c.cols << "x" << c.rows;
        EXPECT_EQ(qFromLittleEndian<uint32_t>(b.constData() + 80), c.facets);
    }
}

TEST(ExportStl, SmallOutputBufferGivesTheSameBytes)
{
    auto pic = makePicture(7, 5, [](int r, int c) { return std::sin(r * 0.7) + c * c; });
    const QByteArray reference = stlBytes(*pic);
    // 50 bytes is one facet, and 64, 99 and 128 split facets across flushes. Every split must give
    // the same bytes as the 1 MiB buffer.
    for (std::size_t bufferBytes : {50, 64, 99, 128})
        EXPECT_EQ(stlBytes(*pic, nullptr, bufferBytes), reference) << bufferBytes;
}

TEST(ExportStl, FlatPictureLiesAtZeroFacingUp)
{
    // Every height equals ZMin, so every z, after subtracting ZMin, is exactly 0.
    auto pic = makePicture(4, 3, [](int, int) { return -7.25; });
    const QByteArray b = stlBytes(*pic);
    ASSERT_EQ(b.size(), 84 + 50 * 12);
    for (int i = 0; i < 12; ++i) {
        const auto f = facet(b, i);
        EXPECT_EQ(f[0], 0.0f);
        EXPECT_EQ(f[1], 0.0f);
        EXPECT_EQ(f[2], 1.0f);
        EXPECT_EQ(f[5], 0.0f);
        EXPECT_EQ(f[8], 0.0f);
        EXPECT_EQ(f[11], 0.0f);
    }
}

TEST(ExportStl, NormalsPointUpOnEveryCell)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> uniform(-50, 50);
    auto pic = makePicture(9, 6, [&](int, int) { return uniform(random); });
    const QByteArray b = stlBytes(*pic);
    // 9 × 6 points give 2 × 8 × 5 = 80 facets. Each normal must point up and have unit length,
    // whatever the slope.
    for (int i = 0; i < 2 * 8 * 5; ++i) {
        const auto f = facet(b, i);
        EXPECT_GT(f[2], 0.0f) << "facet " << i;
        const double length = std::hypot(f[0], f[1], f[2]);
        EXPECT_NEAR(length, 1.0, 1e-6);
    }
}

TEST(ExportStl, RefusesAFacetCountBeyond32Bits)
{
    TSXMPicture huge;
    huge.XPixel = 100000;
    huge.YPixel = 100000;
    WriteResult result;
    EXPECT_TRUE(stlBytes(huge, &result).isEmpty());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Picture too big for an StL file!");
    // At side 46341 the count is 2 × 46340² = 4,294,515,200, still within 32 bits. At 46342 it is
    // 2 × 46341² = 4,294,976,562, which passes UINT32_MAX.
    EXPECT_EQ(stlFacetCount(46341, 46341), int64_t(2) * 46340 * 46340);
    EXPECT_GT(stlFacetCount(46342, 46342), int64_t(UINT32_MAX));

    // Sizes are set but no rows are held, which gives the no-data message instead of the size
    // message.
    TSXMPicture noData;
    noData.XPixel = 3;
    noData.YPixel = 3;
    EXPECT_TRUE(stlBytes(noData, &result).isEmpty());
    EXPECT_EQ(result.message, "Picture holds no data!");
}

TEST(ExportStlInterop, AdmeshAndNumpyStlReadTheSurface)
{
    SKIP_WITHOUT_PROGRAM("admesh");
    SKIP_WITHOUT_PYTHON_MODULE("stl", "python3-stl");
    QTemporaryDir dir;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(0, 20);
    const int cols = 7, rows = 5;
    auto pic = makePicture(cols, rows, [&](int, int) { return uniform(random); });
    const QString path = dir.filePath("surface.stl");
    ASSERT_TRUE(ExportStlFile(*pic, path).ok);

    const CheckerRun admesh = runChecker("admesh", {path});
    ASSERT_TRUE(admesh.finished);
    const QString report = QString::fromLatin1(admesh.output);
    EXPECT_EQ(admesh.exitCode, 0) << admesh.errors;
    // 7 × 5 points give 2 × 6 × 4 = 48 facets. "rror" catches both "Error" and "error" in the
    // report.
    EXPECT_TRUE(report.contains(QRegularExpression("Number of facets\\s*:\\s*48\\b")))
        << report.toStdString();
    EXPECT_FALSE(report.contains("rror")) << report.toStdString();

    // The expected vertices, computed here from the picture.
    QByteArray expected;
    auto vertex = [&](int r, int c) {
        // The same vertex mapping the writer uses: x = c + 1, y = r + 1, z = height − ZMin, as
        // floats.
        const float v[3] = {float(c + 1), float(r + 1), float(pic->Rows[r][c] - pic->ZMin)};
        expected.append(reinterpret_cast<const char *>(v), sizeof v);
    };
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < cols; ++c) {
            // Per cell, the two triangles in the writer's vertex order, so the comparison below
            // can be exact.
            vertex(r + 1, c), vertex(r, c), vertex(r, c + 1);
            vertex(r + 1, c + 1), vertex(r + 1, c), vertex(r, c + 1);
        }
    }
    writeFile(path + ".raw", expected);
    const QString script
        = QStringLiteral("import sys, numpy as np\n"
                         "from stl import mesh\n"
                         "m = mesh.Mesh.from_file(sys.argv[1])\n"
                         "e = np.fromfile(sys.argv[2], dtype='<f4').reshape(-1, 3, 3)\n"
                         "assert m.vectors.shape == e.shape, m.vectors.shape\n"
                         "assert np.array_equal(m.vectors, e)\n"
                         "n = m.normals / np.linalg.norm(m.normals, axis=1)[:, None]\n"
                         "assert (n[:, 2] > 0).all()\n"
                         "print('ok')\n");
    const CheckerRun python = runSystemPython(script, {path, path + ".raw"});
    ASSERT_TRUE(python.finished);
    EXPECT_EQ(python.exitCode, 0) << python.errors;
    EXPECT_EQ(python.output, "ok");
}
