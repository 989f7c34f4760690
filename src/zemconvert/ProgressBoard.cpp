/*
 * Draws per-file progress for a run. start, finish, message and callback take the board's mutex,
 * and set expects the caller to hold it already. On a terminal, every change erases the m_drawn
 * bar lines it drew last and draws them again below any new message, adding a total line when the
 * run has two files or more. Otherwise each new percentage goes out as a line of its own. Each
 * slot's time-left estimator and the run's estimator are fed from m_clock.
 */
#include "ProgressBoard.h"

#include <chrono>
#include <cstdio>
#include <ostream>

namespace {

const char* const kDot = " \u00b7 ";

std::string barLine(const std::string& name, int percent, const std::string& left = {})
{
    constexpr int width = 30;
    // For example, 37 % fills 37*30/100 = 11 cells with '#' and leaves 19 cells as '.'.
    const int filled = percent * width / 100;
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", percent);
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + pct +
           (left.empty() ? std::string() : kDot + left) + " " + name;
}

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

ProgressBoard::ProgressBoard(std::ostream& out, std::ostream& err, bool terminal, int slots, int files,
                             std::function<double()> clock)
    : m_out(out), m_err(err), m_terminal(terminal), m_files(files), m_clock(clock ? std::move(clock) : steadySeconds)
{
    for (int i = 0; i < slots; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
        m_slots.back()->board = this;
    }
}

// ESC[nF moves the cursor up n lines to the start of a line, and ESC[J clears from there to the
// end of the screen.
void ProgressBoard::clearBars()
{
    // Back to the first bar line; everything below it is cleared.
    if (m_drawn > 0)
        m_out << "\x1b[" << m_drawn << "F\x1b[J";
    m_drawn = 0;
}

void ProgressBoard::drawBars()
{
    for (const auto& s : m_slots) {
        if (s->name.empty())
            continue;
        // A slot that has started but has not reported yet (last -1) is drawn at 0 %.
        m_out << barLine(s->name, s->last < 0 ? 0 : s->last, TimeLeftText(s->timeLeft.secondsLeft())) << "\n";
        ++m_drawn;
    }
    if (const std::string total = totalLine(); !total.empty()) {
        m_out << total << "\n";
        ++m_drawn;
    }
    m_out << std::flush;
}

std::string ProgressBoard::totalLine()
{
    // Only worth a line when there is more than the one bar to sum up.
    if (m_files < 2)
        return {};
    // Each finished file counts as 100 and is averaged over all files. For example, with 5 files,
    // 1 finished and bars at 50 and 20, the sum is 170, which gives "Total 34%" for "files 2, 3 of
    // 5".
    int sum = m_finished * 100;
    std::string numbers;
    for (const auto& s : m_slots) {
        if (s->name.empty())
            continue;
        sum += s->last < 0 ? 0 : s->last;
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(s->number);
    }
    if (numbers.empty())
        return {};
    m_runTimeLeft.feed(m_clock(), static_cast<double>(sum) / m_files);
    const std::string left = TimeLeftText(m_runTimeLeft.secondsLeft());
    return "Total " + std::to_string(sum / m_files) + "%" + (left.empty() ? std::string() : kDot + left) + " \u2014 " +
           (numbers.find(',') == std::string::npos ? "file " : "files ") + numbers + " of " + std::to_string(m_files);
}

void ProgressBoard::start(Slot* slot, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    slot->name = name;
    // Resetting `last` to -1 makes sure the set(slot, 0) below is not skipped as a repeat.
    slot->last = -1;
    slot->number = ++m_started;
    slot->timeLeft.reset();
    set(slot, 0);
}

void ProgressBoard::set(Slot* slot, int percent)
{
    // Repeated percentages and slots that have finished draw nothing.
    if (percent == slot->last || slot->name.empty())
        return;
    slot->last = percent;
    slot->timeLeft.feed(m_clock(), percent);
    if (m_terminal) {
        clearBars();
        drawBars();
    } else {
        m_out << slot->name << ": " << percent << "%\n" << std::flush;
    }
}

void ProgressBoard::finish(Slot* slot)
{
    std::lock_guard lock(m_mutex);
    if (m_terminal) {
        // The finished bar stays on the screen as a line of its own.
        clearBars();
        // The bar is redrawn without its time left before the slot is cleared, so drawBars leaves
        // it out.
        m_out << barLine(slot->name, slot->last < 0 ? 0 : slot->last) << "\n";
        slot->name.clear();
        ++m_finished;
        drawBars();
    } else {
        slot->name.clear();
        ++m_finished;
    }
}

void ProgressBoard::message(const std::string& line, bool error)
{
    std::lock_guard lock(m_mutex);
    if (m_terminal)
        clearBars();
    // The normal output is flushed before anything is written to the error output, so the two
    // streams appear in order.
    m_out << std::flush;
    (error ? m_err : m_out) << line << "\n" << std::flush;
    if (m_terminal)
        drawBars();
}

void ProgressBoard::callback(int percent, void* context)
{
    auto* slot = static_cast<Slot*>(context);
    // The lock is taken here because set does not lock for itself.
    std::lock_guard lock(slot->board->m_mutex);
    // The encoder reports 0 below 1 % and past the end; the list shows 1 then, and so do we.
    slot->board->set(slot, percent > 0 ? percent : 1);
}
