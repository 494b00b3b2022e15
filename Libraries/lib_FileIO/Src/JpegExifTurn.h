// The EXIF data of a JPEG stream whose pixels were just turned by a quarter
// turn: the thumbnail (which still shows the old turn) is dropped, the pixel
// dimensions and a mirrored orientation follow the turn. Only those bytes
// change; no offset of the block moves.
#pragma once

#include <vector>

// The orientation value (EXIF tag 274, 1 to 8) that shows a picture whose
// stored pixels were turned by a quarter turn, either way, as the old value
// showed the picture before, turned the same way. The turns 1, 3, 6 and 8
// commute with a quarter turn and stay; the mirrors do not, and become the
// mirror across the turned axis: 2 and 4 swap, and so do 5 and 7. Values
// outside 1 to 8 stay as they are.
int OrientationAfterQuarterTurn(int orientation);

// Edits the first APP1 block with an EXIF identifier ("Exif" or "Jfif" and
// two zero bytes) of the JPEG stream `jpeg`, whose image is now `width` by
// `height` pixels:
// - IFD0's link to IFD1 becomes 0. IFD1, its values and its thumbnail are
//   cut from the block when they are its last bytes and nothing else lies
//   among them (the APP1 length shrinks); anywhere else they are zeroed in
//   place, except bytes that other directories use too.
// - The EXIF sub-IFD's pixel dimensions (tags 40962 and 40963, SHORT or
//   LONG, when present) take the new size.
// - IFD0's Orientation takes OrientationAfterQuarterTurn of its value.
// Everything read from the block is checked against its length; parts that
// are broken are left as they are. A stream without such a block is left as
// it is. False only when the stream's markers cannot be walked up to the
// first scan (nothing is changed then).
bool AdjustExifAfterQuarterTurn(std::vector<unsigned char>& jpeg, unsigned int width, unsigned int height);
