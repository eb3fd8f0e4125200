#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kasumida {

// Checks on the characters of a record several at a time, for the readers'
// fast paths. Each is exact for every byte value: bytes of 0x80 and above
// fail them all. They are always inlined: called once per record, a call
// would cost more than the check.

// Eight characters as one word, the first in the lowest byte.
[[gnu::always_inline]] inline std::uint64_t LoadWord(const char* eight)
{
    std::uint64_t word;
    std::memcpy(&word, eight, 8);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

constexpr std::uint64_t WordOf(const char (&eight)[9])
{
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = word << 8 | static_cast<unsigned char>(eight[i]);
    return word;
}

// Whether each of eight characters is a digit from '0' up to the digit in
// the same place of `highest` (WordOf("99997799") for a mesh code whose
// second-level digits are 0-7). With no byte at 0x80 or above, adding a
// constant below 0x80 to each byte cannot carry into the next, and the high
// bit of each sum tells whether the byte reached a bound.
[[gnu::always_inline]] inline bool DigitsWithin(std::uint64_t word, std::uint64_t highest)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    const std::uint64_t atLeastZero = word + kOnes * (0x80 - '0');
    const std::uint64_t aboveHighest = word + (kOnes * 0x7F - highest);
    return ((word | aboveHighest) & kHigh) == 0 && (atLeastZero & kHigh) == kHigh;
}

inline constexpr std::uint64_t kEightDigits = WordOf("99999999");

// Sixteen bytes in the compiler's vector type, which becomes SIMD
// instructions where the processor has them.
using Bytes16 = signed char __attribute__((vector_size(16)));
// The same bytes unsigned, for arithmetic: sums of signed bytes that leave
// their range are undefined, sums of unsigned ones wrap.
using UnsignedBytes16 = unsigned char __attribute__((vector_size(16)));

// Adds n to every byte, wrapping.
[[gnu::always_inline]] inline Bytes16 AddWrapping(Bytes16 x, unsigned char n)
{
    return reinterpret_cast<Bytes16>(reinterpret_cast<UnsignedBytes16>(x) + n);
}

[[gnu::always_inline]] inline Bytes16 LoadBytes16(const char* sixteen)
{
    Bytes16 bytes;
    std::memcpy(&bytes, sixteen, sizeof bytes);
    return bytes;
}

[[gnu::always_inline]] inline bool AnyByteSet(Bytes16 mask)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &mask, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Each byte of sixteen cell characters as its class code ('0'-'9' are 0-9,
// 'A'-'G' 10-16); `bad` gets every byte set where the character is neither.
// Each range is moved to the bottom of the signed bytes, where a single
// compare tells it from every other byte value; a letter's code lies 7
// below its distance from '0'.
[[gnu::always_inline]] inline Bytes16 CellCodes16(Bytes16 x, Bytes16& bad)
{
    const Bytes16 digit = AddWrapping(x, 0x80 - '0') < -128 + 10;
    const Bytes16 letter = AddWrapping(x, 0x80 - 'A') < -128 + 7;
    bad |= ~(digit | letter);
    return AddWrapping(x, static_cast<unsigned char>(-'0')) + (letter & -7);
}

// CellCodes16 for characters already checked to be cells: '0'-'9' and
// 'A'-'G' give the same codes, anything else some byte.
[[gnu::always_inline]] inline Bytes16 CheckedCellCodes16(Bytes16 x)
{
    const Bytes16 fromZero = AddWrapping(x, static_cast<unsigned char>(-'0'));
    return reinterpret_cast<Bytes16>(reinterpret_cast<UnsignedBytes16>(fromZero) +
                                     reinterpret_cast<UnsignedBytes16>((fromZero > 9) & -7));
}

// Stores bytes `from` to `from + 9` of sixteen at `to`.
[[gnu::always_inline]] inline void StoreTen(void* to, Bytes16 bytes, int from)
{
    std::uint64_t halves[2];
    std::memcpy(halves, &bytes, sizeof halves);
    const unsigned shift = static_cast<unsigned>(from) * 8;
    const std::uint64_t low = from == 0 ? halves[0] : halves[0] >> shift | halves[1] << (64 - shift);
    const auto high = static_cast<std::uint16_t>(halves[1] >> shift);
    std::memcpy(to, &low, 8);
    std::memcpy(static_cast<char*>(to) + 8, &high, 2);
}

// Marks in `bad` every byte of sixteen that is not a digit '0'-'9'.
[[gnu::always_inline]] inline void DigitsOnly16(Bytes16 x, Bytes16& bad)
{
    bad |= ~(AddWrapping(x, 0x80 - '0') < -128 + 10);
}

// Whether any of `size` bytes equals `byte`, sixteen at a time; the last
// piece overlaps the one before.
[[gnu::always_inline]] inline bool HasByte(const char* bytes, std::size_t size, char byte)
{
    if (size < 16)
        return size > 0 && std::memchr(bytes, byte, size) != nullptr;
    Bytes16 found{};
    std::size_t i = 0;
    for (; i + 16 <= size; i += 16)
        found |= LoadBytes16(bytes + i) == byte;
    if (i < size)
        found |= LoadBytes16(bytes + size - 16) == byte;
    return AnyByteSet(found);
}

}  // namespace kasumida
