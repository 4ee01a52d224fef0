/*
 * Checks that ApplicationStateSource turns the platform's application-state announcements into
 * background and foreground events only when the application leaves or re-enters the active state,
 * and that nothing reaches the callback after stop. Each case builds a fresh source, gives it an
 * active baseline, plays its states and compares what the callback collected.
 */
#include "session/ApplicationStateSource.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace hortel::testing {
namespace {

using Event = VaultSessionEvent;

// The platform's announcements, sent as the platform would.
void announce(Qt::ApplicationState state) {
    emit qGuiApp->applicationStateChanged(state);
}

// Only the first change away from active counts. For example, Inactive, Hidden, Suspended gives a
// single background, and Hidden then Active gives background then foreground.
TEST(ApplicationStateSourceTest, OnlyEnteringAndLeavingTheActiveStateIsNews) {
    const struct {
        const char* name;
        std::vector<Qt::ApplicationState> states;
        std::vector<Event> heard;
    } cases[] = {
        {"deactivated", {Qt::ApplicationInactive}, {Event::background}},
        {"hidden after inactive",
         {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended},
         {Event::background}},
        {"back", {Qt::ApplicationHidden, Qt::ApplicationActive}, {Event::background, Event::foreground}},
        {"active again", {Qt::ApplicationActive}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationStateSource source;
        announce(Qt::ApplicationActive);
        std::vector<Event> heard;
        source.start([&](Event event) { heard.push_back(event); });
        // Whatever the platform's state at the start, the first announcement sets the baseline.
        announce(Qt::ApplicationActive);
        // Drops anything the baseline produced, so each case compares only the events caused by
        // its own states.
        heard.clear();
        for (const Qt::ApplicationState state : c.states)
            announce(state);
        EXPECT_EQ(heard, c.heard);
        // After stop, a full leave-and-return cycle must add nothing, so heard must still equal
        // the case's list.
        source.stop();
        announce(Qt::ApplicationInactive);
        announce(Qt::ApplicationActive);
        EXPECT_EQ(heard, c.heard);
    }
}

} // namespace
} // namespace hortel::testing
