/*
 * Admits derivations through a ticketed gate: enter draws a number and waits until that number is
 * served and the running count is below the limit, leave frees the place, and every change wakes
 * all waiters to check again.
 */
#include "DerivationGate.h"

#include <algorithm>
#include <thread>

namespace vmqe {

namespace {

unsigned cores() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace

DerivationGate& DerivationGate::instance()
{
    static DerivationGate gate;
    return gate;
}

DerivationGate::DerivationGate() : m_limit(cores()) {}

unsigned DerivationGate::limit()
{
    std::lock_guard lock(m_mutex);
    return m_limit;
}

void DerivationGate::setLimit(unsigned limit)
{
    std::lock_guard lock(m_mutex);
    m_limit = limit == 0 ? cores() : limit;
    m_turn.notify_all();
}

unsigned DerivationGate::peak()
{
    std::lock_guard lock(m_mutex);
    return m_peak;
}

void DerivationGate::resetPeak()
{
    std::lock_guard lock(m_mutex);
    // Starts from the derivations still running, not from zero.
    m_peak = m_active;
}

void DerivationGate::enter()
{
    std::unique_lock lock(m_mutex);
    const uint64_t ticket = m_nextTicket++;
    // A later ticket never passes an earlier one, even when a place is free, so the order of
    // arrival holds.
    m_turn.wait(lock, [&] { return ticket == m_serving && m_active < m_limit; });
    ++m_serving;
    ++m_active;
    m_peak = std::max(m_peak, m_active);
    // The next in line may fit as well.
    m_turn.notify_all();
}

void DerivationGate::leave()
{
    std::lock_guard lock(m_mutex);
    --m_active;
    m_turn.notify_all();
}

} // namespace vmqe
