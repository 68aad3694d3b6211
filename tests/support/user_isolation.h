// Every test process runs apart from the settings of whoever runs the
// suite: their settings file, preferences, queue and tool variables would
// otherwise change what the programs under test do.
#pragma once

#include <string>

namespace vexa::test {

// Points HOME and XDG_CONFIG_HOME at fresh, empty folders of this process
// and XDG_STATE_HOME at the build tree's state folder, and unsets the
// variables a user may export that change what vexa does: every VEXA_*
// (but the tests' own VEXA_TEST_*), NO_COLOR and COLUMNS. Runs once, before
// main, in every test program; a test that tests one of these sets its
// own. The folders are removed when the process that made them exits.
void isolateFromUser();

// The private folder holding that home and config home.
std::string privateUserFolder();

}  // namespace vexa::test
