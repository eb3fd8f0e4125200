#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kasumida {

// The one way a failure leaves the core: what() is a human-readable
// description in UTF-8, ready to be shown to the user. Lines are separated by
// a single carriage return, as in every message the window shows.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data file does not exist although its folder does. The window tells
// this apart from every other failure.
class FileNotFound : public Error {
public:
    explicit FileNotFound(const std::filesystem::path& path);
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

enum class FileAction { Open, Read, Save };

// Builds the description of a failed file operation: the file's name, then the
// cause in Japanese. A cause without a text of its own gets a general one that
// names the error as the system does, in brackets.
std::string DescribeFileError(const std::filesystem::path& path, FileAction action, int errorNumber);
std::string DescribeFileError(const std::filesystem::path& path, FileAction action, std::string_view cause);

// A path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& path);

}  // namespace kasumida
