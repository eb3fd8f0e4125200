#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kasumida {

// Where the readers of land-use data take their bytes from: a file on disk
// for the window, a virtual file for the GIS driver, memory for tests and
// fuzzing. Every failure is thrown as Error with a description for the user.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Reads up to buffer.size() bytes at the current position and moves past
    // them; returns 0 only at the end.
    virtual std::size_t Read(std::span<char> buffer) = 0;

    // Moves the position to offset bytes from the start (a second pass, or one
    // first-level mesh's records).
    virtual void Seek(std::uint64_t offset) = 0;

    // The number of bytes when known at little cost; the readers size their
    // buffers by it, so that a small input costs little.
    virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }

    // Reads up to buffer.size() bytes at offset; returns 0 only at the end.
    // By default a Seek and a Read, which move the position; sources that
    // read at an offset without one (and so may be called from two threads
    // at once) say so with ReadsAtOffsetsConcurrently.
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<char> buffer)
    {
        Seek(offset);
        return Read(buffer);
    }
    virtual bool ReadsAtOffsetsConcurrently() const { return false; }
};

// A reader of its own over a source that reads at offsets: one for each
// thread that scans a part of the same file.
class OffsetReader final : public ByteSource {
public:
    explicit OffsetReader(ByteSource& source) : source_(source) {}
    std::size_t Read(std::span<char> buffer) override
    {
        const std::size_t count = source_.ReadAt(position_, buffer);
        position_ += count;
        return count;
    }
    void Seek(std::uint64_t offset) override { position_ = offset; }
    std::optional<std::uint64_t> Size() const override { return source_.Size(); }

private:
    ByteSource& source_;
    std::uint64_t position_ = 0;
};

// The first bytes of source, up to limit (fewer when it is shorter), read
// from its start: enough to tell what kind of file it is.
std::vector<char> ReadFirstBytes(ByteSource& source, std::size_t limit);

// The readers' largest read: small enough for what was read to be still in
// the processor's cache when the reader scans it.
inline constexpr std::size_t kLargestRead = 256 * 1024;

// Room for the readers' reads: kLargestRead for large inputs, just enough
// for small ones (without touching the heap when that is little), and never
// less than minimum bytes.
class ReadRoom {
public:
    ReadRoom(const ByteSource& source, std::size_t minimum);
    ReadRoom(const ReadRoom&) = delete;
    ReadRoom& operator=(const ReadRoom&) = delete;

    std::span<char> Bytes() const { return bytes_; }

private:
    std::array<char, 4096> small_;
    std::unique_ptr<char[]> large_;
    std::span<char> bytes_;
};

// A regular file, opened for reading at once. Throws FileNotFound when the
// file is missing but its folder exists, Error for everything else (folders,
// FIFOs and devices are refused without blocking).
std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path);

// Bytes that the caller keeps alive for as long as the source is used.
std::unique_ptr<ByteSource> MemorySource(std::span<const char> bytes);

}  // namespace kasumida
