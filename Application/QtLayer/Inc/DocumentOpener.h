// Opens a document or a web page with the desktop's preferred program and
// says so in one alert when that fails: the document is missing, no opener
// can be started, or the opener ends with a failure (no program for the
// document, no browser). The opener's end is awaited on another thread; its
// alert comes through the main queue.
#pragma once

#include <string>

namespace DocumentOpener
{
// A file or folder: 0 when the opener started, else an errno value (the
// alert has been shown).
int OpenFile(const std::string& path);
// A URL ("scheme:..."): as OpenFile.
int OpenURL(const std::string& url);
}
