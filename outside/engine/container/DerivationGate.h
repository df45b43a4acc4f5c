#pragma once

// Key derivations are costly in memory (scrypt up to 128 MiB each) and time: at most as many run
// at once in this process as the processor has cores, and the others wait their turn in the
// order they came. So what any number of requests ask for keeps the memory bounded.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vmqe {

class DerivationGate {
public:
    static DerivationGate& instance();

    // Holds one place for the life of the object.
    class Place {
    public:
        explicit Place(DerivationGate& gate) : m_gate(gate) { m_gate.enter(); }
        ~Place() { m_gate.leave(); }
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

    private:
        DerivationGate& m_gate;
    };

    unsigned limit();
    // 0 gives back the number of cores.
    void setLimit(unsigned limit);
    // The most derivations that ran at once since the last reset.
    unsigned peak();
    void resetPeak();

private:
    DerivationGate();
    void enter();
    void leave();

    std::mutex m_mutex;
    std::condition_variable m_turn;
    unsigned m_limit;
    unsigned m_active = 0;
    unsigned m_peak = 0;
    uint64_t m_nextTicket = 0;
    uint64_t m_serving = 0;
};

} // namespace vmqe
