// How a row's text is put together.
#include "outcome/outcome.h"

namespace orvane {

std::string compose(const Line& line, std::string_view detail) {
    std::string text(line.text);
    switch (line.detail) {
        case Detail::None:
            break;
        case Detail::Value:
            text.append(detail);
            break;
        case Detail::ErrorDescription:
            text.append(detail);
            text.push_back('\n');
            break;
    }
    return text;
}

}  // namespace orvane
