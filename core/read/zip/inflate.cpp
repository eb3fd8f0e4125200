#include "core/read/zip/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

#include "core/read/byte_source.h"

namespace kasumida {

namespace {

constexpr int kMaxCodeBits = 15;
// Codes up to this long are decoded by one table look-up; longer ones, rare in
// practice, bit by bit.
constexpr int kFastBits = 10;

constexpr std::size_t kLitLenSymbols = 288;
constexpr std::size_t kDistanceSymbols = 32;

// Length symbols 257..285 and distance symbols 0..29: base value and number of extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                         33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the lengths of the code-length code.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

[[noreturn]] void Fail(const char* what) { throw InflateError(std::string("deflate data: ") + what); }

// The stream's bits, least significant first, taken from the source in pieces
// no longer than what is left of the stream.
class BitReader {
public:
    BitReader(ByteSource& source, std::uint64_t size)
        : source_(source), left_(size), bufferSize_(static_cast<std::size_t>(std::min<std::uint64_t>(size, kLargestBuffer)))
    {
    }

    // Tops the bit buffer up to at least 56 bits, enough for a length with its
    // distance (48). Past the stream's end it adds zero bits, which Drop refuses
    // once any of them would be used.
    void Fill()
    {
        if constexpr (std::endian::native == std::endian::little) {
            if (count_ <= 56 && end_ - next_ >= 8) {
                // Eight bytes in one load; those that do not fit whole are
                // taken again by the next fill, and OR-ing their low bits in
                // a second time changes nothing.
                std::uint64_t word;
                std::memcpy(&word, next_, sizeof word);
                bits_ |= word << count_;
                const int whole = (63 - count_) / 8;
                next_ += whole;
                count_ += 8 * whole;
                return;
            }
        }
        while (count_ <= 56) {
            if (next_ == end_ && !Load()) {
                count_ += 8;
                padding_ += 8;
                continue;
            }
            bits_ |= std::uint64_t{*next_++} << count_;
            count_ += 8;
        }
    }

    std::uint32_t Peek(int n) const { return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1)); }

    void Drop(int n)
    {
        bits_ >>= n;
        count_ -= n;
        if (count_ < padding_)
            Fail("the stream ends too early");
    }

    std::uint32_t Take(int n)
    {
        const std::uint32_t value = Peek(n);
        Drop(n);
        return value;
    }

    // Bytes of a stored block: first those already in the bit buffer, then
    // straight from the input.
    void CopyBytes(std::span<char> out)
    {
        Drop(count_ % 8);
        std::size_t done = 0;
        while (done < out.size() && count_ > 0)
            out[done++] = static_cast<char>(Take(8));
        if (count_ == 0)
            bits_ = 0;  // it may hold part of the next byte, which is now read directly
        while (done < out.size()) {
            if (next_ == end_ && !Load())
                Fail("the stream ends too early");
            const std::size_t count = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(end_ - next_));
            std::memcpy(out.data() + done, next_, count);
            next_ += count;
            done += count;
        }
    }

private:
    bool Load()
    {
        if (left_ == 0)
            return false;
        if (!buffer_)
            buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize_);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, bufferSize_));
        const std::size_t got = source_.Read({reinterpret_cast<char*>(buffer_.get()), want});
        if (got == 0) {
            left_ = 0;
            return false;
        }
        left_ -= got;
        next_ = buffer_.get();
        end_ = next_ + got;
        return true;
    }

    static constexpr std::size_t kLargestBuffer = 64 * 1024;
    ByteSource& source_;
    std::uint64_t left_;
    std::size_t bufferSize_;  // no more than the stream, so that a small entry costs little
    std::unique_ptr<std::uint8_t[]> buffer_;
    const std::uint8_t* next_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint64_t bits_ = 0;
    int count_ = 0;
    int padding_ = 0;
};

// A canonical Huffman code: a table for the codes up to kFastBits long, and
// the symbols in code order for the longer ones.
struct Huffman {
    std::array<std::uint16_t, 1 << kFastBits> fast;  // symbol << 4 | length; 0 where the code is longer
    std::array<std::uint16_t, kMaxCodeBits + 1> counts;  // codes of each length
    std::array<std::uint16_t, kLitLenSymbols> symbols;  // by length, then by symbol
};

std::uint32_t Reverse(std::uint32_t code, std::size_t length)
{
    std::uint32_t reversed = 0;
    for (std::size_t i = 0; i < length; ++i, code >>= 1)
        reversed = (reversed << 1) | (code & 1);
    return reversed;
}

void Build(Huffman& code, std::span<const std::uint8_t> lengths)
{
    code.counts.fill(0);
    for (const std::uint8_t length : lengths)
        ++code.counts[length];
    const int used = static_cast<int>(lengths.size()) - code.counts[0];
    code.counts[0] = 0;
    int left = 1;
    for (std::size_t length = 1; length <= kMaxCodeBits; ++length) {
        left = 2 * left - code.counts[length];
        if (left < 0)
            Fail("a Huffman code has more codes than its lengths allow");
    }
    // An incomplete code would leave bit patterns that mean nothing; the
    // format allows it only for a code of one symbol (or none, for distances
    // in a block that has no matches).
    if (left > 0 && used > 1)
        Fail("a Huffman code is incomplete");

    std::array<std::uint16_t, kMaxCodeBits + 2> offsets{};
    for (std::size_t length = 1; length <= kMaxCodeBits; ++length)
        offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + code.counts[length]);
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            code.symbols[offsets[lengths[symbol]]++] = static_cast<std::uint16_t>(symbol);

    // Codes of one length are consecutive numbers in symbol order; the stream
    // sends them most significant bit first, so the table is indexed by the
    // reversed code.
    code.fast.fill(0);
    std::uint32_t next = 0;
    std::size_t index = 0;
    for (std::size_t length = 1; length <= kFastBits; ++length, next <<= 1)
        for (std::size_t i = 0; i < code.counts[length]; ++i, ++next, ++index)
            for (std::uint32_t slot = Reverse(next, length); slot < code.fast.size(); slot += 1u << length)
                code.fast[slot] = static_cast<std::uint16_t>(static_cast<std::size_t>(code.symbols[index]) << 4 | length);
}

// Needs at least 15 bits in the reader (after Fill).
std::size_t Decode(BitReader& in, const Huffman& code)
{
    if (const std::uint16_t entry = code.fast[in.Peek(kFastBits)]) {
        in.Drop(entry & 15);
        return entry >> 4;
    }
    // Walk the code lengths: the codes of each length follow on from the
    // shorter ones, so the code read so far either falls in this length's
    // range or is a prefix of a longer code.
    const std::uint32_t bits = in.Peek(kMaxCodeBits);
    std::size_t value = 0;
    std::size_t first = 0;
    std::size_t index = 0;
    for (std::size_t length = 1; length <= kMaxCodeBits; ++length) {
        value |= (bits >> (length - 1)) & 1;
        const std::size_t count = code.counts[length];
        if (value - first < count) {
            in.Drop(static_cast<int>(length));
            return code.symbols[index + value - first];
        }
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    Fail("a bit pattern is no Huffman code");
}

struct Codes {
    Huffman litLen;
    Huffman distance;
};

const Codes& Fixed()
{
    static const Codes codes = [] {
        Codes fixed;
        std::array<std::uint8_t, kLitLenSymbols> litLen{};
        std::fill(litLen.begin(), litLen.begin() + 144, std::uint8_t{8});
        std::fill(litLen.begin() + 144, litLen.begin() + 256, std::uint8_t{9});
        std::fill(litLen.begin() + 256, litLen.begin() + 280, std::uint8_t{7});
        std::fill(litLen.begin() + 280, litLen.end(), std::uint8_t{8});
        Build(fixed.litLen, litLen);
        // All 32 five-bit codes, so that the code is complete; symbols 30 and
        // 31 are refused where they are decoded.
        std::array<std::uint8_t, kDistanceSymbols> distance;
        distance.fill(5);
        Build(fixed.distance, distance);
        return fixed;
    }();
    return codes;
}

void ReadDynamicCodes(BitReader& in, Huffman& litLen, Huffman& distance)
{
    in.Fill();
    const std::size_t litLenCount = in.Take(5) + 257;
    const std::size_t distanceCount = in.Take(5) + 1;
    const std::size_t codeLengthCount = in.Take(4) + 4;
    if (litLenCount > 286 || distanceCount > 30)
        Fail("a block declares more codes than there are symbols");

    std::array<std::uint8_t, 19> codeLengthLengths{};
    for (std::size_t i = 0; i < codeLengthCount; ++i) {
        in.Fill();
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.Take(3));
    }
    Huffman codeLengths;
    Build(codeLengths, codeLengthLengths);

    std::array<std::uint8_t, 286 + 30> lengths{};
    const std::size_t total = litLenCount + distanceCount;
    for (std::size_t n = 0; n < total;) {
        in.Fill();
        const std::size_t symbol = Decode(in, codeLengths);
        if (symbol < 16) {
            lengths[n++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        std::size_t repeat = 0;
        if (symbol == 16) {
            if (n == 0)
                Fail("a code length repeats before any was given");
            value = lengths[n - 1];
            repeat = 3 + in.Take(2);
        } else if (symbol == 17) {
            repeat = 3 + in.Take(3);
        } else {
            repeat = 11 + in.Take(7);
        }
        if (repeat > total - n)
            Fail("code lengths run past the number of symbols");
        std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(n), repeat, value);
        n += repeat;
    }
    if (lengths[256] == 0)
        Fail("a block has no end-of-block code");
    Build(litLen, std::span(lengths).first(litLenCount));
    Build(distance, std::span(lengths).subspan(litLenCount, distanceCount));
}

// Decodes one Huffman block into out from position, and returns where it ended.
// The whole output so far is the window, so every distance up to the
// position is in reach.
std::size_t DecodeBlock(BitReader& in, const Huffman& litLen, const Huffman& distance, std::span<char> out,
                        std::size_t position)
{
    char* const data = out.data();
    const std::size_t size = out.size();
    for (;;) {
        in.Fill();
        const std::size_t symbol = Decode(in, litLen);
        if (symbol < 256) {
            if (position == size)
                Fail("the data decode to more bytes than declared");
            data[position++] = static_cast<char>(symbol);
            continue;
        }
        if (symbol == 256)
            return position;
        const std::size_t lengthSymbol = symbol - 257;
        if (lengthSymbol >= kLengthBase.size())
            Fail("an invalid length symbol");
        const std::size_t length = kLengthBase[lengthSymbol] + in.Take(kLengthExtra[lengthSymbol]);
        const std::size_t distanceSymbol = Decode(in, distance);
        if (distanceSymbol >= kDistanceBase.size())
            Fail("an invalid distance symbol");
        const std::size_t back = kDistanceBase[distanceSymbol] + in.Take(kDistanceExtra[distanceSymbol]);
        if (back > position)
            Fail("a distance reaches back before the start");
        if (length > size - position)
            Fail("the data decode to more bytes than declared");
        char* to = data + position;
        const char* from = to - back;
        if (back >= length) {
            std::memcpy(to, from, length);
        } else {
            // Overlapping: the copy repeats the bytes it has just written.
            for (std::size_t i = 0; i < length; ++i)
                to[i] = from[i];
        }
        position += length;
    }
}

}  // namespace

std::uint64_t LargestInflatedSize(std::uint64_t deflatedSize)
{
    constexpr std::uint64_t kRatio = 258 * 4;
    return deflatedSize > std::numeric_limits<std::uint64_t>::max() / kRatio ? std::numeric_limits<std::uint64_t>::max()
                                                                              : deflatedSize * kRatio;
}

void Inflate(ByteSource& deflated, std::uint64_t deflatedSize, std::span<char> out)
{
    if (out.size() > LargestInflatedSize(deflatedSize))
        Fail("the declared size is more than the data can hold");
    BitReader in(deflated, deflatedSize);
    auto dynamic = std::make_unique<Codes>();
    std::size_t position = 0;
    bool last = false;
    while (!last) {
        in.Fill();
        last = in.Take(1) != 0;
        switch (in.Take(2)) {
        case 0: {
            // A stored block: its length and the length's complement start at
            // the next byte boundary, then the bytes as they are.
            std::array<char, 4> header;
            in.CopyBytes(header);
            const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])); };
            const std::uint32_t length = byte(0) | byte(1) << 8;
            if (length != (~(byte(2) | byte(3) << 8) & 0xFFFF))
                Fail("a stored block's length does not match its complement");
            if (length > out.size() - position)
                Fail("the data decode to more bytes than declared");
            in.CopyBytes(out.subspan(position, length));
            position += length;
            break;
        }
        case 1:
            position = DecodeBlock(in, Fixed().litLen, Fixed().distance, out, position);
            break;
        case 2:
            ReadDynamicCodes(in, dynamic->litLen, dynamic->distance);
            position = DecodeBlock(in, dynamic->litLen, dynamic->distance, out, position);
            break;
        default:
            Fail("a block of the reserved type");
        }
    }
    if (position != out.size())
        Fail("the data decode to fewer bytes than declared");
}

std::vector<char> Inflate(std::span<const std::uint8_t> deflated, std::uint64_t expectedSize)
{
    if (expectedSize > LargestInflatedSize(deflated.size()))
        Fail("the declared size is more than the data can hold");
    std::vector<char> out(static_cast<std::size_t>(expectedSize));
    const auto source = MemorySource({reinterpret_cast<const char*>(deflated.data()), deflated.size()});
    Inflate(*source, deflated.size(), out);
    return out;
}

}  // namespace kasumida
