#pragma once
// The trace file zem.dbg in the data folder: emptied at each start, each entry appended verbatim
// and flushed. Safe from any thread; entries never interleave.

// Opens (empties) zem.dbg; false when it cannot be created.
bool TraceOpen();
// Appends `text` verbatim (no line end added) and flushes. Null does nothing.
void TraceWrite(const char* text);
void TraceClose();
