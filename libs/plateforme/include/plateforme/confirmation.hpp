// The person's confirmation of a decision, asked in a graphical dialog (pinentry), never on a
// terminal: the program that asks may itself be driven through a terminal that an assistant
// can write to. Three outcomes: confirmed, cancelled, or an error (no display, no dialog
// program, a dialog that failed).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "socle/resultat.hpp"

namespace plateforme::confirmation {

enum class Reponse : unsigned char { Confirmee, Annulee };

struct Demande {
    std::string description;     // the question, shown as it is (escaped for the dialog's protocol)
    std::string bouton_ok;       // empty: the dialog's own label
    std::string bouton_annuler;  // empty: the dialog's own label
    std::filesystem::path programme = "/usr/bin/pinentry-gtk-2";
};

// Shows the dialog and waits for the person. The error is a text for the person.
[[nodiscard]] socle::Resultat<Reponse, std::string> demander(const Demande& demande);

// A text as one argument of the dialog's line protocol: "%", CR, LF and every other control
// character percent-encoded.
[[nodiscard]] std::string echapper(std::string_view texte);

}  // namespace plateforme::confirmation
