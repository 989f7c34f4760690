#pragma once
// zemconvert's progress display for one or more files converting at once. On a terminal each file in
// progress has a line with a redrawn bar; messages are written above those lines. Otherwise every new
// percentage is a line of its own ("clip.mp4: 37%"). On a terminal each bar also says how long its
// file still takes, and a last line the whole run's progress and time left ("Total  37% · 4:10 left —
// file 2 of 5"). Any thread: the converting workers, and the signal thread for the 100 after a stop.

#include "engine/TimeLeft.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ProgressBoard
{
public:
    // One file's place on the board; its address is the progress callback's context.
    struct Slot
    {
        ProgressBoard* board = nullptr;
        std::string name; // empty while the slot converts nothing
        int last = -1;
        int number = 0; // the file's place in the run, from 1
        TimeLeftEstimator timeLeft;
    };

    // `files`: how many files the run converts, for the total line. `clock` gives seconds from any
    // fixed point (a steady clock when empty).
    ProgressBoard(std::ostream& out, std::ostream& err, bool terminal, int slots, int files = 0,
                  std::function<double()> clock = {});

    Slot* slot(int index) { return m_slots[static_cast<std::size_t>(index)].get(); }
    void start(Slot* slot, const std::string& name);
    void finish(Slot* slot);
    // A whole line of text (without its line end) for the output, or the error output with `error`,
    // kept apart from the bars.
    void message(const std::string& line, bool error = false);

    // The engine's progress callback; the context is a Slot.
    static void callback(int percent, void* context);

private:
    void set(Slot* slot, int percent);
    void clearBars();
    void drawBars();
    std::string totalLine();

    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_terminal;
    std::vector<std::unique_ptr<Slot>> m_slots;
    int m_drawn = 0; // bar lines on the screen below the messages
    int m_files;
    int m_started = 0;
    int m_finished = 0;
    std::function<double()> m_clock;
    TimeLeftEstimator m_runTimeLeft;
};
