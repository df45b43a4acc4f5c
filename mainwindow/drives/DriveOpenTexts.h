#pragma once

// The texts of a failed open that the window's open and the remote open share.

namespace vmq {

inline constexpr const char* kNoDrive = "Keine gültige Velmorande Quor Datei!";
inline constexpr const char* kNoFreeSlotText
    = "Es sind keine freien Plätze mehr verfügbar.\r\n"
      "Um dieses Laufwerk einzubinden, muß zunächst ein anderes aus dem System entfernet werden.";
inline constexpr const char* kNoLetter
    = "Anscheinend sind alle Laufwerksbuchstaben in Ihrem System vergeben. Bitte trennen Sie mindestens ein "
      "Laufwerk.<br>TIPP: Gelegentlich sind Laufwerksbuchstaben für nicht mehr vorhandene Netzwerkresourcen "
      "vergeben, die Sie problemlos freigeben können!";
inline constexpr const char* kLetterTaken
    = "Das Laufwerk kann nicht unter dem Buchstaben %s geladen werden. Der Laufwerksbuchstabe ist bereits vergeben!";

} // namespace vmq
