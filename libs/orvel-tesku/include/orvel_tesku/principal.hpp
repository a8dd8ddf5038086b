// The launcher's entry: the command line, the check that it runs under the terminal, the
// service connection with its retries, one job, and the exit status.
#pragma once

#include <string>
#include <vector>

namespace orvel_tesku {

// The words after the program's name; returns the exit status.
[[nodiscard]] int principal(const std::vector<std::string>& mots);

}  // namespace orvel_tesku
