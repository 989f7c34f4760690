/*
 * Keeps one CPreviewGraph behind a single static instance. Open records the absolute path as
 * bytes, drops any earlier graph, and builds a new one that renders the file and then pauses.
 * Close stops the graph and clears its notify target before destroying it. Play, position and
 * length calls forward to the graph, and they do nothing or give false while no graph exists.
 */
#include "mediatools/PreviewPlayer.h"

#include "app/FileNames.h"

#include <QFileInfo>

PreviewPlayer& PreviewPlayer::Instance()
{
    static PreviewPlayer instance;
    return instance;
}

PreviewPlayer::~PreviewPlayer()
{
    Close();
}

bool PreviewPlayer::Open(const QString& path, QWidget* videoHost, QObject* notify)
{
    // An absolute path is never taken for a stream address or a player option.
    m_path = path.isEmpty() ? std::string() : FileNameToBytes(QFileInfo(path).absoluteFilePath()).toStdString();
    Close();
    m_graph = std::make_unique<CPreviewGraph>();
    if (m_graph->CreateGraph()) {
        m_graph->SetDisplayWindow(videoHost);
        m_graph->SetNotifyWindow(notify);
        m_graph->RenderFile(m_path);
        // Pausing rather than running leaves the file loaded but still until Play calls RunGraph.
        m_graph->PauseGraph();
    }
    return true;
}

bool PreviewPlayer::Close()
{
    if (m_graph) {
        m_graph->StopGraph();
        m_graph->SetNotifyWindow(nullptr);
        m_graph.reset();
    }
    return true;
}

bool PreviewPlayer::Play()
{
    if (m_graph)
        m_graph->RunGraph();
    return true;
}

bool PreviewPlayer::SetPosition(double seconds, bool exact)
{
    // With no graph this gives false without touching anything; otherwise it gives the graph's own
    // answer.
    return m_graph && m_graph->SetCurrentPosition(seconds, exact);
}

bool PreviewPlayer::GetPosition(double& seconds) const
{
    return m_graph && m_graph->GetCurrentPosition(seconds);
}

bool PreviewPlayer::GetLength(double& seconds) const
{
    return m_graph && m_graph->GetDuration(seconds);
}
