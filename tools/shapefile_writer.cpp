/*
 * Builds a polygon shapefile (.shp, .shx, .dbf) from a text attribute table entirely in memory, by
 * handing shapelib a set of file hooks that read and write strings. WriteCellShapefile points the
 * thread-local tFiles at a local map for the length of one writing; Open, Read, Write, Seek and
 * the other hooks reach that map through it, and Fail records shapelib's last error in tError.
 * Each record's mesh code is turned into a square by CellSquare, and the files are returned only
 * after both handles are closed.
 */
#include "tools/shapefile_writer.h"

#include <shapefil.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <stdexcept>

namespace kasumida::tools {
namespace {

// shapelib writes through hooks without a context of their own: the files it
// creates are kept in memory here for the length of one writing.
thread_local std::map<std::string, std::string>* tFiles = nullptr;
// Holds only the latest message, because Fail overwrites it; it is checked once, after both files
// are closed.
thread_local std::string tError;

struct MemoryFile {
    std::string* bytes;
    std::size_t position = 0;
};

std::string Extension(const char* name)
{
    // The key keeps the dot, "" when the name has none, and is lowercased, so "CELLS.SHP" and
    // "cells.shp" share one buffer; names differing only before the extension also share it.
    std::string extension = std::strrchr(name, '.') != nullptr ? std::strrchr(name, '.') : "";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

SAFile Open(const char* name, const char* access)
{
    const std::string key = Extension(name);
    const bool create = std::strchr(access, 'w') != nullptr;
    if (!create && !tFiles->contains(key))
        return nullptr;
    // A new entry is made when creating; std::map keeps references valid across later inserts, so
    // the pointer taken here lasts until the map is destroyed.
    std::string& bytes = (*tFiles)[key];
    if (create)
        bytes.clear();
    // Freed by Close; each open gets its own position over the shared bytes.
    return reinterpret_cast<SAFile>(new MemoryFile{&bytes});
}

SAOffset Read(void* out, SAOffset size, SAOffset count, SAFile file)
{
    auto& f = *reinterpret_cast<MemoryFile*>(file);
    if (size == 0 || f.position >= f.bytes->size())
        return 0;
    // Only whole items are copied: with 10 bytes left, size 4 and count 3, items is 2 and 8 bytes
    // are read.
    const std::size_t items = std::min<std::size_t>(count, (f.bytes->size() - f.position) / size);
    std::memcpy(out, f.bytes->data() + f.position, items * size);
    f.position += items * size;
    return items;
}

SAOffset Write(void* in, SAOffset size, SAOffset count, SAFile file)
{
    auto& f = *reinterpret_cast<MemoryFile*>(file);
    const std::size_t length = size * count;
    // Writing past the end grows the string, and a gap left by an earlier Seek is zero-filled.
    if (f.bytes->size() < f.position + length)
        f.bytes->resize(f.position + length);
    std::memcpy(f.bytes->data() + f.position, in, length);
    f.position += length;
    return count;
}

SAOffset Seek(SAFile file, SAOffset offset, int whence)
{
    auto& f = *reinterpret_cast<MemoryFile*>(file);
    // Any whence other than SEEK_CUR or SEEK_END counts from the start.
    f.position = (whence == SEEK_CUR ? f.position : whence == SEEK_END ? f.bytes->size() : 0) + offset;
    return 0;
}

SAOffset Tell(SAFile file) { return reinterpret_cast<MemoryFile*>(file)->position; }
int Flush(SAFile) { return 0; }
int Close(SAFile file)
{
    delete reinterpret_cast<MemoryFile*>(file);
    return 0;
}
// erase returns 1 only when the key existed, giving 0 on success and -1 otherwise.
int Remove(const char* name) { return tFiles->erase(Extension(name)) == 1 ? 0 : -1; }
void Fail(const char* message) { tError = message; }
double Atof(const char* text) { return std::strtod(text, nullptr); }

SAHooks MemoryHooks()
{
    SAHooks hooks{};
    hooks.FOpen = Open;
    hooks.FRead = Read;
    hooks.FWrite = Write;
    hooks.FSeek = Seek;
    hooks.FTell = Tell;
    hooks.FFlush = Flush;
    hooks.FClose = Close;
    hooks.Remove = Remove;
    hooks.Error = Fail;
    hooks.Atof = Atof;
    return hooks;
}

// The south-west and north-east corners of the cell a mesh code names: a
// 100 m cell for 10 digits, a third-level mesh for 8.
bool CellSquare(const std::string& code, std::array<double, 4>& square)
{
    if ((code.size() != 10 && code.size() != 8) || code.find_first_not_of("0123456789") != std::string::npos)
        return false;
    auto digit = [&](std::size_t at) { return code[at] - '0'; };
    if (digit(4) > 7 || digit(5) > 7)
        return false;
    const bool fine = code.size() == 10;
    const int cells = fine ? 800 : 80;
    // Trace "53394611" (cells 80): south 4*10+1 = 41, west 6*10+1 = 61, so latitude 53/1.5 +
    // 41/120 = 35.675 and longitude 139 + 61/80 = 139.7625.
    const int south = digit(4) * cells / 8 + digit(6) * (fine ? 10 : 1) + (fine ? digit(8) : 0);
    const int west = digit(5) * cells / 8 + digit(7) * (fine ? 10 : 1) + (fine ? digit(9) : 0);
    const double latitude = (digit(0) * 10 + digit(1)) / 1.5 + south / (1.5 * cells);
    const double longitude = 100 + digit(2) * 10 + digit(3) + west / static_cast<double>(cells);
    // Ordered min x, min y, max x, max y; a cell is 1/cells degrees wide and 1/(1.5*cells) degrees
    // high.
    square = {longitude, latitude, longitude + 1.0 / cells, latitude + 1 / (1.5 * cells)};
    return true;
}

}  // namespace

ShapefileBytes WriteCellShapefile(const TextTable& table, std::size_t meshField)
{
    std::map<std::string, std::string> files;
    tFiles = &files;
    tError.clear();
    SAHooks hooks = MemoryHooks();
    // Only the extensions of these names matter, since the hooks key files by extension.
    SHPHandle shp = SHPCreateLL("cells.shp", SHPT_POLYGON, &hooks);
    DBFHandle dbf = DBFCreateLL("cells.dbf", nullptr, &hooks);
    if (shp == nullptr || dbf == nullptr)
        throw std::runtime_error("shapelib could not create the shapefile");
    for (const TextTable::Field& field : table.fields)
        if (DBFAddField(dbf, field.name.c_str(), field.type == 'N' ? FTDouble : FTString, field.width,
                        field.decimals) < 0)
            throw std::runtime_error("shapelib refused the field " + field.name);
    for (const std::vector<std::string>& record : table.records) {
        std::array<double, 4> s{};
        SHPObject* shape = nullptr;
        if (CellSquare(record.at(meshField), s)) {
            // Clockwise from the south-west: the outer ring of a shapefile polygon.
            const double x[5] = {s[0], s[0], s[2], s[2], s[0]};
            const double y[5] = {s[1], s[3], s[3], s[1], s[1]};
            shape = SHPCreateSimpleObject(SHPT_POLYGON, 5, x, y, nullptr);
        } else {
            // A null shape still takes a record number, so shape ids stay aligned with table rows.
            shape = SHPCreateSimpleObject(SHPT_NULL, 0, nullptr, nullptr, nullptr);
        }
        const int id = SHPWriteObject(shp, -1, shape);
        SHPDestroyObject(shape);
        for (std::size_t i = 0; i < record.size(); ++i) {
            const TextTable::Field& field = table.fields.at(i);
            if (field.type != 'N') {
                DBFWriteStringAttribute(dbf, id, static_cast<int>(i), record[i].c_str());
                continue;
            }
            const std::size_t width = static_cast<std::size_t>(field.width);
            // Right-aligned and cut to the width: width 5 and "42" give "   42", while "1234567"
            // gives "12345".
            std::string value = std::string(width - std::min(width, record[i].size()), ' ') + record[i].substr(0, width);
            DBFWriteAttributeDirectly(dbf, id, static_cast<int>(i), value.data());
        }
    }
    // Closing writes the headers and the .shx, so the map is complete only after both calls.
    SHPClose(shp);
    DBFClose(dbf);
    tFiles = nullptr;
    if (!tError.empty())
        throw std::runtime_error("shapelib: " + tError);
    // operator[] yields an empty string for a file shapelib never opened.
    return {files[".shp"], files[".shx"], files[".dbf"]};
}

}  // namespace kasumida::tools
