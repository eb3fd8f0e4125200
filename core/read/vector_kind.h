#pragma once

#include <optional>

namespace kasumida {

// The vector instructions the text readers check and convert records with.
// Plain goes byte by byte and is what the others must agree with.
enum class VectorKind { Plain, Avx2, Avx512 };

// The widest kind this processor runs; nullopt when it has neither AVX2 nor
// AVX-512BW, where the readers' sixteen-byte checks serve better.
std::optional<VectorKind> FastestVectorKind();

// Whether this processor runs kind.
bool RunsVectorKind(VectorKind kind);

// The kind the readers use: FastestVectorKind() unless chosen; nullopt
// leaves them to their sixteen-byte checks alone. Tests choose each kind in
// turn, so that every path is seen to place and decode the same cells.
std::optional<VectorKind> ReaderVectorKind();
void ChooseReaderVectorKind(std::optional<VectorKind> kind);

}  // namespace kasumida
