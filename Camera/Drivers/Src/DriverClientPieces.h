// What the two driver clients share in moving a block: the piece rule and
// the attempts per piece.
#pragma once

#include "TLTypes.h"

// The next piece of a block with `left` bytes to go: the smaller of `left`
// and the client's `limit`; with a packet size q (rounded down to a multiple
// of 4) that the piece exceeds at least five times over, 4 q.
inline u32 PieceOfBlock(u32 left, u32 limit, u32 packetSize) {
  u32 piece = left < limit ? left : limit;
  const u32 q = packetSize & ~3u;
  if (q != 0 && piece > q && piece / q >= 5) piece = 4 * q;
  return piece;
}

// Runs `attempt` until it succeeds, at most `attempts` times.
template <class Attempt>
bool WithAttempts(u32 attempts, Attempt attempt) {
  for (u32 i = 0; i < attempts; ++i) {
    if (attempt()) return true;
  }
  return false;
}

// Moves `count` bytes piece after piece: `pieceFor(left)` sizes the next
// piece, `move(done, piece)` moves it, tried up to `attempts` times; false
// when a piece failed every attempt.
template <class PieceFor, class Move>
bool MoveInPieces(u32 count, u32 attempts, PieceFor pieceFor, Move move) {
  u32 done = 0;
  while (done < count) {
    const u32 piece = pieceFor(count - done);
    if (piece == 0 || !WithAttempts(attempts, [&] { return move(done, piece); })) return false;
    done += piece;
  }
  return true;
}
