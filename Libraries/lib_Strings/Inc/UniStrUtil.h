// Free functions on zero-terminated UTF-16 buffers.
#pragma once

// Copies src with its terminator to dst; returns dst.
unsigned short* ustrcpy(unsigned short* dst, const unsigned short* src);
// Code units before the terminator (s must not be null).
unsigned int ustrlen(const unsigned short* s);
// Writes at most size - 1 characters of src (units below 128 as bytes,
// others as '?') and a terminator; returns the characters written. A size of
// 0 writes nothing.
unsigned int utoastr(const unsigned short* src, char* dst, unsigned int size);
