#include "platform/linux/X11KeyboardMap.h"

#include "foundation/Log.h"
#include "platform/linux/X11Connection.h"
#include "platform/linux/X11KeyMap.h"

namespace talvora {

std::optional<KeyboardMapReading> X11KeyboardMap::read() const {
    static const Logger log("Shortcuts");
    auto connection = x11::Connection::open(displayName_);
    if (!connection) {
        log.error("Cannot read the keyboard map: %s", connection.error().c_str());
        return std::nullopt;
    }
    const X11KeyMap map = X11KeyMap::read(connection.value()->display());
    if (!map.error().empty()) {
        log.error("Cannot read the keyboard map: %s", map.error().c_str());
        return std::nullopt;
    }
    KeyboardMapReading reading;
    reading.keyCodes = map.keyCodes();
    reading.rightAltTypesCharacters = map.rightAltTypesCharacters();
    return reading;
}

} // namespace talvora
