# Writes SORTIE, a C++ source that defines SYMBOLE (a qualified name) as a std::string_view of
# the bytes of ENTREE.
file(READ ${ENTREE} contenu HEX)
string(LENGTH "${contenu}" longueur_hexa)
math(EXPR longueur "${longueur_hexa} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," octets "${contenu}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ ${SYMBOLE})
set(espace ${CMAKE_MATCH_1})
set(nom ${CMAKE_MATCH_2})
file(WRITE ${SORTIE} "// Generated from ${ENTREE}. Do not edit.\n#include <string_view>\n\nnamespace ${espace} {\nnamespace {\nconstexpr char octets[] = {${octets} 0};\n}  // namespace\nextern const std::string_view ${nom};\nconst std::string_view ${nom}(octets, ${longueur});\n}  // namespace ${espace}\n")
