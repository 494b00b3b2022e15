// The slide show's JPEG and TIFF pictures, written into the resources
// folder `resources` when missing. False, after a message, when one cannot
// be written.
#pragma once

#include <string>

namespace artwork
{
bool WriteSlidePictures(const std::string& resources);
}
