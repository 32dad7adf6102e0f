#pragma once
// Delay-loaded DLLs from the system folder only.

// From the next delay-loaded call on, every delay-loaded DLL is mapped by its
// full path in the system folder (its own imports then searched from there
// first), on every Windows version: where SetDefaultDllDirectories is missing
// (Windows XP, Vista, 7 without KB2533623) a load by bare name would search
// the program's folder first. A DLL that is not in the system folder counts
// as missing: its first call raises the delay-load exception instead of
// taking a copy from elsewhere. Any thread; call early in the process.
void LoadDelayLoadedDllsFromSystemFolder();
