// Shared steps of the single-file foreign readers.
#include "data/ForeignReader.h"

#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/WholeFile.h"

namespace {

// Turns a negative ChannelIndex into 0 and, if needed, grows the channel count to ChannelIndex +
// 1; a larger existing count is kept.
void ensureChannelSlot(ImageDocument &doc)
{
    if (doc.ChannelIndex < 0)
        doc.ChannelIndex = 0;
    if (doc.channelCount() <= doc.ChannelIndex)
        doc.setChannelCount(doc.ChannelIndex + 1);
}

} // namespace

LoadResult foreignReadError()
{
    return LoadResult::failure(ForeignReadErrorText);
}

bool sidesWithinPictureLimits(int64_t cols, int64_t rows)
{
    // A side of zero passes, while a negative side or one above MaxPictureSide fails.
    return cols >= 0 && rows >= 0 && cols <= MaxPictureSide && rows <= MaxPictureSide;
}

bool rowsFitInFile(int64_t offset, int64_t rowBytes, int64_t count, int64_t fileSize)
{
    if (offset < 0 || rowBytes < 0 || count < 0 || offset > fileSize)
        return false;
    // Dividing the remaining bytes by count avoids overflowing rowBytes * count. For example, 100
    // bytes left and 3 rows allow rowBytes up to 33. Zero rows always fit.
    return count == 0 || rowBytes <= (fileSize - offset) / count;
}

LoadResult createForeignFrame(ImageDocument &doc, int32_t cols, int32_t rows)
{
    ensureChannelSlot(doc);
    // A failed CreateChannel is passed on with its own message as an Information result.
    if (const EngineResult made = doc.CreateChannel(cols, rows, 1); !made)
        return LoadResult::failure(made.message, MsgKind::Information);
    return LoadResult::success();
}
