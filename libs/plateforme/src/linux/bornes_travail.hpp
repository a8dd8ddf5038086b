// What a job's sandbox may take of the machine, by the means an ordinary user has: a bounded size
// for its private temporary folders (memory that no process owns, so that the kernel's
// out-of-memory killer could not take it back), a limit on its processes, and the job's
// processes first in line for that killer, so that a job that runs into them fails alone.
#pragma once

#include <unistd.h>

#include <cstdint>

namespace plateforme::bac_a_sable::bornes {

// The machine's memory, in bytes.
inline std::uint64_t memoire() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), taille = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || taille <= 0) return std::uint64_t{1} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(taille);
}

// Each private temporary folder holds at most an eighth of the machine's memory.
inline std::uint64_t temporaire() {
    return memoire() / 8;
}

// The job's processes and threads at once, counted in its sandbox alone.
inline constexpr std::uint64_t processus = 4096;

// The job's processes are the first that the out-of-memory killer ends.
inline constexpr const char* priorite_oom = "1000";

}  // namespace plateforme::bac_a_sable::bornes
