// The gate's costs: body analysis per byte for every format, hostile bodies included, with
// the bytes allocated per byte of body; the detectors over ordinary text; and a send's cost
// against the number of closed actions the queue keeps.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "tesku_objets/temps.hpp"
#include "tesku_porte/analyse.hpp"
#include "tesku_porte/detecteurs.hpp"
#include "tesku_porte/porte.hpp"

// Allocation is counted by replacing the global operators; GCC sees malloc and free behind
// them and takes the pairs for mismatched ones.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Running total of bytes requested, which is never reduced, so a cost is the difference between
// two reads around a call. Relaxed order is enough because no other data is published through it.
// Its constant initialisation means it is ready for allocations made while other globals are being
// built.
std::atomic<std::uint64_t> alloue{0};

}  // namespace

// The default array and nothrow forms end up here as well, so containers and strings are counted
// without further replacements.
void* operator new(std::size_t n) {
    alloue.fetch_add(n, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhaustion; asking for 1 byte avoids that,
    // while the counter still adds 0.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
// The sized form must be replaced too, since this memory comes from malloc and has to go back
// through free. Neither form lowers the counter.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace tesku_porte;

std::string texte_ordinaire(std::size_t taille) {
    static const std::string phrase =
        "Le rapport trimestriel montre une hausse de 12 % des ventes en Europe; the team met on "
        "3 March at 10:30 to review 2 open points, call +33 1 23 45 67 89 if needed. Merci ! ";
    std::string t;
    while (t.size() < taille) t += phrase;
    // Cuts the last repetition so that the length is exact. The phrase is pure ASCII, so the cut
    // cannot split a character.
    t.resize(taille);
    return t;
}

// The values travel as integer benchmark arguments and show up in the run names, Json as 0 and
// Pourcent as 7; reordering them renames the runs.
enum Forme {
    Json,
    JsonCleLongue,
    JsonProfond,
    Formulaire,
    FormulaireVide,
    Multipart,
    Texte,
    Pourcent
};

// Returns a content type and a body of about `taille` bytes. Some shapes overshoot, so callers
// compute their rates from the body's real size.
std::pair<std::optional<std::string>, std::string> corps_de(Forme f, std::size_t taille) {
    std::string c;
    switch (f) {
        case Json:
            c = "{\"items\":[";
            while (c.size() < taille) c += "{\"nom\":\"valeur\",\"n\":12345,\"ok\":true},";
            // Overwrites the comma after the last item. At least one item must exist, so `taille`
            // has to exceed the 10 bytes of the opening text.
            c.back() = ']';
            c += '}';
            return {"application/json", c};
        case JsonCleLongue: {  // one long key over an array of zeros: stored once
            // For 65,536 bytes the key takes 32,768, and the zeros fill the rest at two bytes
            // each, giving 65,538 once closed.
            const std::size_t cle = taille / 2;
            c = "{\"" + std::string(cle, 'k') + "\":[0";
            while (c.size() < taille) c += ",0";
            c += "]}";
            return {"application/json", c};
        }
        case JsonProfond:
            while (c.size() < taille)
                c += "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]"
                     "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],";
            // Every group ends with a comma, so the final 0 supplies the element that must follow
            // the last one.
            return {"application/json", "[" + c + "0]"};
        case Formulaire:
            while (c.size() < taille) c += "champ=valeur%20ici&";
            return {"application/x-www-form-urlencoded", c};
        case FormulaireVide:
            return {"application/x-www-form-urlencoded", std::string(taille, '&')};
        case Multipart:
            while (c.size() < taille)
                c += "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nvaleur\r\n";
            // Each part ends with the line break that the next delimiter needs, so the closing
            // delimiter can be appended directly.
            return {"multipart/form-data; boundary=b", c + "--b--"};
        case Texte:
            return {"text/plain", texte_ordinaire(taille)};
        case Pourcent:
            // No percent sign is followed by two hexadecimal digits, so not one of them forms a
            // valid escape.
            return {"application/x-www-form-urlencoded", std::string(taille, '%')};
    }
    return {};
}

void BM_AnalyseCorps(benchmark::State& s) {
    const auto [type, corps] =
        corps_de(static_cast<Forme>(s.range(0)), static_cast<std::size_t>(s.range(1)));
    std::uint64_t octets = 0;
    for (auto _ : s) {
        const std::uint64_t avant = alloue.load();
        auto a = analyse::analyser_corps(type, corps);
        benchmark::DoNotOptimize(a);
        // Overwritten on each pass: the counter reports the last iteration alone, not a sum.
        // 131,072 bytes allocated for a 65,536-byte body would show as 2.
        octets = alloue.load() - avant;
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * corps.size()));
    s.counters["alloue_par_octet"] =
        static_cast<double>(octets) / static_cast<double>(corps.size());
}
BENCHMARK(BM_AnalyseCorps)
    ->ArgsProduct({{Json, JsonCleLongue, JsonProfond, Formulaire, FormulaireVide, Multipart, Texte,
                    Pourcent},
                   {1 << 16, 1 << 20, 1 << 22}})
    ->Unit(benchmark::kMicrosecond);

void BM_Detecteurs(benchmark::State& s) {
    const std::string t = texte_ordinaire(static_cast<std::size_t>(s.range(0)));
    for (auto _ : s) {
        benchmark::DoNotOptimize(detecteurs::contient_iban(t));
        benchmark::DoNotOptimize(detecteurs::contient_nir(t));
        benchmark::DoNotOptimize(detecteurs::contient_numero_carte(t));
    }
    // The text is counted once per iteration although three detectors receive it, so the rate is
    // that of the three together.
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * t.size()));
}
BENCHMARK(BM_Detecteurs)->Arg(1 << 16)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// Drops every entry, which keeps the cost of writing a journal out of the figures.
class CarnetMuet final : public carnet::Carnet {
  public:
    socle::Resultat<void, std::string> ecrire(const IdTravail&, carnet::EcriturePorte) override {
        return {};
    }
};

// A whole examination of a send carrying the body: analysis, the detectors over its texts,
// the excerpt and the hold.
void BM_Examen(benchmark::State& s) {
    const auto [type, corps] =
        corps_de(static_cast<Forme>(s.range(0)), static_cast<std::size_t>(s.range(1)));
    auto horloge = std::make_shared<tesku_objets::temps::HorlogeManuelle>(1);
    auto porte = std::move(*porte::Porte::nouvelle(regles::JeuRegles::demonstrateur(), horloge));
    CarnetMuet carnet;
    porte::ContexteTravail c;
    c.travail = IdTravail("t1");
    c.personne = "p";
    porte.ouvrir_travail(c);
    auto r = requete::Requete::http("POST", "api.example", 443, "/envoi");
    r.en_tetes = {{"content-type", *type}};
    r.corps = corps;
    r.taille_corps = corps.size();
    std::uint64_t octets = 0;
    for (auto _ : s) {
        const std::uint64_t avant = alloue.load();
        const Verdict v = porte.examiner(c.travail, r, carnet);
        octets = alloue.load() - avant;
        // The refusal runs off the clock and after the second counter read, so it affects neither
        // figure. A verdict other than a hold has no action to refuse.
        s.PauseTiming();
        if (const auto* h = std::get_if<verdict::Retenue>(&v))
            (void)porte.refuser("p", h->id, carnet);
        s.ResumeTiming();
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * corps.size()));
    s.counters["alloue_par_octet"] =
        static_cast<double>(octets) / static_cast<double>(corps.size());
}
BENCHMARK(BM_Examen)
    ->ArgsProduct({{Json, JsonCleLongue, JsonProfond, Formulaire, FormulaireVide, Multipart, Texte,
                    Pourcent},
                   {1 << 16, 1 << 20, 1 << 22, 1 << 24}})
    ->Unit(benchmark::kMicrosecond);

// A job with N actions already refused; each measured send is held as a new action.
void BM_EnvoiSelonActionsFermees(benchmark::State& s) {
    auto horloge = std::make_shared<tesku_objets::temps::HorlogeManuelle>(1);
    auto porte = std::move(*porte::Porte::nouvelle(regles::JeuRegles::demonstrateur(), horloge));
    CarnetMuet carnet;
    porte::ContexteTravail c;
    c.travail = IdTravail("t1");
    c.personne = "p";
    porte.ouvrir_travail(c);
    const std::string corps(5'000, 'x');
    int n = 0;
    const auto envoi = [&] {
        // The increasing number gives every send its own host: after 1,000 preparatory sends the
        // first measured one goes to s1000.example. Building the request and copying its body are
        // part of the measured time.
        auto r = requete::Requete::http("POST", "s" + std::to_string(n++) + ".example", 443, "/");
        r.corps = corps;
        r.taille_corps = corps.size();
        return porte.examiner(c.travail, r, carnet);
    };
    for (std::int64_t i = 0; i < s.range(0); ++i) {
        const auto v = envoi();
        (void)porte.refuser("p", std::get<verdict::Retenue>(v).id, carnet);
    }
    for (auto _ : s) {
        // std::get in the refusal below throws unless the send was held, so another verdict cannot
        // pass unnoticed. Each refusal adds a closed action, making the argument the starting
        // count rather than a constant one.
        const auto v = envoi();
        s.PauseTiming();
        (void)porte.refuser("p", std::get<verdict::Retenue>(v).id, carnet);
        s.ResumeTiming();
    }
}
BENCHMARK(BM_EnvoiSelonActionsFermees)
    ->Arg(0)
    ->Arg(1'000)
    ->Arg(20'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
