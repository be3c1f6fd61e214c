// Helpers the writer tests share: pictures from a formula, reading a saved set back, the bytes a
// writer puts out and a file-size limit that fails writes as a full disk would.
#pragma once

#include "../FileSizeLimit.h"
#include "LoadTestSupport.h"
#include "data/BinaryOutput.h"
#include "data/ChannelChooser.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/load.h"
#include "platform/Dialogs.h"

#include <QBuffer>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

// A picture of `cols` x `rows` whose value at (r, c) is value(r, c), with its extremes found.
template<typename F> std::unique_ptr<TSXMPicture> makePicture(int cols, int rows, F value)
{
    auto pic = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(pic->SetPictureSize(cols, rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            pic->Rows[r][c] = value(r, c);
    pic->FindMinMax();
    return pic;
}

// Reads a saved Quelnor header set back with the program's own reader.
struct ReadBack
{
    ImageDocument doc;
    OpenerStandIn dialogs;
    bool aborted = true;

    explicit ReadBack(const QString &header)
    {
        AllChannelsChooser all;
        aborted = dialogs.report(LoadQuelnorFiles({header}, doc, all, dialogs));
    }
    const TSXMPicture *picture() const { return doc.picture(0, 0); }
};

// The read picture has the written one's size and every value within `tolerance` of it.
inline void expectValuesClose(const TSXMPicture &written, const TSXMPicture &read, double tolerance)
{
    ASSERT_EQ(read.XPixel, written.XPixel);
    ASSERT_EQ(read.YPixel, written.YPixel);
    for (int r = 0; r < written.YPixel; ++r)
        for (int c = 0; c < written.XPixel; ++c)
            ASSERT_NEAR(read.Rows[r][c], written.Rows[r][c], tolerance) << r << "," << c;
}

// The bytes `write` puts out through an output buffer of `bufferBytes`; its result goes to
// `result` when given.
template<typename Write>
QByteArray bytesWrittenBy(Write write, WriteResult *result = nullptr,
                          std::size_t bufferBytes = 1 << 20)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    LittleEndianOutput out(buffer, bufferBytes);
    const WriteResult r = write(out);
    out.flush();
    if (result)
        *result = r;
    return buffer.data();
}
