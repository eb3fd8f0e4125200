#include "tools/zip_writer.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace kasumida::tools {
namespace {

constexpr std::uint16_t kDosTime = 0;                             // 00:00:00
constexpr std::uint16_t kDosDate = (2000 - 1980) << 9 | 1 << 5 | 1;  // 2000-01-01
constexpr std::uint16_t kVersion = 20;                            // deflate needs 2.0
constexpr std::uint16_t kDeflate = 8;

void Put(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

std::string Deflate(const std::string& bytes, Packing packing)
{
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(packing == Packing::Smallest ? 12 : 1));
    std::string out(libdeflate_deflate_compress_bound(compressor.get(), bytes.size()), '\0');
    const std::size_t size =
        libdeflate_deflate_compress(compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
    if (size == 0)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

}  // namespace

PackedMember Pack(const ZipMember& member, Packing packing)
{
    return {member.name, static_cast<std::uint32_t>(libdeflate_crc32(0, member.bytes.data(), member.bytes.size())),
            member.bytes.size(), Deflate(member.bytes, packing)};
}

std::string WriteZip(const std::vector<ZipMember>& members, Packing packing)
{
    std::vector<PackedMember> packed;
    for (const ZipMember& member : members)
        packed.push_back(Pack(member, packing));
    return WriteZip(packed);
}

std::string WriteZip(const std::vector<PackedMember>& members)
{
    std::string archive;
    std::string directory;
    for (const PackedMember& member : members) {
        const std::string& deflated = member.deflated;
        const std::uint32_t crc = member.crc;
        const std::uint64_t offset = archive.size();
        if (offset > 0xFFFFFFFFu || deflated.size() > 0xFFFFFFFFu || member.size > 0xFFFFFFFFu)
            throw std::runtime_error("too large for a zip archive without zip64");

        archive += "PK\3\4";
        Put(archive, kVersion, 2);              // version needed to extract
        Put(archive, 0, 2);                     // flags
        Put(archive, kDeflate, 2);              // compression method
        Put(archive, kDosTime, 2);              // last modified time
        Put(archive, kDosDate, 2);              // last modified date
        Put(archive, crc, 4);                   // CRC-32
        Put(archive, deflated.size(), 4);       // compressed size
        Put(archive, member.size, 4);           // uncompressed size
        Put(archive, member.name.size(), 2);    // file name length
        Put(archive, 0, 2);                     // extra field length
        archive += member.name;
        archive += deflated;

        directory += "PK\1\2";
        Put(directory, kVersion, 2);            // version made by (MS-DOS)
        Put(directory, kVersion, 2);            // version needed to extract
        Put(directory, 0, 2);                   // flags
        Put(directory, kDeflate, 2);            // compression method
        Put(directory, kDosTime, 2);            // last modified time
        Put(directory, kDosDate, 2);            // last modified date
        Put(directory, crc, 4);                 // CRC-32
        Put(directory, deflated.size(), 4);     // compressed size
        Put(directory, member.size, 4);         // uncompressed size
        Put(directory, member.name.size(), 2);  // file name length
        Put(directory, 0, 2);                   // extra field length
        Put(directory, 0, 2);                   // file comment length
        Put(directory, 0, 2);                   // disk number start
        Put(directory, 0, 2);                   // internal attributes
        Put(directory, 0, 4);                   // external attributes
        Put(directory, offset, 4);              // local header offset
        directory += member.name;
    }
    const std::uint64_t directoryOffset = archive.size();
    archive += directory;
    archive += "PK\5\6";
    Put(archive, 0, 2);                 // this disk
    Put(archive, 0, 2);                 // disk where the directory starts
    Put(archive, members.size(), 2);    // entries on this disk
    Put(archive, members.size(), 2);    // entries in all
    Put(archive, directory.size(), 4);  // directory size
    Put(archive, directoryOffset, 4);   // directory offset
    Put(archive, 0, 2);                 // comment length
    return archive;
}

}  // namespace kasumida::tools
