// The scan parameters that travel with every picture, copied whole between pictures.
#pragma once

#include <QString>
#include <cstdint>

struct TScanPara
{
    int32_t yPixel = 0; // rows; kept equal to the picture's YPixel by SetPictureSize
    int32_t xPixel = 0; // columns; kept equal to XPixel
    QString XPhysUnit; // unit of the x axis (UTF-8 text such as "nm")
    QString YPhysUnit; // unit of the y axis
    QString PhysUnit; // unit of the values
    double XScanRange = 0; // scan width in XPhysUnit
    double YScanRange = 0; // scan height in YPhysUnit
    double Scale = 0; // raw file value -> PhysUnit
    double Offset = 0; // added to scaled raw values of integer data files
    double Speed = 0; // lines per second as the readers derive it
    double xCenter = 0;
    double yCenter = 0;
    double Angle = 0; // rotation of the scan area in degrees
    double Aspect = 1; // shown height / shown width

    bool operator==(const TScanPara &) const = default;
};
