// Shared steps of the single-file foreign readers.
#include "data/ForeignReader.h"

#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "data/WholeFile.h"
#include "platform/Dialogs.h"

namespace {

void ensureChannelSlot(ImageDocument &doc)
{
    if (doc.ChannelIndex < 0)
        doc.ChannelIndex = 0;
    if (doc.channelCount() <= doc.ChannelIndex)
        doc.setChannelCount(doc.ChannelIndex + 1);
}

} // namespace

void showForeignReadError()
{
    dialogs().messageDlg(ForeignReadErrorText, MsgKind::Error, mbOK);
}

bool openForeignFile(WholeFile &file, const QString &path)
{
    if (file.open(path))
        return true;
    showForeignReadError();
    return false;
}

bool sidesWithinPictureLimits(int64_t cols, int64_t rows)
{
    return cols >= 0 && rows >= 0 && cols <= MaxPictureSide && rows <= MaxPictureSide;
}

bool rowsFitInFile(int64_t offset, int64_t rowBytes, int64_t count, int64_t fileSize)
{
    if (offset < 0 || rowBytes < 0 || count < 0 || offset > fileSize)
        return false;
    return count == 0 || rowBytes <= (fileSize - offset) / count;
}

TSXMPicture *createForeignFrame(ImageDocument &doc, int32_t cols, int32_t rows)
{
    ensureChannelSlot(doc);
    if (!doc.CreateChannel(cols, rows, 1))
        return nullptr;
    return doc.Pictures[size_t(doc.ChannelIndex)][0].get();
}
