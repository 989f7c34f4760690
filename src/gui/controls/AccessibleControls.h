#pragma once
// What screen readers are told about two kinds of control whose standard description falls short:
// a drop-down list is named by its accessible name or its label (the standard one on this desktop
// is named by the entry it shows, so "Bitrate" and "Frame Rate" both sound like "768"), and a
// CLinkLabel is a link that can be pressed. Installing is process-wide and done once however often
// it is called; windows that have such controls call it. GUI thread only.

void InstallAccessibleControls();
