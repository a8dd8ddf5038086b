#include "orvel_app/demarrage.hpp"

int main(int argc, char** argv) {
    return orvel_app::main(argc, argv);
}
