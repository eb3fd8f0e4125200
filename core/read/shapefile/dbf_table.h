#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kasumida {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text encoding of a table's field names and values.
enum class TextEncoding { Unknown, Utf8, Cp932 };

// An attribute table (.dbf) held in memory, its layout read with shapelib
// and its records read in place: a whole mesh's table has 640,000 of them,
// too many to copy out one field at a time.
class DbfTable {
public:
    struct Field {
        std::string stored;  // the name as stored, up to eleven bytes
        std::string shown;   // the same as UTF-8, for messages
        char type = 'C';     // 'C' character, 'N' or 'F' numeric, ...
        int width = 0;
        int decimals = 0;
        std::size_t offset = 0;  // from the record's start (its deletion flag)
    };

    // The table's bytes (kept alive by the caller for the table's life) and
    // its .cpg file when there is one. Throws Error, in Japanese, when shapelib
    // cannot read its header or a field lies outside its records.
    DbfTable(std::span<const char> bytes, const std::optional<std::string>& cpg);
    ~DbfTable();
    DbfTable(const DbfTable&) = delete;
    DbfTable& operator=(const DbfTable&) = delete;

    const std::vector<Field>& Fields() const { return fields_; }

    // The field of this name, given as UTF-8 and as CP932 bytes, in the
    // declared encoding first and then in the other, since the names are
    // known in both and a wrong .cpg should not hide them; -1 when none.
    int Find(std::string_view utf8, std::string_view cp932);
    // Whether a name was found only in the encoding not declared.
    bool FoundUndeclared() const { return undeclared_; }
    TextEncoding Declared() const { return declared_; }

    // The records the header announces, and those the bytes hold whole: a
    // table cut short keeps the records it holds whole.
    std::size_t Announced() const { return announced_; }
    std::size_t Records() const { return records_; }

    // Whether record i is marked deleted.
    bool Deleted(std::size_t record) const { return Record(record)[0] == '*'; }
    // The stored bytes of a field of record i, blanks and all.
    std::string_view Value(std::size_t record, int field) const
    {
        const Field& f = fields_[static_cast<std::size_t>(field)];
        return {Record(record) + f.offset, static_cast<std::size_t>(f.width)};
    }
    const char* Record(std::size_t record) const { return first_ + record * recordLength_; }
    std::size_t RecordLength() const { return recordLength_; }

    // A list of the field names for messages: 「L03b_001」、「L03b_002」.
    std::string FieldList() const;

private:
    std::vector<Field> fields_;
    TextEncoding declared_ = TextEncoding::Unknown;
    bool undeclared_ = false;
    std::size_t announced_ = 0;
    std::size_t records_ = 0;
    std::size_t recordLength_ = 0;
    const char* first_ = nullptr;
};

// A field's text without the blanks (and NULs) around it.
[[gnu::always_inline]] inline std::string_view Trimmed(std::string_view view)
{
    while (!view.empty() && (view.front() == ' ' || view.front() == '\0'))
        view.remove_prefix(1);
    while (!view.empty() && (view.back() == ' ' || view.back() == '\0'))
        view.remove_suffix(1);
    return view;
}

// A field name as stored matches one of the known names when it is that
// name in the encoding, cut to the eleven bytes a field name holds (where a
// writer may have dropped a character split there as well).
bool FieldNameIs(std::string_view stored, std::string_view encoded);

// Whether the first bytes of a table are a dBASE header whose fields include
// each of the names given (UTF-8 and CP932 alike): a cheap look that reads
// only the field descriptors.
bool TableHasFields(std::span<const char> head, std::span<const std::pair<std::string_view, std::string_view>> names);

}  // namespace kasumida
