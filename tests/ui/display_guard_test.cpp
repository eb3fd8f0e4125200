/*
 * Checks that DisplayFailureText turns the platforms Qt reports trying, plus an environment
 * lookup, into the single line shown when no window can open. When Qt reports nothing, the
 * expected text falls back to the displays the environment asks for. Each case gets its own
 * SCOPED_TRACE so a failure names the scenario.
 */
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/display_guard.h"

namespace kasumida {
namespace {

TEST(DisplayGuardTest, TheLineNamesEveryDisplayTried)
{
    // The shorter advice appears only where X alone was named; every text that mentions Wayland or
    // another platform gets the longer advice that selects the X platform explicitly.
    const std::string xAdvice = "; to run without a desktop, use a virtual screen: xvfb-run -a kasumida";
    const std::string otherAdvice =
        "; to run without a desktop, use a virtual X screen: QT_QPA_PLATFORM=xcb xvfb-run -a kasumida";
    struct Case {
        const char* what;
        std::vector<TriedPlatform> tried;
        std::map<std::string, std::string> environment;
        std::string text;
    };
    // A tried entry given false, as in the Wayland plugin and bogus cases, produces the wording
    // about a missing plugin or platform instead of an unreachable display.
    const Case cases[] = {
        {"no X server", {{"xcb"}}, {{"DISPLAY", ":97"}},
         "could not open the X display \":97\" (DISPLAY)" + xAdvice},
        {"no Wayland compositor, then no X", {{"wayland"}, {"xcb"}}, {{"WAYLAND_DISPLAY", "gone"}},
         "could not open the Wayland display \"gone\" (WAYLAND_DISPLAY) nor an X display (DISPLAY is unset)" +
             otherAdvice},
        {"no Wayland plugin", {{"wayland", false}}, {{"WAYLAND_DISPLAY", "wayland-1"}},
         "could not open the Wayland display \"wayland-1\" (WAYLAND_DISPLAY), for want of Qt's Wayland platform "
         "plugin (Debian package qt6-wayland)" + otherAdvice},
        {"Wayland's default socket, by two plugins", {{"wayland-egl"}, {"wayland"}}, {},
         "could not open the Wayland display \"wayland-0\" (WAYLAND_DISPLAY is unset)" + otherAdvice},
        {"an unknown platform", {{"bogus", false}}, {{"QT_QPA_PLATFORM", "bogus"}},
         "could not open the platform \"bogus\" (QT_QPA_PLATFORM), which this Qt does not have" + otherAdvice},
        // Qt said nothing about what it tried: what the environment asks for.
        {"silent, X", {}, {{"DISPLAY", ":5"}}, "could not open the X display \":5\" (DISPLAY)" + xAdvice},
        {"silent, Wayland session", {}, {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":5"}},
         "could not open the Wayland display \"wayland-0\" (WAYLAND_DISPLAY is unset) nor the X display \":5\" "
         "(DISPLAY)" + otherAdvice},
        {"silent, chosen platforms", {}, {{"QT_QPA_PLATFORM", "wayland:opt;xcb"}, {"WAYLAND_DISPLAY", "w"}},
         "could not open the Wayland display \"w\" (WAYLAND_DISPLAY) nor an X display (DISPLAY is unset)" +
             otherAdvice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names absent from the case's map come back as an empty string, so an unset variable
        // reaches DisplayFailureText the same way an empty one would.
        const auto lookup = [&c](const char* name) {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::string() : found->second;
        };
        // The common prefix is added here so each case spells out only the part that varies.
        EXPECT_EQ(DisplayFailureText(c.tried, lookup), "cannot open the window: " + c.text);
    }
}

}  // namespace
}  // namespace kasumida
