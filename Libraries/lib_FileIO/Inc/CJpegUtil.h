// CJpegUtil: turns a JPEG or TIFF file in place by 90 degrees.
//
// Direction 1 turns clockwise (the picture's top edge becomes its right
// edge); any other value turns counter-clockwise. What turns is the picture
// as it is shown: where the file's orientation value mirrors it, the value
// changes with the pixels (see OrientationAfterQuarterTurn).
//
// JPEG files turn without loss: their coded blocks are moved, not decoded
// again. The partial blocks at the edge that would become the left or top
// edge cannot move and are cut off, so such a picture loses a few rows or
// columns. Every marker is kept (EXIF data, ICC profile, comments), except
// the EXIF thumbnail, which would show the old turn.
//
// TIFF files (any other file goes that way and fails unless it is a TIFF of
// 8 or 16 bits, grey or RGB, that the TIFF reader takes) are read whole and
// written turned, sample for sample, with their depth, channels, ICC
// profile, EXIF data, tag record and orientation; the writer's own fixed
// fields and uncompressed strips replace the old file's layout, and a
// thumbnail is not carried over.
//
// A file is never lost or damaged: the result is written under a new hidden
// name beside the file, checked, given the file's permission bits and type
// and creator codes, synced, and only then renamed over it. A path that is
// a symbolic link turns the link's target, and the link stays. Any failure
// leaves the file byte for byte as it was and answers false.
//
// The class has class operations only and keeps no state. Paths are native
// (POSIX) paths. TIFF files are reached through the "disk" storage class,
// which is registered when missing.
#pragma once

#include <string>

class CJpegUtil
{
public:
    CJpegUtil() = delete;

    // True when the last name of the path has the extension "jpg" or "jpeg"
    // in any mix of cases ("a.JPG"); false without an extension.
    static bool IsJpeg(const std::string& path);

    // Turns the file at `path` in place: losslessly when IsJpeg, else as a
    // TIFF file. False when nothing exists at the path or the turn failed.
    static bool rotateImage(int direction, const std::string& path);

    // The lossless JPEG turn of the file `sourcePath`, put in place of the
    // file `path` (both the same for a turn in place). True when the turned
    // file was written.
    static bool DoLossLessRotate(int direction, const std::string& path, const std::string& sourcePath);

    // The TIFF turn of the file `sourcePath`, put in place of the file
    // `path`. True when the turned file was written.
    static bool RotateTiffFile(int direction, const std::string& path, const std::string& sourcePath);
};
