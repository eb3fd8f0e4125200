#pragma once

namespace kasumida {

class Platform;

// Puts right the saves that a killed program left unfinished and tells the
// user in one box what was done, before the window opens. Nothing is shown
// when there was nothing to put right.
void ReportUnfinishedSaves(Platform& platform);

}  // namespace kasumida
