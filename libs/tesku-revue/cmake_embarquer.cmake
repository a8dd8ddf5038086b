# Writes a C++ source holding the bytes of ENTREE as `tesku_revue::donnees::NOM`.
file(READ ${ENTREE} contenu HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," octets "${contenu}")
file(WRITE ${SORTIE}
  "#include <string_view>\nnamespace tesku_revue::donnees {\nnamespace {\nconstexpr char octets[] = {${octets} 0};\n}\nextern const std::string_view ${NOM};\nconst std::string_view ${NOM}(octets, sizeof octets - 1);\n}\n")
