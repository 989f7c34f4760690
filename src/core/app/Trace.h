#pragma once
// The trace file in the data folder (zem.dbg; each front end may name its own): emptied at each
// start, each entry appended verbatim and flushed. Safe from any thread; entries never interleave.
// A process holds its trace file locked: a second process of the same name at the same time writes
// a numbered file beside it ("zemconvert-2.dbg") instead of emptying the first one's.

#include <string>

// Names the trace file of this process (a plain name in the data folder); takes effect at the next
// TraceOpen. Call before LoadSettings.
void TraceSetFileName(const std::string& name);
// Where the trace file of this process is (the numbered one when it writes one), or would be; empty
// while the data folder is unknown.
std::string TraceFilePath();
// Opens (empties) the trace file; false when it cannot be created.
bool TraceOpen();
// Appends `text` verbatim (no line end added) and flushes. Null does nothing.
void TraceWrite(const char* text);
void TraceClose();
