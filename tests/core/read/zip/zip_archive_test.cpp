/*
 * Tests the zip reader on archives that a Python script makes once per suite with zip and zipfile,
 * and on copies of them changed field by field. ListZipEntries gives the entries and
 * ExtractZipEntry inflates one under a size limit. Refusals are compared by the ZipProblem a
 * ZipError carries. Sources come from files, from memory, or from a TrickleSource that hides its
 * size. Memory use is measured in a forked child that reads its own peak resident size, and header
 * fields are reached at the zip format's fixed offsets, little-endian, through Get and Put.
 */
#include "core/read/zip/zip_archive.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/core/read/zip/zip_test_support.h"
#include "tests/core/test_support.h"

namespace kasumida {

// Lets GoogleTest print a ZipProblem as its number in failure messages; it sits in kasumida so
// that argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, ZipProblem problem) { return out << static_cast<int>(problem); }

namespace {

// Archives made by Info-ZIP's zip and by Python's zipfile from the same files.
constexpr const char* kMakeArchives = R"(
import os, random, subprocess, sys, zipfile
root = sys.argv[1]
src = os.path.join(root, 'src')
os.mkdir(src)
random.seed(13)
def put(name, data):
    with open(os.path.join(src, name), 'wb') as f:
        f.write(data)
lines = [b'H  MLIT      L03-18M   42006 120    3001']
for i in range(3000):
    cells = b''.join(bytes([random.choice(b'0125679ABEFG')]) * random.randint(1, 30) for _ in range(10))[:100].ljust(100, b'F')
    lines.append(b'M   3%08d%07d' % (53390000 + i, 1000000 + i % 7) + cells)
put('L03-18M-13-jgd.dat', b'\r\n'.join(lines) + b'\r\n')
put('noise.bin', bytes(random.getrandbits(8) for _ in range(70000)))
put('empty.txt', b'')
put('short.txt', b'kasumida\n')
files = ['L03-18M-13-jgd.dat', 'empty.txt', 'noise.bin', 'short.txt']

def sh(command):
    subprocess.run(command, shell=True, check=True, cwd=src)
for level in ('0', '1', '9'):
    sh('zip -q -X -%s ../zip-%s.zip %s' % (level, level, ' '.join(files)))
# Written to a pipe, zip cannot go back to the local header: sizes and CRC
# follow the data in a descriptor.
sh('zip -q -X - L03-18M-13-jgd.dat short.txt | cat > ../zip-stream.zip')
sh('zip -q -X -P secret ../encrypted.zip short.txt')

def py(name, method, level=None, force_zip64=False):
    with zipfile.ZipFile(os.path.join(root, name + '.zip'), 'w', method, compresslevel=level) as z:
        for f in files:
            with open(os.path.join(src, f), 'rb') as data, z.open(f, 'w', force_zip64=force_zip64) as out:
                out.write(data.read())
py('py-stored', zipfile.ZIP_STORED)
for level in (0, 1, 9):
    py('py-%d' % level, zipfile.ZIP_DEFLATED, level)
py('py-zip64-local', zipfile.ZIP_DEFLATED, 6, True)
# Limits lowered so that sizes, offsets and the entry count go to zip64
# fields in the central directory and end records.
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 16, 1
py('py-zip64-directory', zipfile.ZIP_DEFLATED, 6, True)
zipfile.ZIP64_LIMIT, zipfile.ZIP_FILECOUNT_LIMIT = 1 << 31, 0xFFFF
zipfile.ZipFile(os.path.join(root, 'empty.zip'), 'w').close()

name = '土地利用ｶﾅ.txt'
with zipfile.ZipFile(os.path.join(root, 'names-utf8.zip'), 'w') as z:
    z.writestr(name, b'utf8\n')
names = os.path.join(root, 'names')
os.mkdir(names)
with open(os.path.join(names.encode(), name.encode('cp932')), 'wb') as f:
    f.write(b'cp932\n')
subprocess.run(['zip', '-q', '-X', '../names-cp932.zip', name.encode('cp932')], cwd=names, check=True,
               env=dict(os.environ, LC_ALL='C'))

# Archives written field by field, to declare what their data do not hold.
import struct, zlib
def raw_zip(name, entries):
    data, central = b'', b''
    for entry, crc, size, deflated in entries:
        n = entry.encode()
        central += struct.pack('<4s6H3I5H2I', b'PK\1\2', 20, 20, 0, 8, 0, 0, crc, len(deflated), size, len(n), 0, 0, 0, 0, 0,
                               len(data)) + n
        data += struct.pack('<4s5H3I2H', b'PK\3\4', 20, 0, 8, 0, 0, crc, len(deflated), size, len(n), 0) + n + deflated
    end = struct.pack('<4s4H2IH', b'PK\5\6', 0, 0, len(entries), len(entries), len(central), len(data), 0)
    with open(os.path.join(root, name + '.zip'), 'wb') as f:
        f.write(data + central + end)
def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()
# A gibibyte of zeros in a megabyte: a full flush forgets the history, so
# that each mebibyte of zeros deflates to the same bytes.
c = zlib.compressobj(9, zlib.DEFLATED, -15)
chunk = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
raw_zip('bomb', [('zeros.dat', 0, 1 << 30, chunk * 1024 + c.flush())])
# Noise that declares all the room its size may: it fills a sixteenth.
noise = random.randbytes(1 << 18)
raw_zip('liar', [('noise.dat', zlib.crc32(noise), 255 * len(deflate(noise)), deflate(noise))])
# Packed 93 times, beyond the first room given to inflated data.
packed = b''.join(b'x' * 300 + b'%06d\n' % i for i in range(20000))
put('packed.dat', packed)
raw_zip('packed', [('packed.dat', zlib.crc32(packed), len(packed), deflate(packed))])
)";

// The script's four files in its own order; every archive but zip-stream holds all of them.
const std::vector<std::string> kSourceFiles = {"L03-18M-13-jgd.dat", "empty.txt", "noise.bin", "short.txt"};

class ZipArchive : public ::testing::Test {
protected:
    // Runs once for the suite: the archives are made in one temporary directory that every test
    // shares, and made_ records whether the script succeeded.
    static void SetUpTestSuite()
    {
        // Held by pointer because the directory is made here and removed only in
        // TearDownTestSuite.
        dir_ = new testing::TempDir;
        testing::WriteBytes(*dir_ / "make.py", kMakeArchives);
        made_ = testing::Run("python3 " + (*dir_ / "make.py").string() + " " + dir_->Path().string()) == 0;
    }
    static void TearDownTestSuite() { delete dir_; }
    // Each test stops at once when the archives are missing, instead of failing later on absent
    // files.
    void SetUp() override { ASSERT_TRUE(made_) << "python3 and zip could not make the archives"; }

    static std::filesystem::path Path(const std::string& name) { return *dir_ / name; }
    // The original bytes of a file the archives were made from.
    static std::string Source(const std::string& name) { return testing::ReadBytes(*dir_ / "src" / name); }

    static inline testing::TempDir* dir_ = nullptr;
    static inline bool made_ = false;
};

std::string Text(const std::vector<char>& bytes) { return {bytes.begin(), bytes.end()}; }

// As large as the window allows.
constexpr std::uint64_t kLargeLimit = std::uint64_t{1} << 30;

// Returns the problem of the ZipError the action throws, or nullopt when it returns normally; any
// other exception passes through.
std::optional<ZipProblem> ProblemOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const ZipError& error) {
        return error.Problem();
    }
    return std::nullopt;
}

TEST_F(ZipArchive, ReadsWhatCommonToolsWrite)
{
    for (const std::string name : {"zip-0", "zip-1", "zip-9", "zip-stream", "py-stored", "py-0", "py-1", "py-9",
                                   "py-zip64-local", "py-zip64-directory"}) {
        SCOPED_TRACE(name);
        // A second reader takes the archive as sound, so that a refusal below
        // is our fault, and its refusals of broken archives mean something.
        ASSERT_EQ(testing::Run("unzip -tqq " + Path(name + ".zip").string()), 0);
        const std::string bytes = testing::ReadBytes(Path(name + ".zip"));
        // LooksLikeZip is given the whole archive but needs only its opening bytes.
        EXPECT_TRUE(LooksLikeZip(bytes));
        const auto file = OpenFileSource(Path(name + ".zip"));
        const std::vector<ZipEntry> entries = ListZipEntries(*file);
        std::set<std::string> names;
        for (const ZipEntry& entry : entries) {
            names.insert(entry.name);
            // Every name here is ASCII, so the shown name is the stored one.
            EXPECT_EQ(entry.displayName, entry.name);
            EXPECT_FALSE(entry.encrypted);
            // The limit is exactly the declared size, which EncryptedAndTooLarge shows is allowed.
            EXPECT_EQ(Text(ExtractZipEntry(*file, entry, entry.size)), Source(entry.name)) << entry.name;
            // The first bytes alone, as recognising a file reads them: a
            // match or a stored block may cross where they end.
            for (const std::size_t length : {std::size_t{1}, std::size_t{100}, std::size_t{4096}, std::size_t{65536}}) {
                // Only lengths within the entry are read: empty.txt gets none, and the 9-byte
                // short.txt gets 1 byte only.
                if (entry.size >= length) {
                    EXPECT_EQ(Text(ReadZipEntryPrefix(*file, entry, length)), Source(entry.name).substr(0, length))
                        << entry.name << ", " << length << " bytes";
                }
            }
        }
        // zip-stream was made from two files only.
        const std::set<std::string> expected = name == "zip-stream" ? std::set<std::string>{"L03-18M-13-jgd.dat", "short.txt"}
                                                                    : std::set<std::string>(kSourceFiles.begin(), kSourceFiles.end());
        EXPECT_EQ(names, expected);

        // The same through reads of a few bytes, from a source that does not
        // know its size.
        testing::TrickleSource trickle(bytes, false);
        const std::vector<ZipEntry> trickled = ListZipEntries(trickle);
        ASSERT_EQ(trickled.size(), entries.size());
        // Only the first entry is extracted through the trickle.
        EXPECT_EQ(Text(ExtractZipEntry(trickle, trickled[0], trickled[0].size)), Source(trickled[0].name));
    }
}

TEST_F(ZipArchive, FixturesHoldWhatTheyAreFor)
{
    const std::string stream = testing::ReadBytes(Path("zip-stream.zip"));
    // Byte 6 is the low byte of the first local header's flags; bit 3 (value 8) says the sizes and
    // CRC follow the data in a descriptor.
    EXPECT_TRUE(stream[6] & 8) << "no data descriptor";
    // PK\6\6 is the signature of the zip64 end record.
    EXPECT_NE(testing::ReadBytes(Path("py-zip64-directory.zip")).find("PK\6\6"), std::string::npos);
    const auto file = OpenFileSource(Path("zip-9.zip"));
    const auto entries = ListZipEntries(*file);
    // Method 8 is deflate, and the first entry shrinks more than fourfold, so reading zip-9 really
    // inflates data.
    EXPECT_EQ(entries[0].method, 8);
    EXPECT_LT(entries[0].compressedSize * 4, entries[0].size);
}

TEST_F(ZipArchive, NamesInUtf8AndCp932)
{
    const std::string utf8 = "土地利用ｶﾅ.txt";
    // Both archives hold one name, stored as UTF-8 in one and as CP932 bytes in the other; the
    // display name must be the UTF-8 form in both.
    for (const auto& [archive, stored, content] : {std::tuple<std::string, std::string, std::string>{"names-utf8", utf8, "utf8\n"},
                                                   {"names-cp932", "\x93\x79\x92\x6E\x97\x98\x97\x70\xB6\xC5.txt", "cp932\n"}}) {
        SCOPED_TRACE(archive);
        const auto file = OpenFileSource(Path(archive + ".zip"));
        const auto entries = ListZipEntries(*file);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, stored);
        EXPECT_EQ(entries[0].displayName, utf8);
        // A limit of 100 bytes is above both contents.
        EXPECT_EQ(Text(ExtractZipEntry(*file, entries[0], 100)), content);
    }
    // A plain ASCII name is shown as it stands. Control characters and bytes that are neither
    // valid UTF-8 nor CP932 are shown as \xHH in upper case.
    const std::map<std::string, std::string> cases = {
        {"L03-18M-13-jgd.dat", "L03-18M-13-jgd.dat"},
        {"line\r\nbreak", "line\\x0D\\x0Abreak"},
        {"\xFF\xFF.dat", "\\xFF\\xFF.dat"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a UTF-16 surrogate in UTF-8 clothes, and no CP932 either
    };
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(ZipDisplayName(stored), shown);
}

TEST_F(ZipArchive, EmptyArchive)
{
    // An archive of nothing but its 22-byte end record.
    const std::string bytes = testing::ReadBytes(Path("empty.zip"));
    EXPECT_TRUE(LooksLikeZip(bytes));
    const auto source = MemorySource(bytes);
    EXPECT_TRUE(ListZipEntries(*source).empty());
}

TEST(ZipArchiveHead, LooksLikeZip)
{
    // An archive may start with a local header signature or an end record signature; a central
    // header signature, three bytes alone, other text or nothing are refused.
    EXPECT_TRUE(LooksLikeZip(std::string_view("PK\3\4\x14")));
    EXPECT_TRUE(LooksLikeZip(std::string_view("PK\5\6")));
    EXPECT_FALSE(LooksLikeZip(std::string_view("PK\1\2")));
    EXPECT_FALSE(LooksLikeZip(std::string_view("PK\3")));
    EXPECT_FALSE(LooksLikeZip(std::string_view("H  MLIT")));
    EXPECT_FALSE(LooksLikeZip(std::string_view("")));
}

TEST_F(ZipArchive, EncryptedAndTooLarge)
{
    const auto encrypted = OpenFileSource(Path("encrypted.zip"));
    const auto entries = ListZipEntries(*encrypted);
    ASSERT_EQ(entries.size(), 1u);
    // An encrypted entry is listed with its flag set, and refused only when it is extracted.
    EXPECT_TRUE(entries[0].encrypted);
    EXPECT_EQ(ProblemOf([&] { ExtractZipEntry(*encrypted, entries[0], 1000); }), ZipProblem::Encrypted);

    const auto file = OpenFileSource(Path("zip-9.zip"));
    const ZipEntry entry = ListZipEntries(*file)[0];
    // The limit is inclusive: one byte under the declared size gives TooLarge, while the size
    // itself passes.
    EXPECT_EQ(ProblemOf([&] { ExtractZipEntry(*file, entry, entry.size - 1); }), ZipProblem::TooLarge);
    EXPECT_EQ(ExtractZipEntry(*file, entry, entry.size).size(), entry.size);
}

// Reads `width` bytes at `at` as a little-endian number; at() throws if they run past the string.
std::uint64_t Get(const std::string& bytes, std::size_t at, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

// Writes the low `width` bytes of value little-endian at `at`.
void Put(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i, value >>= 8)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>(value & 0xFF);
}

// Where the first entry's records lie in an archive without a comment.
struct Layout {
    std::size_t end;        // end of central directory record
    std::size_t directory;  // the first central header
    std::size_t local;      // its local header
    std::size_t data;       // its data
    std::size_t compressedSize;
    std::size_t secondDirectory;  // the second entry's central header
    std::size_t secondLocal;      // its local header
};

Layout LayoutOf(const std::string& bytes)
{
    Layout layout{};
    // With no comment, the end record is the archive's last 22 bytes.
    layout.end = bytes.size() - 22;
    // Offset 16 of the end record gives where the central directory starts, and offset 42 of a
    // central header gives its local header.
    layout.directory = static_cast<std::size_t>(Get(bytes, layout.end + 16, 4));
    layout.local = static_cast<std::size_t>(Get(bytes, layout.directory + 42, 4));
    // A local header is 30 fixed bytes, then the name (its length at 26) and the extra field (its
    // length at 28).
    layout.data = layout.local + 30 + Get(bytes, layout.local + 26, 2) + Get(bytes, layout.local + 28, 2);
    // Offset 20 of the central header holds the compressed size.
    layout.compressedSize = static_cast<std::size_t>(Get(bytes, layout.directory + 20, 4));
    // A central header is 46 fixed bytes plus name, extra field and comment, whose lengths sit at
    // 28, 30 and 32.
    layout.secondDirectory = layout.directory + 46 + Get(bytes, layout.directory + 28, 2) +
                             Get(bytes, layout.directory + 30, 2) + Get(bytes, layout.directory + 32, 2);
    layout.secondLocal = static_cast<std::size_t>(Get(bytes, layout.secondDirectory + 42, 4));
    return layout;
}

// Changes a four-byte field of the first entry in both its headers, as
// damage to what they describe would.
void Change(std::string& bytes, const Layout& layout, std::size_t central, std::size_t local,
            const std::function<std::uint64_t(std::uint64_t)>& change)
{
    // The central header has two more bytes before these fields than the local one. So the CRC
    // lies at 16 and 14, and the uncompressed size at 24 and 22.
    Put(bytes, layout.directory + central, change(Get(bytes, layout.directory + central, 4)), 4);
    Put(bytes, layout.local + local, change(Get(bytes, layout.local + local, 4)), 4);
}

TEST_F(ZipArchive, RefusesBrokenArchives)
{
    // Stage says whether listing must already refuse, or listing must pass and extraction refuse.
    enum class Stage { List, Extract };
    struct Case {
        const char* name;
        const char* archive;
        std::function<void(std::string&, const Layout&)> change;
        ZipProblem problem;
        Stage stage;
        // unzip tests the data too; it takes a deflate stream's own end over
        // the declared size, which we hold to.
        bool unzipFindsIt = false;
    };
    const std::vector<Case> cases = {
        {"a flipped byte in the compressed data", "zip-9",
         [](std::string& b, const Layout& l) { b[l.data + l.compressedSize / 2] ^= 0x55; }, ZipProblem::Damaged, Stage::Extract,
         true},
        {"another CRC-32", "zip-9",
         [](std::string& b, const Layout& l) { Change(b, l, 16, 14, [](std::uint64_t crc) { return crc ^ 1; }); },
         ZipProblem::Damaged, Stage::Extract, true},
        {"a size one byte short", "zip-9",
         [](std::string& b, const Layout& l) { Change(b, l, 24, 22, [](std::uint64_t size) { return size - 1; }); },
         ZipProblem::Damaged, Stage::Extract},
        {"a size one byte long", "zip-9",
         [](std::string& b, const Layout& l) { Change(b, l, 24, 22, [](std::uint64_t size) { return size + 1; }); },
         ZipProblem::Damaged, Stage::Extract},
        {"a size more than the data can hold", "zip-9",
         [](std::string& b, const Layout& l) { Change(b, l, 24, 22, [](std::uint64_t) { return 0xFFFFFFF0; }); },
         ZipProblem::Damaged, Stage::Extract},
        {"a stored entry with two sizes", "zip-0",
         [](std::string& b, const Layout& l) { Change(b, l, 24, 22, [](std::uint64_t size) { return size - 1; }); },
         ZipProblem::Damaged, Stage::Extract, true},
        {"cut at two thirds", "zip-9", [](std::string& b, const Layout&) { b.resize(b.size() * 2 / 3); },
         ZipProblem::Malformed, Stage::List},
        {"the last byte cut", "zip-9", [](std::string& b, const Layout&) { b.pop_back(); }, ZipProblem::Malformed, Stage::List},
        {"the directory past the end", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.end + 16, b.size() + 100, 4); }, ZipProblem::Malformed, Stage::List},
        {"the directory running into the end record", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.end + 12, Get(b, l.end + 12, 4) + 1, 4); },
         ZipProblem::Malformed, Stage::List},
        {"more entries than the directory holds", "zip-9",
         [](std::string& b, const Layout& l) {
             // Both entry counts are set to 1000, far more than the directory's bytes hold.
             Put(b, l.end + 8, 1000, 2);
             Put(b, l.end + 10, 1000, 2);
         },
         ZipProblem::Malformed, Stage::List},
        {"a broken central header", "zip-9", [](std::string& b, const Layout& l) { b[l.directory + 2] = 9; },
         ZipProblem::Malformed, Stage::List},
        {"a name running out of the directory", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.directory + 28, 0xFFFF, 2); }, ZipProblem::Malformed, Stage::List},
        {"a local header outside the archive", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.directory + 42, b.size() - 10, 4); }, ZipProblem::Malformed,
         Stage::Extract},
        {"no local header", "zip-9", [](std::string& b, const Layout& l) { b[l.local] = 'X'; }, ZipProblem::Malformed,
         Stage::Extract},
        {"headers disagreeing on the method", "zip-9", [](std::string& b, const Layout& l) { Put(b, l.local + 8, 0, 2); },
         ZipProblem::Malformed, Stage::Extract},
        {"data past the end", "zip-9", [](std::string& b, const Layout& l) { Put(b, l.directory + 20, b.size(), 4); },
         ZipProblem::Malformed, Stage::List},
        // Headers that lie: what the local header says must be what the
        // central directory says, and no two entries may share bytes.
        {"another name in the local header", "zip-9", [](std::string& b, const Layout& l) { b[l.local + 30] ^= 0x20; },
         ZipProblem::Malformed, Stage::Extract},
        {"another CRC-32 in the local header", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.local + 14, Get(b, l.local + 14, 4) ^ 1, 4); }, ZipProblem::Malformed,
         Stage::Extract},
        {"another compressed size in the local header", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.local + 18, Get(b, l.local + 18, 4) - 1, 4); }, ZipProblem::Malformed,
         Stage::Extract},
        {"another size in the local header", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.local + 22, Get(b, l.local + 22, 4) + 1, 4); }, ZipProblem::Malformed,
         Stage::Extract},
        {"a local extra field pushing the data into the next entry", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.local + 28, 0xFFFF, 2); }, ZipProblem::Malformed, Stage::Extract},
        {"two entries sharing one local header", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.secondDirectory + 42, l.local, 4); }, ZipProblem::Malformed, Stage::List},
        {"data reaching into the next entry's local header", "zip-9",
         [](std::string& b, const Layout& l) { Put(b, l.directory + 20, l.compressedSize + 1, 4); }, ZipProblem::Malformed,
         Stage::List},
        {"a size beyond what land-use data pack into", "zip-9",
         [](std::string& b, const Layout& l) { Change(b, l, 24, 22, [&](std::uint64_t) { return l.compressedSize * 300; }); },
         ZipProblem::Damaged, Stage::Extract},
        {"the zip64 end record outside the archive", "py-zip64-directory",
         [](std::string& b, const Layout& l) { Put(b, l.end - 20 + 8, b.size() * 2, 8); }, ZipProblem::Malformed, Stage::List},
        {"the zip64 end record missing", "py-zip64-directory",
         [](std::string& b, const Layout& l) { Put(b, l.end - 20 + 8, 0, 8); }, ZipProblem::Malformed, Stage::List},
        {"a second disk", "zip-9", [](std::string& b, const Layout& l) { Put(b, l.end + 4, 1, 2); }, ZipProblem::Unsupported,
         Stage::List},
        // Debian's zip is built without bzip2, so its method number is set by hand.
        {"bzip2", "zip-9",
         [](std::string& b, const Layout& l) {
             // Method 12 goes in the central header's method field at 10 and in the local header's
             // at 8.
             Put(b, l.directory + 10, 12, 2);
             Put(b, l.local + 8, 12, 2);
         },
         ZipProblem::Unsupported, Stage::Extract},
        {"not a zip archive", "zip-9", [](std::string& b, const Layout&) { b = "H  MLIT      L03-18M\r\n"; }, ZipProblem::NotAZip,
         Stage::List},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy of the archive.
        std::string bytes = testing::ReadBytes(Path(std::string(c.archive) + ".zip"));
        // The layout is read before the change, so cases that rewrite or cut the bytes still get
        // the offsets of the sound archive.
        const Layout layout = LayoutOf(bytes);
        c.change(bytes, layout);
        const auto source = MemorySource(bytes);
        std::vector<ZipEntry> entries;
        const auto listed = ProblemOf([&] { entries = ListZipEntries(*source); });
        if (c.stage == Stage::List) {
            EXPECT_EQ(listed, c.problem);
            continue;
        }
        // Extraction cases must list cleanly, so their problem shows only when the data are read.
        ASSERT_EQ(listed, std::nullopt);
        // A limit of 2^40 bytes is far above every declared size here, so TooLarge never decides
        // these cases.
        EXPECT_EQ(ProblemOf([&] { ExtractZipEntry(*source, entries.at(0), std::uint64_t{1} << 40); }), c.problem);
        if (c.unzipFindsIt) {
            testing::WriteBytes(Path("broken.zip"), bytes);
            // unzip must refuse the same bytes.
            EXPECT_NE(testing::Run("unzip -tqq " + Path("broken.zip").string() + " >/dev/null 2>&1"), 0);
        }
    }
}

long PeakKiB()
{
    // VmHWM in /proc/self/status is the process's peak resident size in kB; -1 means it was not
    // found.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}

// The peak memory a child process adds while it runs action, in KiB. The
// memory the test freed is given back and the child's peak reset first, and
// large blocks are mapped afresh, so that what the action takes shows.
long PeakGrowthKiB(const std::function<void()>& action)
{
    // The child sends its result back through a pipe, since its memory is its own copy.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::mallopt(M_MMAP_THRESHOLD, 64 * 1024);
        ::malloc_trim(0);
        // Writing 5 to clear_refs resets the peak resident size to the current one.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = PeakKiB();
        try {
            // A ZipError is swallowed, so a refusal still counts what was taken before it.
            action();
        } catch (const ZipError&) {
        }
        const long growth = PeakKiB() - before;
        // The child then ends with _exit, which skips exit handlers and static destructors copied
        // from the test process; its status says whether the result was written.
        const bool written = ::write(pipeEnds[1], &growth, sizeof growth) == sizeof growth;
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    long growth = -1;
    // A failed fork or a short read gives -1, which fails every case's lower bound.
    if (child < 0 || ::read(pipeEnds[0], &growth, sizeof growth) != sizeof growth)
        growth = -1;
    ::close(pipeEnds[0]);
    // Reaps the child so that it does not linger.
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return growth;
}

// A gibibyte that deflates a thousand times, noise that declares 255 times
// its size, and true data packed 93 times: memory follows what the data
// really fill, and a bomb costs nothing before it is refused.
TEST_F(ZipArchive, MemoryFollowsTheData)
{
    struct Case {
        const char* archive;
        std::optional<ZipProblem> problem;
        long mostKiB;   // the peak may not grow more
        long leastKiB;  // and not less, to show what is measured
    };
    // bomb declares 1 GiB yet may grow the peak by 8 MiB at most. liar's 256 KiB of noise declares
    // about 64 MiB and gets 24 MiB. packed inflates to 20,000 × 307 = 6,140,000 bytes, about 5,996
    // KiB, so a floor of 5,000 KiB shows the output is measured.
    const std::vector<Case> cases = {
        {"bomb", ZipProblem::Damaged, 8 * 1024, 0},
        {"liar", ZipProblem::Damaged, 24 * 1024, 0},
        // Under AddressSanitizer the first room, freed, is held in quarantine.
        {"packed", std::nullopt, 16 * 1024, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const auto file = OpenFileSource(Path(std::string(c.archive) + ".zip"));
        const ZipEntry entry = ListZipEntries(*file).at(0);
        // kLargeLimit leaves the decision to the declared sizes, since bomb's 1 GiB is within it.
        const auto extract = [&] { return ExtractZipEntry(*file, entry, kLargeLimit); };
        // The result is checked in this process first, then the same extraction is measured again
        // in a child.
        if (c.problem)
            EXPECT_EQ(ProblemOf([&] { extract(); }), c.problem);
        else
            EXPECT_EQ(Text(extract()), Source(entry.name));
        const long growth = PeakGrowthKiB([&] { extract(); });
        EXPECT_GE(growth, c.leastKiB);
        EXPECT_LE(growth, c.mostKiB) << "declared " << entry.size / 1024 << " KiB";
    }
}

// Without its size, a source is read through once to find the end of the
// archive, and not again for each entry extracted.
TEST_F(ZipArchive, MeasuresASourceOnce)
{
    // zip-9 holds the four source files.
    const std::string bytes = testing::ReadBytes(Path("zip-9.zip"));
    testing::TrickleSource source(bytes, false);
    const std::vector<ZipEntry> entries = ListZipEntries(source);
    ASSERT_EQ(entries.size(), 4u);
    // Each entry is read with its exact size as the limit. The bound allows one pass to measure,
    // the 22-byte end record plus the largest comment of 0xFFFF bytes for the end search, and one
    // more pass for the entries.
    for (const ZipEntry& entry : entries)
        EXPECT_EQ(Text(ExtractZipEntry(source, entry, entry.size)), Source(entry.name));
    // Once whole to measure it, the end record's search, then each entry.
    EXPECT_LE(source.BytesRead(), 2 * bytes.size() + 22 + 0xFFFF);
}

// As zip64 writers leave it when the values do not fit: every field of the
// end record at its largest, the true values in the zip64 end record only.
TEST_F(ZipArchive, Zip64EndRecordHoldsTheValues)
{
    std::string bytes = testing::ReadBytes(Path("py-zip64-directory.zip"));
    // With no comment, the 22-byte end record closes the archive.
    const std::size_t end = bytes.size() - 22;
    // The disk numbers at 4 and 6 and the entry counts at 8 and 10 are set to 0xFFFF.
    for (const std::size_t field : {4, 6, 8, 10})
        Put(bytes, end + field, 0xFFFF, 2);
    // The directory size at 12 and its offset at 16 are set to 0xFFFFFFFF.
    for (const std::size_t field : {12, 16})
        Put(bytes, end + field, 0xFFFFFFFF, 4);
    testing::WriteBytes(Path("saturated.zip"), bytes);
    // unzip accepts the saturated archive, so the reader must read it as well.
    ASSERT_EQ(testing::Run("unzip -tqq " + Path("saturated.zip").string()), 0);
    const auto source = MemorySource(bytes);
    const auto entries = ListZipEntries(*source);
    ASSERT_EQ(entries.size(), kSourceFiles.size());
    for (const ZipEntry& entry : entries)
        EXPECT_EQ(Text(ExtractZipEntry(*source, entry, entry.size)), Source(entry.name)) << entry.name;
}

}  // namespace
}  // namespace kasumida
