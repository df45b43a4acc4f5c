#pragma once

#include "CardApp.h"
#include "CardState.h"

#include <string>

namespace bcsim {

// The card's keys at rest (see FORMAT.md). Every slot key is sealed under the card's data key.
// The data key is kept sealed under the PIN (under the empty text while the card has none) and
// sealed to the master PIN's key pair, whose private half is sealed under the master PIN: the
// public half lets the card make the master copy whenever it holds the data key, without the
// master PIN. A connection holds the data key once the card opened it.

// A new card's PIN and master PIN with their key records (an empty text: none).
void initialiseKeys(CardState& card, const std::string& pin, const std::string& master);

// Opens the data key with `pin` into the connection, or makes it when the card has none yet;
// then seals what an older card file or an earlier master change left open. False when the
// sealed data key does not open (a damaged file).
bool openDataKey(CardState& card, Connection& conn, const std::string& pin, bool& changed);
// The data key of the connection; on a card without PIN it is opened (or made) at once.
bool haveDataKey(CardState& card, Connection& conn, bool& changed);
// Seals the connection's data key under the card's new PIN (the empty text removes it).
void sealUnderNewPin(CardState& card, const Connection& conn, const std::string& pin);

// After a right master PIN: opens the private half (a card without a key pair gets one) and,
// when the connection does not hold the data key yet, takes it from the master copy.
void masterPinPresented(CardState& card, Connection& conn, const std::string& master, bool& changed);
// A new master PIN: the key pair is kept when the old one was opened in this connection, else a
// new one is made; an empty text removes the pair and the master copy.
void sealUnderNewMasterPin(CardState& card, Connection& conn, const std::string& master);
// The data key from the master copy alone.
bool openDataKeyWithMaster(const CardState& card, const std::string& master, std::string& dataKey);

// A slot's key in clear (index 0-based), with the connection's data key; false when it is not
// known or the sealed key does not open.
bool slotKey(const CardState& card, const std::string& dataKey, size_t index, std::string& key);
// Seals `key` into the slot.
void storeSlotKey(CardState& card, const std::string& dataKey, size_t index, const std::string& key);
// A card file of version 1 keeps its keys in clear until the card can seal them, and a master
// PIN set while the data key was closed has no master copy yet: both are made once it opens.
void sealLeftoversWhenOpen(CardState& card, Connection& conn, bool& changed);

// Overwrites and empties.
void wipe(std::string& secret);

} // namespace bcsim
