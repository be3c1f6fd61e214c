// Frames remade where the old ones stood, as happens when a freed picture's memory is handed to
// the next picture made: whoever recognises pictures by their address takes the new ones for the
// old.
#pragma once

#include "data/ImageDocument.h"
#include "data/Picture.h"

#include <algorithm>
#include <memory>

// Destroys every picture of `frames` and makes a new one of `cols` x `rows` in its place (the
// same address), every value `value`. The memory stays owned by the frames throughout.
inline ImageDocument::Frames remadeInPlace(ImageDocument::Frames frames, int cols, int rows,
                                           double value)
{
    for (std::unique_ptr<TSXMPicture> &picture : frames) {
        TSXMPicture *place = picture.release();
        std::destroy_at(place);
        picture.reset(std::construct_at(place));
        if (picture->SetPictureSize(cols, rows))
            std::fill(picture->values(), picture->values() + picture->pixelCount(), value);
    }
    return frames;
}

// Replaces the frames of `channel` by pictures made at the old pictures' addresses.
inline void remakeChannelInPlace(ImageDocument &document, int channel, int cols, int rows,
                                 double value)
{
    ImageDocument::Frames old = document.setFrames(channel, {});
    document.setFrames(channel, remadeInPlace(std::move(old), cols, rows, value));
}
