#include "ProgressBoard.h"

#include <cstdio>
#include <ostream>

namespace {

std::string barLine(const std::string& name, int percent)
{
    constexpr int width = 30;
    const int filled = percent * width / 100;
    char pct[8];
    std::snprintf(pct, sizeof pct, "%3d%%", percent);
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + pct + " " + name;
}

} // namespace

ProgressBoard::ProgressBoard(std::ostream& out, std::ostream& err, bool terminal, int slots)
    : m_out(out), m_err(err), m_terminal(terminal)
{
    for (int i = 0; i < slots; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
        m_slots.back()->board = this;
    }
}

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
        m_out << barLine(s->name, s->last < 0 ? 0 : s->last) << "\n";
        ++m_drawn;
    }
    m_out << std::flush;
}

void ProgressBoard::start(Slot* slot, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    slot->name = name;
    slot->last = -1;
    set(slot, 0);
}

void ProgressBoard::set(Slot* slot, int percent)
{
    if (percent == slot->last || slot->name.empty())
        return;
    slot->last = percent;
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
        m_out << barLine(slot->name, slot->last < 0 ? 0 : slot->last) << "\n";
        slot->name.clear();
        drawBars();
    } else {
        slot->name.clear();
    }
}

void ProgressBoard::message(const std::string& line, bool error)
{
    std::lock_guard lock(m_mutex);
    if (m_terminal)
        clearBars();
    m_out << std::flush;
    (error ? m_err : m_out) << line << "\n" << std::flush;
    if (m_terminal)
        drawBars();
}

void ProgressBoard::callback(int percent, void* context)
{
    auto* slot = static_cast<Slot*>(context);
    std::lock_guard lock(slot->board->m_mutex);
    // The encoder reports 0 below 1 % and past the end; the list shows 1 then, and so do we.
    slot->board->set(slot, percent > 0 ? percent : 1);
}
