#include "core/read/vector_kind.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#define KASUMIDA_X86 1
#endif

namespace kasumida {
namespace {

// -1: the sixteen-byte checks alone; otherwise a VectorKind.
std::atomic<int> chosenKind{[] {
    const auto fastest = FastestVectorKind();
    return fastest ? static_cast<int>(*fastest) : -1;
}()};

}  // namespace

std::optional<VectorKind> FastestVectorKind()
{
#ifdef KASUMIDA_X86
    if (RunsVectorKind(VectorKind::Avx512))
        return VectorKind::Avx512;
    if (RunsVectorKind(VectorKind::Avx2))
        return VectorKind::Avx2;
#endif
    return std::nullopt;
}

bool RunsVectorKind(VectorKind kind)
{
#ifdef KASUMIDA_X86
    // The readers' choice is made while the program's statics are set up,
    // possibly before the compiler's own start-up code has looked at the processor.
    __builtin_cpu_init();
#endif
    switch (kind) {
    case VectorKind::Plain:
        return true;
    case VectorKind::Avx2:
#ifdef KASUMIDA_X86
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case VectorKind::Avx512:
#ifdef KASUMIDA_X86
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    }
    return false;
}

std::optional<VectorKind> ReaderVectorKind()
{
    const int kind = chosenKind.load(std::memory_order_relaxed);
    return kind < 0 ? std::nullopt : std::optional(static_cast<VectorKind>(kind));
}

void ChooseReaderVectorKind(std::optional<VectorKind> kind)
{
    chosenKind.store(kind ? static_cast<int>(*kind) : -1, std::memory_order_relaxed);
}

}  // namespace kasumida
