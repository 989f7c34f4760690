#pragma once
// zemconvert's progress display for one or more files converting at once. On a terminal each file in
// progress has a line with a redrawn bar; messages are written above those lines. Otherwise every new
// percentage is a line of its own ("clip.mp4: 37%"). Any thread: the converting workers, and the
// signal thread for the 100 after a stop.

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
    };

    ProgressBoard(std::ostream& out, std::ostream& err, bool terminal, int slots);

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

    std::mutex m_mutex;
    std::ostream& m_out;
    std::ostream& m_err;
    bool m_terminal;
    std::vector<std::unique_ptr<Slot>> m_slots;
    int m_drawn = 0; // bar lines on the screen below the messages
};
