// The small records that the window's input, grid and pacing logic share with the event loop:
// what a window event asks the loop to do, the window's copy of the protection panel image, and
// a key for the open panel. Plain values, no behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "orvel_tesku/panneau/panneau.hpp"

namespace orvel_app {

// What the event loop must do after one window event.
enum class ActionFenetre : std::uint8_t {
    Aucune = 0,
    NouvelleFenetre = 1,
    NouvelOnglet = 2,  // there are no native tabs: the loop opens a window with this one's tab id
    Fermer = 3,
    Quitter = 4,
    OuvrirPanneau = 5,
    Defaire = 6,
    Accepter = 7,
};

// The protection panel as text, as the protection thread publishes it; each window keeps a copy.
struct ImagePanneau {
    std::string ecran;               // the full-screen panel, empty while it is closed
    std::vector<std::string> barre;  // the status-bar lines to show
    std::vector<std::string> repos;  // the idle status-bar lines
    std::uint64_t generation = 0;    // 0 until a first image was published, then +1 each time
    std::uint64_t etat = 0;          // 0 closed, 10 list, 20 detail; +1 while presence is awaited
    std::uint64_t refus = 0;         // panel operations that returned false
    std::uint64_t derniere_commande = 0;
    bool ecran_ouvert = false;
    bool sans_barre = false;  // the panel gave no status-bar lines of its own
    bool revue = false;
    bool suivi = false;    // a job's copy is followed live
    bool attente = false;  // an action waits for the person's presence
};

// One key or click for the open panel, as the panel reads it.
using GenreTouche = orvel_tesku::panneau::GenreTouche;
using TouchePanneau = orvel_tesku::panneau::Touche;

// The three protection commands that a window sends besides panel keys (⌘J, ⌘Z, ⌘A).
enum class CommandePanneau : std::uint8_t { Ouvrir, Defaire, Accepter };

// One step of scripted panel input: a key for the open panel or a command.
using EtapeSaisiePanneau = std::variant<TouchePanneau, CommandePanneau>;

}  // namespace orvel_app
