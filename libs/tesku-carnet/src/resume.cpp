/*
 * Checks the text fields of the journal's summaries and lists the file versions they refer to.
 * Resume::valider visits the variant with Validation, whose overload for the kind held passes its
 * fields to the small checks above it; those call the est_ predicates and valider_chemin and turn
 * a no into a refusal text. The first field that fails ends the check, so a summary with several
 * malformed fields still gets a single refusal. No state is kept between calls.
 */
#include "tesku_carnet/resume.hpp"

#include "socle/unicode.hpp"
#include "socle/utf8.hpp"
#include "tesku_objets/cbor/codec.hpp"
#include "tesku_objets/chemin.hpp"

TESKU_CBOR_INSTANCIER(tesku_carnet::RefVersion);
TESKU_CBOR_INSTANCIER(tesku_carnet::resume::FichierFusion);
TESKU_CBOR_INSTANCIER(tesku_carnet::resume::IntituleCarte);

namespace tesku_carnet::resume {

namespace {

// Unlike std::isalnum, these ranges do not depend on the locale and accept a negative char: a byte
// of a multi-byte UTF-8 character simply matches none of them.
bool ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool chiffre(char c) {
    return c >= '0' && c <= '9';
}

// Each check passes, or gives the refusal text of its field.
using Refus = socle::Resultat<void, std::string>;

// The field's name leads the refusal, and the refused text itself is not repeated in it: "a b" in
// `regle` gives "regle : identifiant mal formé".
Refus identifiant(std::string_view nom, std::string_view t) {
    if (est_identifiant(t)) return {};
    return socle::echec(std::string(nom) + " : identifiant mal formé");
}
Refus chemin(std::string_view t) {
    if (valider_chemin(t)) return {};
    return socle::echec(std::string("chemin relatif mal formé"));
}
Refus domaine(std::string_view t) {
    if (est_domaine(t)) return {};
    return socle::echec(std::string("domaine mal formé"));
}
Refus composant(std::string_view t) {
    if (est_composant(t)) return {};
    return socle::echec(std::string("composant mal formé"));
}

// Of the parameters, only those holding a path are checked; the other alternatives pass as they
// are.
Refus intitule(const IntituleCarte& i) {
    ESSAYER(identifiant("gabarit", i.gabarit));
    for (const auto& p : i.parametres)
        if (const auto* c = std::get_if<ParametreChemin>(&p)) ESSAYER(chemin(c->valeur));
    return {};
}

Refus fichier(const FichierFusion& f) {
    ESSAYER(chemin(f.chemin));
    if (f.chemin_avant) ESSAYER(chemin(*f.chemin_avant));
    return {};
}

// An absent value passes, so a setting may lack its former or its new value. A code or a path is
// checked by its own rule, and other kinds of value hold nothing tested here.
Refus valeur(const std::optional<ValeurReglage>& v) {
    if (!v) return {};
    if (const auto* c = std::get_if<ValeurCode>(&*v)) return identifiant("code", c->valeur);
    if (const auto* c = std::get_if<ValeurChemin>(&*v)) return chemin(c->valeur);
    return {};
}

Refus pret(const PretCarnet& p) {
    ESSAYER(domaine(p.domaine));
    if (p.motif) return identifiant("motif", *p.motif);
    return {};
}

// std::visit needs a call for each alternative of the variant, so a new kind of summary does not
// compile until it has its overload here, even one that checks nothing.
struct Validation {
    Refus operator()(const OuvertureCarnet& o) const {
        ESSAYER(identifiant("assistant", o.assistant));
        if (o.assistant_version && !est_version(*o.assistant_version))
            return socle::echec(std::string("assistant_version : version mal formée"));
        if (o.adaptateur_version && !est_version(*o.adaptateur_version))
            return socle::echec(std::string("adaptateur_version : version mal formée"));
        return {};
    }
    Refus operator()(const TransitionCarnet& t) const {
        if (t.motif) return identifiant("motif", *t.motif);
        return {};
    }
    Refus operator()(const CartesCarnet& c) const {
        for (const auto& p : c.par_regle) ESSAYER(identifiant("regle", p.regle));
        for (const auto& b : c.bilans) ESSAYER(identifiant("double", b.double_));
        if (c.principale) return intitule(*c.principale);
        return {};
    }
    Refus operator()(const DecisionCarnet& d) const {
        ESSAYER(identifiant("carte", d.carte));
        ESSAYER(identifiant("regle", d.regle));
        ESSAYER(intitule(d.intitule));
        for (const auto& c : d.chemins) ESSAYER(chemin(c));
        return {};
    }
    Refus operator()(const RetenueCarnet& rt) const {
        ESSAYER(identifiant("action", rt.action));
        ESSAYER(identifiant("regle", rt.regle));
        const auto& h = rt.resume_hote;
        if (h.destinataire && !est_destinataire(*h.destinataire))
            return socle::echec(std::string("destinataire mal formé"));
        if (h.site) ESSAYER(domaine(*h.site));
        // The pair's second half is the currency code; the amount in the first half is not
        // examined.
        if (h.montant && !est_devise(h.montant->second))
            return socle::echec(std::string("devise hors ISO 4217"));
        return {};
    }
    Refus operator()(const FusionCarnet& f) const {
        for (const auto& x : f.fichiers) ESSAYER(fichier(x));
        for (const auto& d : f.dossiers_crees) ESSAYER(chemin(d));
        return {};
    }
    Refus operator()(const DefaireCarnet& d) const {
        ESSAYER(identifiant("travail_defait", d.travail_defait));
        for (const auto& x : d.fichiers) ESSAYER(fichier(x.fichier));
        for (const auto& x : d.non_rendables) ESSAYER(chemin(x.chemin));
        for (const auto& x : d.dossiers_retires) ESSAYER(chemin(x));
        return {};
    }
    Refus operator()(const PurgeCarnet& p) const {
        for (const auto& t : p.travaux) ESSAYER(identifiant("travail", t));
        return {};
    }
    Refus operator()(const ReglageCarnet& r) const {
        ESSAYER(identifiant("nom", r.nom));
        ESSAYER(valeur(r.ancienne));
        return valeur(r.nouvelle);
    }
    Refus operator()(const AidantCarnet& a) const {
        return identifiant("association", a.association);
    }
    Refus operator()(const PretOuvertCarnet& p) const { return pret(p); }
    Refus operator()(const PretRevoqueCarnet& p) const { return pret(p); }
    Refus operator()(const PretRefuseCarnet& p) const { return pret(p); }
    Refus operator()(const SecretArreteCarnet& s) const { return domaine(s.domaine); }
    Refus operator()(const SignalCarnet& s) const {
        ESSAYER(composant(s.composant));
        return identifiant("signal", s.signal);
    }
    Refus operator()(const IncidentCarnet& e) const {
        ESSAYER(composant(e.composant));
        if (!est_code_erreur(e.code)) return socle::echec(std::string("code QZ- mal formé"));
        return {};
    }
    Refus operator()(const ClosCarnet&) const { return {}; }
    Refus operator()(const OubliCarnet&) const { return {}; }
    Refus operator()(const CompteCarnet&) const { return {}; }
    Refus operator()(const PersistanceCarnet&) const { return {}; }
    Refus operator()(const SceauCarnet&) const { return {}; }
};

// Adds none, one or two references, the earlier version before the later one.
void ajouter_refs(std::vector<RefVersion>& refs, const FichierFusion& f) {
    if (f.version_avant) refs.push_back(*f.version_avant);
    if (f.version_apres) refs.push_back(*f.version_apres);
}

}  // namespace

// From 1 to 96 bytes, ASCII only: "r-12:a_b" passes, while "a/b", "a b" and "été" do not.
bool est_identifiant(std::string_view t) {
    if (t.empty() || t.size() > 96) return false;
    for (char c : t)
        if (!ascii_alnum(c) && c != '#' && c != '-' && c != '.' && c != ':' && c != '_')
            return false;
    return true;
}

bool est_version(std::string_view t) {
    if (t.empty() || t.size() > 32) return false;
    for (char c : t)
        if (!ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// Capitals are refused, not folded: "exemple.fr" passes and "Exemple.fr" fails. An international
// name passes only in its ASCII "xn--" form.
bool est_domaine(std::string_view t) {
    if (t.empty() || t.size() > 253) return false;
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || chiffre(c) || c == '-' || c == '.')) return false;
    return true;
}

// The limit of 320 counts bytes, not characters, so accented text reaches it sooner. Letters of
// any script are accepted, but no white space and no control character, whether below 0x20 or from
// 0x7F to 0x9F.
bool est_destinataire(std::string_view t) {
    if (t.empty() || t.size() > 320 || !socle::est_utf8(t)) return false;
    std::size_t i = 0;
    while (i < t.size()) {
        const auto pas = socle::decoder_utf8(t, i);
        if (!pas.valide) return false;
        i += pas.longueur;
        const char32_t c = pas.point;
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || socle::unicode::est_espace_blanc(c))
            return false;
    }
    return true;
}

// Tests the shape alone: "EUR" passes, "eur" and "EURO" do not.
bool est_devise(std::string_view t) {
    if (t.size() != 3) return false;
    for (char c : t)
        if (c < 'A' || c > 'Z') return false;
    return true;
}

// "F07" and "F07b" pass; "F7" and "F07a" do not. The length is tested first because the next lines
// index up to t[2], and t[3] is read only when there are four characters.
bool est_composant(std::string_view t) {
    if (t.size() != 3 && t.size() != 4) return false;
    if (t[0] != 'F' || !chiffre(t[1]) || !chiffre(t[2])) return false;
    return t.size() == 3 || t[3] == 'b';
}

// "QZ-B04" passes. The size comes first in the chain, so that no index is read past the end of a
// shorter text.
bool est_code_erreur(std::string_view t) {
    return t.size() == 6 && t.substr(0, 3) == "QZ-" && t[3] >= 'A' && t[3] <= 'Z' &&
           chiffre(t[4]) && chiffre(t[5]);
}

// The full qualification matters: a bare valider_chemin would name this function and call itself
// without end.
bool valider_chemin(std::string_view t) {
    return tesku_objets::chemin::valider_chemin(t);
}

// The cast hands std::visit the variant that Resume derives from, not the derived type.
socle::Resultat<void, std::string> Resume::valider() const {
    return std::visit(Validation{}, static_cast<const VarianteResume&>(*this));
}

// Versions come in the order of the records, and one named by two records appears twice. Only a
// merge or an undo holds any; every other kind gives an empty list.
std::vector<RefVersion> Resume::refs_versions() const {
    std::vector<RefVersion> refs;
    if (const auto* f = std::get_if<FusionCarnet>(this))
        for (const auto& x : f->fichiers) ajouter_refs(refs, x);
    if (const auto* d = std::get_if<DefaireCarnet>(this))
        for (const auto& x : d->fichiers) ajouter_refs(refs, x.fichier);
    return refs;
}

// The values are matched by position, so their order must follow HoteCarnet's own.
HoteCarnet HoteCarnet::from(const tesku_objets::ResumeHote& r) {
    return {r.destinataire, r.montant, r.site, r.taille};
}

}  // namespace tesku_carnet::resume
