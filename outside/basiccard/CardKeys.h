#pragma once

#include "CardApp.h"
#include "CardState.h"

#include <string>

namespace bcsim {

// The card's keys at rest (see FORMAT.md). Every slot key is sealed under the card's data key.
// The data key is kept sealed under the PIN (under the empty text while the card has none) and
// sealed to the master PIN's key pair, whose private half is sealed under the master PIN. The
// key fields carry a MAC under a key derived from the data key, so whoever lacks the PIN cannot
// change them unnoticed; and the card seals its data key only to a key pair that a connection
// proved with the master PIN, never to a public key the file merely names. A connection holds
// the data key once the card opened it.

// A new card's PIN and master PIN with their key records (an empty text: none); false when a
// derivation failed.
[[nodiscard]] bool initialiseKeys(CardState& card, const std::string& pin, const std::string& master);

// Opens the data key with `pin` into the connection, or makes it when the card has none yet;
// then reseals the PIN's records at the current cost and seals what an older card file or an
// earlier master change left open. False when the sealed data key does not open or the key
// fields do not verify under it (a damaged or altered file).
bool openDataKey(CardState& card, Connection& conn, const std::string& pin, bool& changed);
// The data key of the connection; on a card without PIN it is opened (or made) at once.
bool haveDataKey(CardState& card, Connection& conn, bool& changed);
// Seals the connection's data key under the card's new PIN (the empty text removes it).
[[nodiscard]] bool sealUnderNewPin(CardState& card, const Connection& conn, const std::string& pin);

// After a right master PIN: opens the private half (a card without a key pair, or whose public
// half is not the private one's, gets a new pair), reseals it at the current cost and, when the
// connection does not hold the data key yet, takes it from the master copy once the key fields
// verify under it.
void masterPinPresented(CardState& card, Connection& conn, const std::string& master, bool& changed);
// A new master PIN: the key pair is kept when the old one was opened in this connection, else a
// new one is made; an empty text removes the pair (and the master copy, once the card holds
// the data key). False when a derivation failed.
[[nodiscard]] bool sealUnderNewMasterPin(CardState& card, Connection& conn, const std::string& master);
// The data key from the master copy alone, checked against the key fields' MAC.
bool openDataKeyWithMaster(const CardState& card, const std::string& master, std::string& dataKey);

// A slot's key in clear (index 0-based), with the connection's data key; false when it is not
// known or the sealed key does not open.
bool slotKey(const CardState& card, const std::string& dataKey, size_t index, std::string& key);
// Seals `key` into the slot.
void storeSlotKey(CardState& card, const std::string& dataKey, size_t index, const std::string& key);
// A card file of version 1 keeps its keys in clear until the card can seal them, and a master
// PIN set while the data key was closed has no master copy yet: both are made once it opens.
void sealLeftoversWhenOpen(CardState& card, Connection& conn, bool& changed);
// After a command: the key fields' MAC anew, when the connection holds a proven data key; an
// older file gets its MAC, and so the new form, here.
void authenticateFields(CardState& card, const Connection& conn, bool& changed);

// Overwrites and empties.
void wipe(std::string& secret);

} // namespace bcsim
