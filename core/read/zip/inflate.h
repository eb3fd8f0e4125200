#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace kasumida {

class ByteSource;

// A deflate stream that cannot be decoded, or that does not decode to the
// size its container declares.
class InflateError : public Error {
public:
    using Error::Error;
};

// The most bytes deflatedSize bytes of deflate can decode to (a 258-byte
// match costs at least two bits): a larger declared size is a lie, refused
// before anything is allocated for it.
std::uint64_t LargestInflatedSize(std::uint64_t deflatedSize);

// Decodes a raw deflate stream (RFC 1951: stored, fixed and dynamic Huffman
// blocks), which must give exactly expectedSize bytes.
std::vector<char> Inflate(std::span<const std::uint8_t> deflated, std::uint64_t expectedSize);

// The same, reading deflatedSize bytes from the source's current position a
// piece at a time; the stream must fill out exactly.
void Inflate(ByteSource& deflated, std::uint64_t deflatedSize, std::span<char> out);

}  // namespace kasumida
