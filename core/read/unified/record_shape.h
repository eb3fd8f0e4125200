#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/read/vector_kind.h"

namespace kasumida {

// The shape of a unified text record of the usual kind, checked over the
// whole record at once with the widest vector instructions the processor
// has: the layer code and mesh size ("M   3" or "M  3 "), eight mesh-code
// digits with second-level digits 0-7, fields without the line's terminator,
// a hundred cells '0'-'9' or 'A'-'G', and the line end. Each position's
// range of bytes is kept in tables built once per file.
class UnifiedRecordShape {
public:
    using Kind = VectorKind;

    // A record of lineLength characters ended by "\r\n" (crlf) or by the
    // terminator alone. Lines longer than the tables hold have no shape.
    static std::optional<UnifiedRecordShape> For(std::size_t lineLength, char terminator, bool crlf);

    // The record with its line end.
    std::size_t Stride() const { return stride_; }

    // How many bytes from a line's start a check reads (its positions past
    // Stride() accept anything): the caller's buffer must hold them.
    std::size_t Reach() const { return chunks_ * kChunk; }

    // Whether the Reach() bytes at line start with a record of this shape.
    // kind must be one this processor runs.
    bool Matches(Kind kind, const char* line) const;

    // How many records from line on, one after the other, match and belong to
    // the first-level mesh of the first (the same four digits after the mesh
    // size): a run the index takes at once. Each record checked must lie
    // before dataEnd and its Reach() before readEnd.
    std::size_t MatchingRun(Kind kind, const char* line, const char* dataEnd, const char* readEnd) const;

private:
    static constexpr std::size_t kChunk = 64;
    static constexpr std::size_t kMostBytes = 8 * kChunk;

    UnifiedRecordShape() = default;

    static constexpr std::size_t kCells = 100;

    // Position i holds a byte b when b - low[i] <= span[i], in unsigned
    // bytes; the few places that take two ranges are checked apart.
    struct alignas(kChunk) Table {
        std::array<std::uint8_t, kMostBytes> bytes;
    };
    Table low_{}, span_{};
    std::size_t stride_ = 0;
    std::size_t chunks_ = 0;
    std::size_t cellsAt_ = 0;
};

// Stores the class codes of a record's hundred cells, already checked to be
// '0'-'9' or 'A'-'G': row i from the south (cells 10i to 10i + 9, west to
// east) at southRow - i * rowStride. Only the AVX-512 kind has a way of its
// own; the others take the sixteen-byte one, as does DecodeUsualRecords.
void StoreCheckedCellRows(VectorKind kind, const char* cells, std::uint8_t* southRow,
                          std::size_t rowStride);

// Decodes the records of one first-level mesh found one after the other
// from line, each of the usual shape as a decode scan checks it: stride
// bytes, ending in "\r\n" when stride is lineLength + 2 and otherwise in
// terminator, "M   3" or "M  3 ", and a mesh code of the four digits
// meshDigits (as LoadWord gives them) whose second-level digits are 0-7,
// which keeps every store inside the 800 x 800 cells. Marks each record's
// third-level mesh (80 x row from the south + column) in the 6400 bits of
// written. Returns the bytes taken, up to the first record that is not of
// that shape or does not lie before end, which the caller reads the plain way.
std::size_t DecodeUsualRecords(VectorKind kind, const char* line, const char* end, std::size_t lineLength,
                               std::size_t stride, char terminator, std::uint32_t meshDigits, std::uint8_t* cells,
                               std::uint64_t* written);

}  // namespace kasumida
