// The program's pictures: PNG files of the resources folder ("png/<name>.png",
// FBundle), loaded once and kept for the life of the process, as the
// controls load them by name when they are made.
#pragma once

#include <QImage>

#include <string_view>

namespace FBundleImage
{
// The picture `name`, or a null image (reported once through the debug
// print) when the resources hold none. Main thread only.
QImage Named(std::string_view name);
}
