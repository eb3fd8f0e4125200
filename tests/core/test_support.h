#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/land_use_colors.h"

namespace kasumida::testing {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kasumida-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / std::filesystem::path(std::u8string(name.begin(), name.end())); }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes a written file with Qt's image reader, independent of our encoder.
inline QImage DecodeImage(const std::filesystem::path& path)
{
    return QImage(QString::fromStdU16String(path.u16string()));
}

inline Rgb PixelOf(const QImage& image, int x, int y)
{
    const QRgb pixel = image.pixel(x, y);
    return {static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
            static_cast<std::uint8_t>(qBlue(pixel))};
}

// The fields of each line, as a spreadsheet reads CSV: quoted fields may hold
// separators, and a doubled quote is one quote.
inline std::vector<std::vector<std::string>> ParseCsv(std::string_view text)
{
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = rows.back().back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            if (i + 1 < text.size())
                rows.emplace_back(1);
        } else {
            field += c;
        }
    }
    return rows;
}

// Who owns an entry on disk and how it may be used, to compare before and
// after a save.
struct EntryState {
    uid_t owner;
    gid_t group;
    mode_t mode;  // the type and the permission bits
    friend bool operator==(const EntryState&, const EntryState&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const EntryState& e)
{
    return out << "owner " << e.owner << ", group " << e.group << ", mode " << std::oct << e.mode << std::dec;
}

// Every entry under folder, links not followed, by name relative to it. The
// cache folder that a save may create is left out, but not what is in it.
inline std::map<std::string, EntryState> Snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, EntryState> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        entries[entry.path().lexically_relative(folder).string()] = {status.st_uid, status.st_gid, status.st_mode};
    }
    entries.erase("cache/kasumida");
    return entries;
}

}  // namespace kasumida::testing

namespace kasumida {
inline std::ostream& operator<<(std::ostream& out, Rgb c)
{
    return out << '(' << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ')';
}
}  // namespace kasumida
