/*
 * Turns two rows of class codes into one byte per cell naming the pair of classes, and adds
 * per-pair counts into area sums, each by a plain loop or an AVX2 form. PairCells and
 * AddPairCounts dispatch on a PairKind. The AVX2 paths take whole blocks of 32 cells or 8 pairs
 * and hand what is left to the plain loops, so any count is accepted. PairKindRuns and
 * FastestPairKind tell a caller which kinds this processor takes before it calls them.
 */
#include "core/compare/cell_pairs.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KASUMIDA_X86 1
#endif

namespace kasumida {
namespace {

void PairPlain(const PairTables& tables, const std::uint8_t* older, const std::uint8_t* newer, std::uint8_t* pairs,
               std::size_t count)
{
    // The byte cast keeps the sum modulo 256, as the vector path's byte add does.
    for (std::size_t i = 0; i < count; ++i)
        pairs[i] = static_cast<std::uint8_t>(tables.olderBase[older[i]] + tables.newerPlace[newer[i]]);
}

void AddPlain(PairCounts& counts, std::size_t first, std::size_t end, double area, std::array<double, 256>& sums)
{
    for (std::size_t pair = first; pair < end; ++pair) {
        // The four sets are summed in unsigned, wider than a set's 16 bits, and each set's counter
        // for the pair is zeroed so the counts start again from nothing.
        unsigned total = 0;
        for (auto& set : counts) {
            total += set[pair];
            set[pair] = 0;
        }
        sums[pair] += total * area;
    }
}

#ifdef KASUMIDA_X86
// The table's entry for each of 32 codes: the first 32 entries by two
// sixteen-byte shuffles, the entry of 255 for every code from 32 on.
struct Lookup32 {
    __m256i low, high, beyond;
};

__attribute__((target("avx2"), always_inline)) inline __m256i Broadcast16(const std::uint8_t* bytes)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

__attribute__((target("avx2"), always_inline)) inline Lookup32 LoadLookup(const std::array<std::uint8_t, 256>& table)
{
    return {Broadcast16(table.data()), Broadcast16(table.data() + 16), _mm256_set1_epi8(static_cast<char>(table[255]))};
}

__attribute__((target("avx2"), always_inline)) inline __m256i Look(const Lookup32& table, __m256i codes)
{
    // min(code, 15) equals code only for codes 0 to 15, an unsigned compare AVX2 has no single
    // instruction for; below32 marks 0 to 31 the same way.
    const __m256i below16 = _mm256_cmpeq_epi8(_mm256_min_epu8(codes, _mm256_set1_epi8(15)), codes);
    const __m256i below32 = _mm256_cmpeq_epi8(_mm256_min_epu8(codes, _mm256_set1_epi8(31)), codes);
    // A shuffle reads the low four bits of a code below 128.
    const __m256i head = _mm256_blendv_epi8(_mm256_shuffle_epi8(table.high, codes),
                                            _mm256_shuffle_epi8(table.low, codes), below16);
    // Codes from 32 on take table[255], including those of 128 and up, for which the shuffle gives
    // 0; that is why PairTables requires that entry for them. Code 20 gives high[4], which is
    // table[20]; code 200 gives table[255].
    return _mm256_blendv_epi8(table.beyond, head, below32);
}

__attribute__((target("avx2"))) void PairAvx2(const PairTables& tables, const std::uint8_t* older,
                                              const std::uint8_t* newer, std::uint8_t* pairs, std::size_t count)
{
    const Lookup32 olderBase = LoadLookup(tables.olderBase);
    const Lookup32 newerPlace = LoadLookup(tables.newerPlace);
    std::size_t i = 0;
    // Each step pairs 32 cells; the fewer than 32 left over, or a whole count below 32, go through
    // PairPlain.
    for (; i + 32 <= count; i += 32) {
        const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(older + i));
        const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newer + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + i),
                            _mm256_add_epi8(Look(olderBase, o), Look(newerPlace, n)));
    }
    PairPlain(tables, older + i, newer + i, pairs + i, count - i);
}

// Eight pairs at a time, as the plain loop: the whole count times the area,
// then added.
__attribute__((target("avx2"))) void AddAvx2(PairCounts& counts, std::size_t pairs, double area,
                                             std::array<double, 256>& sums)
{
    const __m256d areas = _mm256_set1_pd(area);
    // With pairs = 21, whole is 16: the vectors take pairs 0 to 15 and AddPlain takes 16 to 20.
    const std::size_t whole = pairs / 8 * 8;
    for (std::size_t pair = 0; pair < whole; pair += 8) {
        __m128i total = _mm_setzero_si128();
        for (auto& set : counts) {
            auto* at = reinterpret_cast<__m128i*>(set.data() + pair);
            total = _mm_add_epi16(total, _mm_loadu_si128(at));
            _mm_storeu_si128(at, _mm_setzero_si128());
        }
        // Zero-extends the low four 16-bit totals to 32 bits and converts them to double; the
        // 8-byte shift brings the high four down for the same.
        const __m256d low = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(total));
        const __m256d high = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_srli_si128(total, 8)));
        double* sum = sums.data() + pair;
        _mm256_storeu_pd(sum, _mm256_add_pd(_mm256_loadu_pd(sum), _mm256_mul_pd(low, areas)));
        _mm256_storeu_pd(sum + 4, _mm256_add_pd(_mm256_loadu_pd(sum + 4), _mm256_mul_pd(high, areas)));
    }
    AddPlain(counts, whole, pairs, area, sums);
}
#endif

}  // namespace

bool PairKindRuns(PairKind kind)
{
    switch (kind) {
    case PairKind::Plain:
        return true;
    case PairKind::Avx2:
#ifdef KASUMIDA_X86
        // Sets up the processor data that __builtin_cpu_supports reads.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    // Reached only for a value outside the enum's named kinds.
    return false;
}

PairKind FastestPairKind()
{
    // Asked once, on the first call; later calls return the stored kind.
    static const PairKind fastest = PairKindRuns(PairKind::Avx2) ? PairKind::Avx2 : PairKind::Plain;
    return fastest;
}

void PairCells([[maybe_unused]] PairKind kind, const PairTables& tables, const std::uint8_t* older, const std::uint8_t* newer,
               std::uint8_t* pairs, std::size_t count)
{
#ifdef KASUMIDA_X86
    if (kind == PairKind::Avx2) {
        PairAvx2(tables, older, newer, pairs, count);
        return;
    }
#endif
    // Without x86 the kind is not looked at, and every call takes the plain loop.
    PairPlain(tables, older, newer, pairs, count);
}

void AddPairCounts([[maybe_unused]] PairKind kind, PairCounts& counts, std::size_t pairs, double area,
                   std::array<double, 256>& sums)
{
#ifdef KASUMIDA_X86
    if (kind == PairKind::Avx2) {
        AddAvx2(counts, pairs, area, sums);
        return;
    }
#endif
    AddPlain(counts, 0, pairs, area, sums);
}

}  // namespace kasumida
