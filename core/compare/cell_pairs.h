#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kasumida {

// What a comparison counts per cell: the pair of places of the older and the
// newer cell's class, olderBase[older] + newerPlace[newer]. Every code from
// 32 on must have the entry of 255, as the surveys' codes end well below.
struct PairTables {
    std::array<std::uint8_t, 256> olderBase;  // the older place times the places per row of pairs
    std::array<std::uint8_t, 256> newerPlace;
};

// The instructions cells are paired with. Plain goes cell by cell and is what
// Avx2 must agree with.
enum class PairKind { Plain, Avx2 };

// Whether this processor runs kind, and the widest kind it runs.
bool PairKindRuns(PairKind kind);
PairKind FastestPairKind();

// pairs[i] for the `count` cells of older and newer. kind must be one this
// processor runs.
void PairCells(PairKind kind, const PairTables& tables, const std::uint8_t* older, const std::uint8_t* newer,
               std::uint8_t* pairs, std::size_t count);

// Counts of pairs in four sets, so that a run of equal pairs does not wait on
// one counter; at most 65535 in a set.
using PairCounts = std::array<std::array<std::uint16_t, 256>, 4>;

// sums[pair] += (the pair's count in all four sets) * area, for the pairs
// below `pairs`, each count then emptied. Pairs not counted leave their sum
// as it was, which no sum of -0 can be.
void AddPairCounts(PairKind kind, PairCounts& counts, std::size_t pairs, double area, std::array<double, 256>& sums);

}  // namespace kasumida
