// The quarter turn of a TIFF file's pixels, sample for sample: the file is
// read whole with the TIFF reader and written turned with the TIFF line
// writer, with its tags, EXIF data, ICC profile and orientation; the written
// file is then read back and checked.
#pragma once

#include <cstddef>
#include <string>

// Bytes of pixel data the turn takes on at most; larger images are refused
// before anything is read.
constexpr std::size_t kMaxTiffTurnBytes = std::size_t(4) << 30;

// Turns the TIFF file `sourcePath` (a native path) clockwise when
// `direction` is 1, else counter-clockwise, into the file `outputPath`,
// which exists and is emptied. True when the output was written and reads
// back as the turned picture; false otherwise, with the reason in the debug
// print. The source is only read. Files that cannot be turned without losing
// something are refused: layouts the reader cannot take, samples it would
// drop (an alpha channel), further pages beside reduced images.
bool WriteQuarterTurnedTiff(int direction, const std::string& sourcePath, const std::string& outputPath);
