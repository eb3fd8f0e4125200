#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/ui/form_support.h"

namespace kasumida::testing {

// Permission bits mean nothing to root; main() leaves root where it can.
inline bool PermissionsApply() { return ::geteuid() != 0; }

}  // namespace kasumida::testing
