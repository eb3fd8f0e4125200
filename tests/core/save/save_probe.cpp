// A small program that saves once, or puts right what an interrupted save
// left, so that the tests can kill a save at any system call and then start
// again.
//
//   kasumida_save_probe [--as-nobody] save PATH SIZE
//   kasumida_save_probe [--as-nobody] recover
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/save/file_output.h"
#include "core/save/save_recovery.h"

namespace {

const char* OutcomeName(kasumida::RecoveredSave::Outcome outcome)
{
    using Outcome = kasumida::RecoveredSave::Outcome;
    switch (outcome) {
    case Outcome::OldRestored: return "old-restored";
    case Outcome::OldKept: return "old-kept";
    case Outcome::NewKept: return "new-kept";
    case Outcome::NotMade: return "not-made";
    case Outcome::Whole: return "whole";
    case Outcome::NotRecovered: return "not-recovered";
    }
    return "?";
}

}  // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "--as-nobody") {
        args.erase(args.begin());
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            return 3;
    }
    try {
        if (args.size() == 3 && args[0] == "save") {
            // The same bytes for the same size every time, none of them a
            // byte of the tests' old files.
            std::vector<std::uint8_t> bytes(std::stoul(args[2]));
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = static_cast<std::uint8_t>('A' + i % 23);
            kasumida::WriteFileReplacing(args[1], bytes);
            return 0;
        }
        if (args.size() == 1 && args[0] == "recover") {
            for (const auto& save : kasumida::RecoverUnfinishedSaves())
                std::printf("%s %s\n", OutcomeName(save.outcome), save.file.c_str());
            return 0;
        }
    } catch (const kasumida::Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: kasumida_save_probe [--as-nobody] save PATH SIZE | recover\n");
    return 2;
}
