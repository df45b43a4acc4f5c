#pragma once

#include "CardState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bcsim {

// One command parameter as the card sees it: its type (0 byte, 4 fixed string, 6 sized
// string), its bytes, and the most the answer may hold.
struct Param {
    int type = 0;
    std::string data;
    size_t room = 0;
};

// What lasts for one connection.
struct Connection {
    bool channel = false;
    bool pinVerified = false;
    bool lastPinWrong = false;
    bool masterVerified = false;
    int selected = 0;
    // Opened by the PIN (or on a card without one) and by the master PIN; see CardKeys.h.
    std::string dataKey;
    std::string masterPrivate;
    // The data key came from under the PIN, or verified the key fields' MAC: the card may seal
    // under it and write the MAC with it.
    bool keysProven = false;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
    // Ends the connection's state; the keys it held are overwritten.
    void reset();
};

// Runs one command of the card application on `card`; the answer replaces the parameters'
// data. Returns the status word; `changed` tells whether the card must be written back.
uint16_t runCommand(CardState& card, Connection& conn, int cla, int ins, std::vector<Param>& params, bool& changed);

} // namespace bcsim
