// orvel-tesku: runs an assistant, or any command, as one protected job on a copy of the folder.
#include <string>
#include <vector>

#include "orvel_tesku/principal.hpp"

int main(int argc, char** argv) {
    return orvel_tesku::principal(std::vector<std::string>(argv + 1, argv + argc));
}
