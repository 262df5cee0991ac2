#pragma once

// True when every other thread of this process runs Windows code, none is
// still starting. Wine crashes a process whose exit kills a thread that is
// still starting, so the test programs end only once this holds.
bool EveryThreadHasStarted();
