#pragma once
// The program's one preview player: at most one file open at a time, into a host widget. Every
// failure is a false result; a file that cannot be played still leaves a player in place, whose
// GetLength is false (that is how the split dialog learns that preview is impossible). GUI thread
// only.

#include "mediatools/CPreviewGraph.h"

#include <QString>

#include <memory>
#include <string>

class QObject;
class QWidget;

class PreviewPlayer
{
public:
    static PreviewPlayer& Instance();

    // Closes any open file, then opens `path` paused on its first frame over `videoHost`. The wait
    // for the file is bounded (CPreviewGraph::OpenTimeout()).
    bool Open(const QString& path, QWidget* videoHost, QObject* notify);
    // The last Open gave up because the file did not open within the bound.
    bool OpenTimedOut() const { return m_graph && m_graph->openTimedOut(); }
    bool Close();
    bool Play();
    // To the key frame at or before `seconds`; `exact`: to the frame at that time.
    bool SetPosition(double seconds, bool exact = false);
    bool GetPosition(double& seconds) const;
    bool GetLength(double& seconds) const;

    CPreviewGraph* graph() const { return m_graph.get(); }
    const std::string& path() const { return m_path; }

private:
    PreviewPlayer() = default;
    ~PreviewPlayer();

    std::unique_ptr<CPreviewGraph> m_graph;
    std::string m_path;
};
