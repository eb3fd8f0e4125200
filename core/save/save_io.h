#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

// Small tools on open files, shared by saving and by putting things right
// after a save that was interrupted.
namespace kasumida::save {

// Owns a file descriptor and closes it.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        Reset(std::exchange(other.fd_, -1));
        return *this;
    }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Reset(int fd = -1);
    // Closes now; 0 or the error number close reported.
    int Close();

private:
    int fd_ = -1;
};

// Writes all of bytes at offset; 0 or the error number.
int WriteAt(int fd, std::span<const std::uint8_t> bytes, off_t offset);

// Makes to hold the first size bytes of from, holes where from has holes, so
// that a copy of a sparse file takes no more room than the file itself. to is
// cut to nothing and back to size first, so that no byte of its own remains.
// 0 or the error number.
int CopyData(int from, int to, off_t size);

// A 64-bit checksum of bytes, to tell complete new contents from
// half-written ones: not against forgery, only against chance, and fast, as
// every save takes it of its bytes. The same bytes give the same value however
// they are cut into pieces.
class Checksum {
public:
    void Add(std::span<const std::uint8_t> bytes);
    std::uint64_t Value() const;

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
    std::uint64_t length_ = 0;
    std::uint8_t pending_[8] = {};
    std::size_t pendingSize_ = 0;
};

std::uint64_t BytesHash(std::span<const std::uint8_t> bytes);
// The checksum of the first size bytes of fd; false when they cannot all be read.
bool ContentHash(int fd, off_t size, std::uint64_t& hash);

// A random name that no other save is using, from a generator seeded once.
std::string RandomTag();

// The file name cut to 200 bytes at a character boundary, so that a hidden
// name made from it stays within the file system's limit on names.
std::string ShortName(const std::string& name);

}  // namespace kasumida::save
