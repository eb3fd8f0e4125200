#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kasumida::tools {

struct ZipMember {
    std::string name;  // the path inside the archive, folders separated by '/'
    std::string bytes;
};

// How hard libdeflate works: the samples are kept small for the repository,
// the archives tests build are made quickly.
enum class Packing { Smallest, Quick };

// A zip archive of the members in the order given, each deflated with
// libdeflate at the packing's fixed level and dated 1 January 2000 at
// midnight, so that the same members give the same bytes on every machine.
std::string WriteZip(const std::vector<ZipMember>& members, Packing packing = Packing::Smallest);

// A member deflated once, for archives that hold the same one many times.
struct PackedMember {
    std::string name;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;  // unpacked
    std::string deflated;
};
PackedMember Pack(const ZipMember& member, Packing packing = Packing::Smallest);
std::string WriteZip(const std::vector<PackedMember>& members);

}  // namespace kasumida::tools
