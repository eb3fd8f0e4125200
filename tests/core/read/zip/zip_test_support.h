#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/read/byte_source.h"
#include "tests/core/read/trickle_source.h"

namespace kasumida::testing {

// Runs a shell command; its exit status, or -1 when it did not exit.
inline int Run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kasumida::testing
