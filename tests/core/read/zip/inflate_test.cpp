/*
 * Tests Inflate on raw deflate streams built bit by bit with BitWriter: fixed, dynamic and stored
 * blocks, overlapping and window-edge matches. Broken streams must throw an InflateError whose
 * message holds a phrase given for each case. Streams that zlib writes through a Python script are
 * decoded whole from memory and through a TrickleSource. Crc32 is checked on known values, both
 * whole and chained.
 */
#include "core/read/zip/inflate.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/read/zip/crc32.h"
#include "tests/core/read/zip/zip_test_support.h"
#include "tests/core/test_support.h"

namespace kasumida {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Text(const std::vector<char>& bytes) { return {bytes.begin(), bytes.end()}; }

// Writes deflate streams by hand: fields least significant bit first, Huffman
// codes most significant bit first.
class BitWriter {
public:
    // Writes the low `count` bits of value, lowest first, as deflate stores header fields and
    // extra bits; Bits(1, 2) puts a 1 and then a 0.
    void Bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            Bit((value >> i) & 1);
    }
    // Writes the top bit of a `length`-bit code first, as Huffman codes are packed; Code(0b110, 3)
    // puts 1, 1, 0.
    void Code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            Bit((code >> i) & 1);
    }
    // Returns the full bytes plus the partial byte with its unused high bits zero. The writer
    // keeps its state, which lets Stored use it to pad to a byte boundary.
    Bytes Finish()
    {
        Bytes bytes = bytes_;
        if (count_ > 0)
            bytes.push_back(static_cast<std::uint8_t>(partial_));
        return bytes;
    }

    // Fixed-code symbols.
    void Literal(std::uint32_t symbol)
    {
        // Deflate's fixed literal/length code. Symbols 0-143 take 8 bits from 0x30, 144-255 take 9
        // bits from 0x190, 256-279 take 7 bits from 0, and 280-287 take 8 bits from 0xC0. 'a' (97)
        // is 0x91 in 8 bits.
        if (symbol < 144)
            Code(0x30 + symbol, 8);
        else if (symbol < 256)
            Code(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            Code(symbol - 256, 7);
        else
            Code(0xC0 + symbol - 280, 8);
    }
    void EndOfBlock() { Literal(256); }
    void Match(std::uint32_t length, std::uint32_t distance)
    {
        // Deflate's length bases for symbols 257 to 285, with their extra-bit counts on the next
        // line.
        static constexpr std::uint32_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        // Walks down from the last base to the largest one not above length. Length 9 stops at
        // index 6 (symbol 263, no extra bits); length 258 stops at index 28 (symbol 285).
        std::uint32_t l = 28;
        while (kLengthBase[l] > length)
            --l;
        Literal(257 + l);
        Bits(length - kLengthBase[l], kLengthExtra[l]);
        static constexpr std::uint32_t kDistanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                          33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                          1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        // The same search for the distance: 32768 stops at index 29, base 24577, so 13 extra bits
        // hold 8191.
        std::uint32_t d = 29;
        while (kDistanceBase[d] > distance)
            --d;
        const std::uint32_t base = kDistanceBase[d];
        // Codes 0 to 3 take no extra bits, then each count of extra bits serves two codes, so
        // index 29 gets 13.
        const int extra = d < 4 ? 0 : static_cast<int>(d / 2 - 1);
        // Distance codes in a fixed block are plain 5-bit values, written most significant bit
        // first.
        Code(d, 5);
        Bits(distance - base, extra);
    }

private:
    void Bit(std::uint32_t bit)
    {
        // Bits fill each byte from its low end, and a full byte moves to bytes_.
        partial_ |= bit << count_;
        if (++count_ == 8) {
            bytes_.push_back(static_cast<std::uint8_t>(partial_));
            partial_ = 0;
            count_ = 0;
        }
    }
    Bytes bytes_;
    std::uint32_t partial_ = 0;
    int count_ = 0;
};

// A stored block of bytes.
void Stored(BitWriter& out, const std::string& bytes, bool last)
{
    // Block header: the final flag, then type 0 for a stored block.
    out.Bits(last, 1);
    out.Bits(0, 2);
    // Finish pads the header bits to a whole byte, because a stored block's LEN starts on a byte
    // boundary. The padded bytes go into a fresh writer so that later bits follow them.
    Bytes aligned = out.Finish();
    BitWriter fresh;
    for (const std::uint8_t b : aligned)
        fresh.Bits(b, 8);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // LEN and then NLEN, its one's complement, 16 bits each; only the low 16 bits of the length
    // are written, so bytes must hold under 65536.
    fresh.Bits(length, 16);
    fresh.Bits(~length & 0xFFFF, 16);
    for (const char c : bytes)
        fresh.Bits(static_cast<unsigned char>(c), 8);
    // The caller's writer becomes the aligned one, so a following block continues after the stored
    // bytes.
    out = fresh;
}

TEST(Inflate, FixedBlockWithOverlappingMatch)
{
    BitWriter w;
    // A final block of type 1, which uses the fixed codes.
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (char c : std::string("abc"))
        w.Literal(static_cast<unsigned char>(c));
    w.Match(9, 3);  // runs over the bytes it writes
    w.Literal('!');
    w.EndOfBlock();
    // Nine bytes are copied from three back, each copy reading a byte the match itself just wrote:
    // abc, then abcabcabc, then '!', 13 bytes in all.
    EXPECT_EQ(Text(Inflate(w.Finish(), 13)), "abcabcabcabc!");
}

// Reference decoding of what the window-edge stream holds.
std::string Repeat(std::string text, std::size_t length, std::size_t distance)
{
    // Copies one byte at a time, so a distance shorter than the length repeats bytes written in
    // this same call, as a decoder must.
    for (std::size_t i = 0; i < length; ++i)
        text += text[text.size() - distance];
    return text;
}

TEST(Inflate, MatchesReachTheWholeWindow)
{
    // 40,000 bytes that never repeat within 32 KiB, then matches from exactly
    // 32 KiB back and just inside it.
    std::string prefix;
    // A linear congruential sequence; each byte is the state's top nine bits cut to a char.
    std::uint32_t state = 12345;
    for (int i = 0; i < 40000; ++i) {
        state = state * 1103515245u + 12345u;
        prefix += static_cast<char>(state >> 23);
    }
    BitWriter w;
    // 40,000 bytes fit one stored block, which is not last, so the fixed block after it continues
    // the same output.
    Stored(w, prefix, false);
    w.Bits(1, 1);
    w.Bits(1, 2);
    // Distance 32768 reaches back a full 32 KiB window.
    w.Match(258, 32768);
    w.Match(258, 32767);
    w.Match(3, 32768);
    // Length 100 at distance 1 repeats the last byte 100 times.
    w.Match(100, 1);
    w.EndOfBlock();
    // 40,000 + 258 + 258 + 3 + 100 = 40,619 bytes are expected.
    const std::string expected = Repeat(Repeat(Repeat(Repeat(prefix, 258, 32768), 258, 32767), 3, 32768), 100, 1);
    EXPECT_EQ(Text(Inflate(w.Finish(), expected.size())), expected);
}

// The start of a dynamic block: the numbers of literal/length and distance
// codes (less 257 and 1), then the code-length code, which gives the
// symbols `fourBits` holds four bits each and the others none.
void DynamicBlockStart(BitWriter& w, bool last, std::uint32_t litLenMore, std::uint32_t distanceMore,
                       bool (*fourBits)(int symbol))
{
    w.Bits(last, 1);
    // Block type 2: dynamic codes.
    w.Bits(2, 2);
    // HLIT and HDIST, the numbers of literal/length and distance codes less 257 and less 1.
    w.Bits(litLenMore, 5);
    w.Bits(distanceMore, 5);
    // HCLEN of 15 sends all 19 code-length code lengths.
    w.Bits(19 - 4, 4);
    // The order in which deflate sends code-length code lengths, 3 bits each.
    static constexpr int kOrder[] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (const int symbol : kOrder)
        w.Bits(fourBits(symbol) ? 4 : 0, 3);
}

// A dynamic block's header: the code-length code gives lengths 0..15 four
// bits each, so that each length is written as its own value.
void DynamicHeader(BitWriter& w, const std::vector<int>& litLen, const std::vector<int>& distance, bool last = true)
{
    // With the sixteen symbols 0 to 15 all four bits long, the canonical code gives symbol s the
    // code s. That is why each length below is written as its own four-bit value.
    DynamicBlockStart(w, last, static_cast<std::uint32_t>(litLen.size() - 257),
                      static_cast<std::uint32_t>(distance.size() - 1), [](int symbol) { return symbol < 16; });
    for (const int length : litLen)
        w.Code(static_cast<std::uint32_t>(length), 4);
    for (const int length : distance)
        w.Code(static_cast<std::uint32_t>(length), 4);
}

// Literals a..d, end of block, lengths 3 and 4: a complete code of lengths 3, 2, 3, 3.
std::vector<int> SmallLitLen()
{
    // One 2-bit code and six 3-bit codes sum to 1/4 + 6/8 = 1, which makes the code complete.
    std::vector<int> lengths(259, 0);
    for (int c = 'a'; c <= 'd'; ++c)
        lengths[c] = 3;
    lengths[256] = 2;
    lengths[257] = 3;
    lengths[258] = 3;
    return lengths;
}

TEST(Inflate, DynamicBlockFromItsOwnCodes)
{
    BitWriter w;
    // Distance symbol 0 (distance 1) and symbol 3 (distance 4), one bit each.
    DynamicHeader(w, SmallLitLen(), {1, 0, 0, 1});  // distances 1 and 4
    // Canonical codes: 256 → 00; a b c d → 010 011 100 101; 257 → 110, 258 → 111; distance 1 → 0, 4 → 1.
    for (std::uint32_t code : {0b010u, 0b011u, 0b100u, 0b101u})
        w.Code(code, 3);
    w.Code(0b110, 3);  // length 3
    w.Code(1, 1);      // distance 4
    w.Code(0b111, 3);  // length 4
    w.Code(0, 1);      // distance 1
    w.Code(0b00, 2);
    // abcd, then length 3 from 4 back copies abc, then length 4 from 1 back copies c four times:
    // 11 bytes. Symbols 257 and 258 and distance 4 need no extra bits.
    EXPECT_EQ(Text(Inflate(w.Finish(), 11)), "abcdabccccc");
}

using StreamMaker = std::function<void(BitWriter&)>;

TEST(Inflate, RefusesBrokenStreams)
{
    // Starts a last block with the fixed codes.
    const auto fixed = [](BitWriter& w) {
        w.Bits(1, 1);
        w.Bits(1, 2);
    };
    struct Case {
        const char* name;
        const char* reason;  // a piece of the message, so that each stream fails for its own fault
        StreamMaker make;
    };
    const std::vector<Case> cases = {
        {"reserved block type", "reserved type", [](BitWriter& w) { w.Bits(1, 1); w.Bits(3, 2); }},
        {"stored length without its complement", "complement", [](BitWriter& w) {
             // One byte holds the final flag, the stored type and five padding bits; then LEN 5
             // and NLEN 5, which is not its complement.
             w.Bits(1, 8);
             w.Bits(5, 16);
             w.Bits(5, 16);
         }},
        {"distance before the start", "reaches back", [&](BitWriter& w) { fixed(w); w.Literal('a'); w.Match(3, 2); w.EndOfBlock(); }},
        {"distance at the very start", "reaches back", [&](BitWriter& w) { fixed(w); w.Match(3, 1); w.EndOfBlock(); }},
        {"distance symbol 30", "invalid distance symbol", [&](BitWriter& w) { fixed(w); w.Literal('a'); w.Literal(257); w.Code(30, 5); w.EndOfBlock(); }},
        {"length symbol 286", "invalid length symbol", [&](BitWriter& w) { fixed(w); w.Literal('a'); w.Literal(286); w.EndOfBlock(); }},
        {"no last block", "ends too early", [&](BitWriter& w) { w.Bits(0, 1); w.Bits(1, 2); w.Literal('a'); w.EndOfBlock(); }},
        {"over-subscribed code-length code", "more codes than its lengths allow", [](BitWriter& w) {
             // HLIT 0, HDIST 0 and HCLEN 15, then all 19 code-length symbols get 1-bit codes,
             // where only two fit.
             w.Bits(1, 1);
             w.Bits(2, 2);
             w.Bits(0, 5);
             w.Bits(0, 5);
             w.Bits(15, 4);
             for (int i = 0; i < 19; ++i)
                 w.Bits(1, 3);
         }},
        {"more literal/length codes than symbols", "more codes than there are symbols", [](BitWriter& w) {
             std::vector<int> litLen = SmallLitLen();
             // 287 lengths give HLIT 30, one more than the 286 literal/length symbols.
             litLen.resize(287, 0);
             DynamicHeader(w, litLen, {1, 0, 0, 1});
         }},
        {"no end-of-block code", "no end-of-block", [](BitWriter& w) {
             std::vector<int> litLen = SmallLitLen();
             // Symbol 256 gets no length, and its 2-bit length goes to 257 instead.
             litLen[256] = 0;
             litLen[257] = 2;
             DynamicHeader(w, litLen, {1, 0, 0, 1});
         }},
        {"incomplete literal/length code", "incomplete", [](BitWriter& w) {
             std::vector<int> litLen = SmallLitLen();
             // One 2, five 3s and one 4 sum to 1/4 + 5/8 + 1/16 = 15/16, so some codes stay
             // unused.
             litLen[258] = 4;
             DynamicHeader(w, litLen, {1, 0, 0, 1});
         }},
        {"over-subscribed distance code", "more codes than its lengths allow", [](BitWriter& w) { DynamicHeader(w, SmallLitLen(), {1, 1, 0, 1}); }},
        {"repeat before any length", "repeats before", [](BitWriter& w) {
             // Code-length symbols 16 and 0..14 at four bits: 16 is code 1111.
             DynamicBlockStart(w, true, 2, 3, [](int symbol) { return symbol == 16 || symbol < 15; });
             // Symbol 16 repeats the previous length 3 to 6 times; its two extra bits of 0 ask for
             // 3, while no length has been read yet.
             w.Code(0b1111, 4);
             w.Bits(0, 2);
         }},
        {"lengths cut off", "ends too early", [](BitWriter& w) {
             w.Bits(1, 1);
             w.Bits(2, 2);
             // HLIT 29, and then the stream ends.
             w.Bits(29, 5);
         }},
        {"repeat past the last symbol", "run past the number", [](BitWriter& w) {
             // 18 as 1111, 0..14 as 0000..1110.
             DynamicBlockStart(w, true, 0, 0, [](int symbol) { return symbol == 18 || symbol < 15; });
             for (int i = 0; i < 3; ++i) {
                 w.Code(0b1111, 4);
                 w.Bits(127, 7);  // 138 zeros each: 414 > 258
             }
         }},
    };
    // Each stream is decoded with a declared size of 1. It must throw InflateError, and the
    // message must hold the case's phrase.
    for (const auto& [name, reason, make] : cases) {
        BitWriter w;
        make(w);
        try {
            Inflate(w.Finish(), 1);
            ADD_FAILURE() << name << ": decoded";
        } catch (const InflateError& error) {
            EXPECT_NE(std::string(error.what()).find(reason), std::string::npos) << name << ": " << error.what();
        }
    }
}

TEST(Inflate, OutputMustHaveTheDeclaredSize)
{
    BitWriter w;
    Stored(w, "hello", true);
    // A stored final block holding hello.
    const Bytes stream = w.Finish();
    EXPECT_EQ(Text(Inflate(stream, 5)), "hello");
    // The declared size must match exactly: one byte less or one byte more is refused.
    EXPECT_THROW(Inflate(stream, 4), InflateError);
    EXPECT_THROW(Inflate(stream, 6), InflateError);
    // The same stream without its last byte.
    EXPECT_THROW(Inflate(std::span(stream).first(stream.size() - 1), 5), InflateError);
    // An empty stream is refused even when nothing is declared.
    EXPECT_THROW(Inflate(Bytes{}, 0), InflateError);
    // Refused before room for it is made.
    EXPECT_THROW(Inflate(stream, std::uint64_t{1} << 60), InflateError);
}

// Streams from an independent encoder (zlib through Python) at every level and
// strategy, with flushes between blocks, read whole and in small pieces.
TEST(Inflate, DecodesWhatZlibWrites)
{
    // The script writes the plain data and 20 raw deflate streams (wbits -15, so no header): 4
    // levels by 5 strategies. Each stream has a sync flush after the first 100,000 bytes.
    testing::TempDir dir;
    const std::string script = R"(
import random, sys, zlib
random.seed(7)
words = [bytes(random.choice(b'0123456789ABCDEFG') for _ in range(random.randint(1, 12))) for _ in range(300)]
text = b''.join(random.choice(words) + (b'\r\n' if random.random() < 0.1 else b'') for _ in range(60000))
noise = bytes(random.getrandbits(8) for _ in range(70000))
data = text[:200000] + noise + text[200000:]
open(sys.argv[1] + '/plain', 'wb').write(data)
strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
n = 0
for level in (0, 1, 6, 9):
    for strategy in strategies:
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
        out = c.compress(data[:100000]) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(data[100000:]) + c.flush()
        open('%s/deflated%02d' % (sys.argv[1], n), 'wb').write(out)
        n += 1
)";
    testing::WriteBytes(dir / "make.py", script);
    ASSERT_EQ(testing::Run("python3 " + (dir / "make.py").string() + " " + dir.Path().string()), 0);
    const std::string plain = testing::ReadBytes(dir / "plain");
    for (int n = 0; n < 20; ++n) {
        // Names match the script's %02d: deflated00 to deflated19.
        const std::string name = (n < 10 ? "deflated0" : "deflated") + std::to_string(n);
        const std::string deflated = testing::ReadBytes(dir / name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(deflated.data());
        EXPECT_EQ(Text(Inflate({bytes, deflated.size()}, plain.size())), plain) << name;
        // The overload that reads a source, given the compressed size and an output buffer of the
        // plain size, fed by reads of 1 to 7 bytes.
        testing::TrickleSource trickle(deflated);
        std::vector<char> out(plain.size());
        Inflate(trickle, deflated.size(), out);
        EXPECT_EQ(Text(out), plain) << name << " in small reads";
    }
}

TEST(Crc32, KnownValues)
{
    // The CRC of no bytes is 0.
    EXPECT_EQ(Crc32(std::string_view("")), 0u);
    // 0xCBF43926 is the CRC-32 check value for 123456789.
    EXPECT_EQ(Crc32(std::string_view("123456789")), 0xCBF43926u);
    // The second argument carries on a previous CRC, so 1234 and then 56789 give the same value as
    // the whole string.
    EXPECT_EQ(Crc32(std::string_view("56789"), Crc32(std::string_view("1234"))), 0xCBF43926u);
}

}  // namespace
}  // namespace kasumida
