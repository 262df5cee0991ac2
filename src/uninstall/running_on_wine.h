#pragma once

// Whether this process runs on Wine, where links and volume numbers behave
// unlike Windows; asked once.
bool RunningOnWine();
