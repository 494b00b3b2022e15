// What the transport tests share: transcript filters and counting bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace driverstest {

// The records of one kind of a transcript, and the kinds of all its records.
template <class Record>
std::vector<Record> OfKind(const std::vector<Record>& transcript, typename Record::Kind kind) {
  std::vector<Record> found;
  for (const Record& r : transcript)
    if (r.kind == kind) found.push_back(r);
  return found;
}

template <class Record>
std::vector<typename Record::Kind> Kinds(const std::vector<Record>& transcript) {
  std::vector<typename Record::Kind> kinds;
  for (const Record& r : transcript) kinds.push_back(r.kind);
  return kinds;
}

// `count` bytes counting up from `first`.
inline std::vector<std::uint8_t> Counting(std::uint32_t count, std::uint8_t first = 1) {
  std::vector<std::uint8_t> bytes(count);
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

}  // namespace driverstest
