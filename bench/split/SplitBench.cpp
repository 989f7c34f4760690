// Opens the split dialog on a 640x480 and a 1920x1080 clip, side by side in one run, and reports the
// time from the start of opening to the first frame drawn in the video area (target: under 300 ms),
// and the resident memory the player adds with a file open. An open that shows no frame fails the
// run: it has no time to report, and leaving it out would flatter the rest.
// Usage: bench_split PROGRAM_FOLDER [ROUNDS] [--clip PATH]   (QT_QPA_PLATFORM=offscreen without a
// display); --clip measures that file alone instead of the two generated clips.

#include "app/AppFolder.h"
#include "mediatools/CSplitDlg.h"
#include "mediatools/PreviewPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool makeClip(const QString& path, const QString& size)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            "testsrc=size=" + size + ":rate=25:duration=10",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=frequency=440:sample_rate=44100:duration=10",
                            "-c:v",
                            "libx264",
                            "-preset",
                            "veryfast",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "aac",
                            path});
    return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

struct Sample
{
    bool shown = false; // a frame was drawn
    double firstFrameMs = 0;
    long playerKiB = 0;
};

// The opens of one clip: times and memory of those that showed a frame, and how many did not.
struct Series
{
    std::vector<double> ms;
    std::vector<double> kib;
    int failed = 0;

    void add(const Sample& s)
    {
        if (!s.shown) {
            ++failed;
            return;
        }
        ms.push_back(s.firstFrameMs);
        kib.push_back(double(s.playerKiB));
    }
};

Sample openOnce(const QString& path)
{
    const long before = residentKiB();
    QElapsedTimer clock;
    clock.start();
    CSplitDlg dlg;
    dlg.lengthSeconds = 10;
    dlg.sourcePath = path;
    dlg.show();
    Sample s;
    // The dialog opens the file before it shows; one the player could not open will show nothing.
    s.shown = dlg.canPreview && QTest::qWaitFor(
                                    [] {
                                        CPreviewGraph* graph = PreviewPlayer::Instance().graph();
                                        return graph && graph->framesRendered() > 0;
                                    },
                                    10000);
    if (s.shown)
        s.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    QTest::qWait(200); // let the player settle before measuring it
    s.playerKiB = residentKiB() - before;
    dlg.reject();
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Says which clips had opens that showed no frame; true when there were any.
bool reportFailures(const std::vector<std::pair<QString, const Series*>>& clips, int rounds)
{
    bool any = false;
    for (const auto& [name, series] : clips) {
        if (series->failed == 0)
            continue;
        any = true;
        std::printf("FAILED: %d of %d opens of %s showed no frame; this run measures nothing\n", series->failed, rounds,
                    qPrintable(name));
    }
    return any;
}

int benchOneClip(const QString& clip, int rounds)
{
    Series series;
    for (int i = 0; i < rounds; ++i)
        series.add(openOnce(clip));
    if (reportFailures({{clip, &series}}, rounds))
        return 1;
    std::printf("%d rounds, open to first frame of %s in the split dialog (median): %.0f ms; player memory %.1f "
                "MiB\n",
                rounds, qPrintable(clip), median(series.ms), median(series.kib) / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int clipAt = int(args.indexOf("--clip"));
    if (argc < 2 || (clipAt >= 0 && clipAt + 1 >= args.size())) {
        std::fprintf(stderr, "usage: bench_split PROGRAM_FOLDER [ROUNDS] [--clip PATH]\n");
        return 2;
    }
    const int rounds = argc > 2 && clipAt != 2 ? std::max(1, std::atoi(argv[2])) : 7;
    QTemporaryDir dir;
    SetAppFolders(std::string(argv[1]) + "/", dir.path().toStdString() + "/");
    CPreviewGraph::SetAudioOutput("null");
    if (clipAt >= 0)
        return benchOneClip(args.at(clipAt + 1), rounds);

    const QString small = dir.filePath("640x480.mp4");
    const QString large = dir.filePath("1920x1080.mp4");
    if (!makeClip(small, "640x480") || !makeClip(large, "1920x1080")) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }
    openOnce(small); // warm-up: libraries loaded, caches filled

    Series smallRun, largeRun;
    for (int i = 0; i < rounds; ++i) {
        // Alternate the order so that neither size profits from the other's warm caches.
        for (int k = 0; k < 2; ++k) {
            const bool isSmall = (i + k) % 2 == 0;
            (isSmall ? smallRun : largeRun).add(openOnce(isSmall ? small : large));
        }
    }
    if (reportFailures({{"640x480", &smallRun}, {"1920x1080", &largeRun}}, rounds))
        return 1;
    const double sm = median(smallRun.ms), lm = median(largeRun.ms);
    std::printf("%d rounds, open to first frame in the split dialog (median):\n", rounds);
    std::printf("  640x480:   %6.0f ms  (target < 300: %s)\n", sm, sm < 300 ? "ok" : "OVER");
    std::printf("  1920x1080: %6.0f ms  (target < 300: %s)\n", lm, lm < 300 ? "ok" : "OVER");
    std::printf("  ratio 1920x1080 / 640x480: %.2f\n", sm > 0 ? lm / sm : 0.0);
    std::printf("resident memory added by the player with the file open (median): 640x480 %.1f MiB, "
                "1920x1080 %.1f MiB; process total now %.1f MiB\n",
                median(smallRun.kib) / 1024.0, median(largeRun.kib) / 1024.0, residentKiB() / 1024.0);
    return 0;
}
