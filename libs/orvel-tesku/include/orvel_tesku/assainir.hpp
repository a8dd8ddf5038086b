// Text from outside the program (file, folder and assistant names, service messages, command
// output) is drawn into terminal overlays and written to the person's terminal, where a control
// character would act as a command. assainir makes such a text safe to draw as it is.
#pragma once

#include <string>
#include <string_view>

namespace orvel_tesku {

// Every C0 control (U+0000-U+001F), DEL and C1 control (U+007F-U+009F) becomes U+FFFD; every
// other character is kept. Bytes that are not UTF-8 become U+FFFD as well, one for each
// maximal ill-formed subpart, so that nothing raw reaches a terminal.
[[nodiscard]] std::string assainir(std::string_view texte);

}  // namespace orvel_tesku
