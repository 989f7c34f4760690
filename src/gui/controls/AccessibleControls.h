#pragma once
// What screen readers are told about a drop-down list, whose standard description falls short: it is
// named by its accessible name or its label (the standard one on this desktop is named by the entry
// it shows, so "Bitrate" and "Frame Rate" both sound like "768"). Installing is process-wide and done
// once however often it is called; windows that have drop-down lists call it. GUI thread only.

void InstallAccessibleControls();

class QAbstractSpinBox;
class QString;
// Names a spin box and the text field inside it: a screen reader reads that field, which has no label
// of its own.
void NameSpinBox(QAbstractSpinBox* box, const QString& name);
