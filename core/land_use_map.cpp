#include "core/land_use_map.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "core/error.h"

namespace kasumida {

namespace {

// One character of a line: a single byte, or a Shift_JIS double-byte
// character as (lead << 8) | trail. Valid data is plain ASCII; other text
// only has to count the way the data files were written, where a double-byte
// character is one character.
using Char = std::uint16_t;

bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrailByte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path) : path_(path)
    {
        // Non-blocking, so that a FIFO given by mistake cannot hang the open.
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            const int error = errno;
            std::error_code ignored;
            const std::filesystem::path folder = path.parent_path();
            if (error == ENOENT && (folder.empty() || std::filesystem::is_directory(folder, ignored)))
                throw FileNotFound(path);
            throw Error(DescribeFileError(path, FileAction::Open, error));
        }
        struct stat status {};
        if (::fstat(fd_, &status) != 0) {
            const int error = errno;
            ::close(fd_);
            throw Error(DescribeFileError(path, FileAction::Open, error));
        }
        if (!S_ISREG(status.st_mode)) {
            ::close(fd_);
            throw Error(DescribeFileError(path, FileAction::Open,
                                          S_ISDIR(status.st_mode) ? "フォルダはデータファイルとして読めません。"
                                                                  : "通常のファイルではありません。"));
        }
    }
    ~InputFile() { ::close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Fills buffer; 0 at the end of the file.
    std::size_t Read(std::span<char> buffer)
    {
        for (;;) {
            const ssize_t count = ::read(fd_, buffer.data(), buffer.size());
            if (count >= 0)
                return static_cast<std::size_t>(count);
            if (errno != EINTR)
                throw Error(DescribeFileError(path_, FileAction::Read, errno));
        }
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Turns the mesh code's characters into UTF-8 for the status line.
class MeshCodeText {
public:
    ~MeshCodeText()
    {
        if (converter_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(converter_);
    }

    std::string_view operator()(std::span<const Char> chars)
    {
        text_.clear();
        for (const Char c : chars) {
            if (c < 0x80)
                text_.push_back(static_cast<char>(c));
            else
                AppendConverted(c);
        }
        return text_;
    }

private:
    void AppendConverted(Char c)
    {
        if (converter_ == reinterpret_cast<iconv_t>(-1))
            converter_ = iconv_open("UTF-8", "CP932");
        char in[2];
        std::size_t inLeft = 0;
        if (c > 0xFF) {
            in[0] = static_cast<char>(c >> 8);
            in[1] = static_cast<char>(c & 0xFF);
            inLeft = 2;
        } else {
            in[0] = static_cast<char>(c);
            inLeft = 1;
        }
        char out[8];
        char* inPointer = in;
        char* outPointer = out;
        std::size_t outLeft = sizeof out;
        if (converter_ != reinterpret_cast<iconv_t>(-1) &&
            iconv(converter_, &inPointer, &inLeft, &outPointer, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0) {
            text_.append(out, outPointer);
        } else {
            if (converter_ != reinterpret_cast<iconv_t>(-1))
                iconv(converter_, nullptr, nullptr, nullptr, nullptr);
            text_.append("\xEF\xBF\xBD");  // U+FFFD
        }
    }

    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
    std::string text_;
};

// A line fitted to the record length. Double-byte characters take one
// position each and are kept whole only for the mesh code, which is shown to
// the user; in the rest of the line they are just not digits.
struct Line {
    static constexpr unsigned char kDoubleByte = 0xFF;

    std::array<unsigned char, kRecordLength> text;
    std::array<Char, 8> meshCode;
};

int PlacementDigit(unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

class MapPainter {
public:
    MapPainter(RasterSurface& surface, const LandUseColorTable& colors, const RecordProgress& progress)
        : surface_(surface), colors_(colors), progress_(progress)
    {
        for (int value = 0; value < 100; ++value)
            digitPairColors_[static_cast<std::size_t>(value)] = colors[static_cast<std::size_t>(ReduceLandUseCode(value))];
    }

    // Returns false when the caller asked to stop.
    bool Paint(Line& line, std::size_t length)
    {
        // Fit the line to its fixed length: blanks make up the rest.
        std::fill(line.text.begin() + static_cast<std::ptrdiff_t>(length), line.text.end(), ' ');
        if (length < line.meshCode.size())
            std::fill(line.meshCode.begin() + static_cast<std::ptrdiff_t>(length), line.meshCode.end(), Char{' '});
        if (progress_(meshCodeText_(line.meshCode)) == JobControl::Stop)
            return false;

        // Digits 5 and 7 count second- and third-level rows from the south,
        // digits 6 and 8 the columns from the west.
        const auto& text = line.text;
        const int south = 100 * PlacementDigit(text[4]) + 10 * PlacementDigit(text[6]);
        const int west = 100 * PlacementDigit(text[5]) + 10 * PlacementDigit(text[7]);
        const bool inside = south + 9 < surface_.Height() && west + 9 < surface_.Width();
        for (int r = 0; r < 10; ++r) {
            const int y = kMapSize - 1 - (south + r);
            const unsigned char* field = text.data() + 8 + 20 * r;
            if (inside) {
                Rgb* row = surface_.Row(y).data() + west;
                for (int c = 0; c < 10; ++c, field += 2)
                    row[c] = CellColor(field[0], field[1]);
            } else {
                for (int c = 0; c < 10; ++c, field += 2)
                    surface_.SetPixel(west + c, y, CellColor(field[0], field[1]));
            }
        }
        return true;
    }

private:
    Rgb CellColor(unsigned char first, unsigned char second) const
    {
        const unsigned tens = first - unsigned{'0'};
        const unsigned ones = second - unsigned{'0'};
        if (tens < 10 && ones < 10)
            return digitPairColors_[tens * 10 + ones];
        const char field[2] = {static_cast<char>(first), static_cast<char>(second)};
        return colors_[static_cast<std::size_t>(ReduceLandUseCode(ReadCellField({field, 2})))];
    }

    RasterSurface& surface_;
    const LandUseColorTable& colors_;
    const RecordProgress& progress_;
    std::array<Rgb, 100> digitPairColors_;
    MeshCodeText meshCodeText_;
};

// Whether any byte has its high bit set, eight bytes at a time.
bool HasHighBytes(const char* bytes, std::size_t size)
{
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        high |= word;
    }
    for (; i < size; ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080u) != 0;
}

// Splits the byte stream into lines and keeps the first kRecordLength
// characters of each. A carriage return ends a line and swallows a line feed
// right after it; a line feed on its own is just a character of the line, as
// the data files were written on systems that end lines with CR LF.
class LineSplitter {
public:
    explicit LineSplitter(MapPainter& painter) : painter_(painter) {}

    // Returns false when the painter was told to stop.
    bool Feed(const char* bytes, std::size_t size)
    {
        const char* const end = bytes + size;
        while (bytes < end) {
            if (afterCarriageReturn_) {
                afterCarriageReturn_ = false;
                if (*bytes == '\n') {
                    ++bytes;
                    continue;
                }
            }
            const auto* lineEnd = static_cast<const char*>(std::memchr(bytes, '\r', static_cast<std::size_t>(end - bytes)));
            Take(bytes, lineEnd ? lineEnd : end);
            if (!lineEnd)
                break;
            bytes = lineEnd + 1;
            afterCarriageReturn_ = true;
            if (!EndLine())
                return false;
        }
        return true;
    }

    // The last line need not be terminated.
    bool Finish() { return inLine_ || pendingLead_ >= 0 ? EndLine() : true; }

private:
    void Append(Char c)
    {
        if (length_ == kRecordLength)
            return;
        if (length_ < line_.meshCode.size())
            line_.meshCode[length_] = c;
        line_.text[length_++] = c > 0xFF ? Line::kDoubleByte : static_cast<unsigned char>(c);
    }

    // Adds the characters of a piece of a line that holds no carriage return;
    // whatever lies past the first kRecordLength characters is passed over.
    void Take(const char* bytes, const char* end)
    {
        if (bytes == end)
            return;
        inLine_ = true;
        if (pendingLead_ >= 0) {
            const int lead = pendingLead_;
            pendingLead_ = -1;
            const auto b = static_cast<unsigned char>(*bytes);
            if (IsTrailByte(b)) {
                Append(static_cast<Char>((lead << 8) | b));
                ++bytes;
            } else {
                Append(static_cast<Char>(lead));
            }
        }
        // Plain single-byte text, the usual case, is copied as it stands.
        const auto room = std::min(static_cast<std::size_t>(end - bytes), kRecordLength - length_);
        if (!HasHighBytes(bytes, room)) {
            for (std::size_t i = length_; i < std::min(room + length_, line_.meshCode.size()); ++i)
                line_.meshCode[i] = static_cast<unsigned char>(bytes[i - length_]);
            std::memcpy(line_.text.data() + length_, bytes, room);
            length_ += room;
            return;
        }
        for (; bytes < end && length_ < kRecordLength; ++bytes) {
            const auto b = static_cast<unsigned char>(*bytes);
            if (!IsLeadByte(b)) {
                Append(b);
            } else if (bytes + 1 == end) {
                pendingLead_ = b;  // the trail byte may come with the next read
            } else if (IsTrailByte(static_cast<unsigned char>(bytes[1]))) {
                Append(static_cast<Char>((b << 8) | static_cast<unsigned char>(bytes[1])));
                ++bytes;
            } else {
                Append(b);
            }
        }
    }

    bool EndLine()
    {
        if (pendingLead_ >= 0) {
            Append(static_cast<Char>(pendingLead_));
            pendingLead_ = -1;
        }
        const std::size_t length = length_;
        length_ = 0;
        inLine_ = false;
        return painter_.Paint(line_, length);
    }

    MapPainter& painter_;
    Line line_{};
    std::size_t length_ = 0;
    bool inLine_ = false;
    bool afterCarriageReturn_ = false;
    int pendingLead_ = -1;
};

}  // namespace

int ReadCellField(std::string_view field)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < field.size() && isBlank(field[i]))
            ++i;
    };

    skipBlanks();
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }

    // Whole part saturates far beyond any land-use code; of the fraction only
    // what decides the rounding is kept.
    long long whole = 0;
    bool point = false;
    int firstFraction = -1;
    bool restNonZero = false;
    for (;; ++i) {
        skipBlanks();
        if (i == field.size())
            break;
        const char c = field[i];
        if (c >= '0' && c <= '9') {
            const int digit = c - '0';
            if (!point)
                whole = std::min<long long>(whole * 10 + digit, INT_MAX);
            else if (firstFraction < 0)
                firstFraction = digit;
            else if (digit != 0)
                restNonZero = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }

    // Round half to even.
    if (firstFraction > 5 || (firstFraction == 5 && (restNonZero || whole % 2 == 1)))
        whole = whole == INT_MAX ? INT_MAX : whole + 1;
    return static_cast<int>(negative ? -whole : whole);
}

JobOutcome RenderLandUseMap(const std::filesystem::path& path, RasterSurface& surface,
                            const LandUseColorTable& colors, const RecordProgress& progress)
{
    surface.Clear();
    InputFile file(path);
    MapPainter painter(surface, colors, progress);
    LineSplitter lines(painter);

    std::array<char, 64 * 1024> buffer;
    while (const std::size_t count = file.Read(buffer)) {
        if (!lines.Feed(buffer.data(), count))
            return JobOutcome::Stopped;
    }
    return lines.Finish() ? JobOutcome::Completed : JobOutcome::Stopped;
}

}  // namespace kasumida
