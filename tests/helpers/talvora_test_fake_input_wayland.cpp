// The user's keyboard and mouse on a headless KWin: it joins the compositor named by WAYLAND_DISPLAY
// through KWin's fake-input global and plays its arguments in order:
//   down <Linux input key code>   up <Linux input key code>   wait <milliseconds>
//   move <x> <y> (the pointer, in the desktop's coordinates)
//   press <Linux input button code>   release <Linux input button code>
// then exits (0: every event was sent). KWin handles these as a keyboard's and a mouse's: its global
// shortcuts see the keys first, then the focused window; a click activates the window under the pointer. KWin
// offers the global only to programs a desktop entry allows (X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
// with this program's path in Exec).

#include "kwin-fake-input-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{global, globalRemove};

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "the compositor offers no fake input (version 4)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Talvora tests", "plays the user's keyboard");
    wl_display_roundtrip(display);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string command = argv[i];
        const unsigned value = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
        if (command == "move") {
            if (i + 2 >= argc) {
                std::fprintf(stderr, "move needs x and y\n");
                return 2;
            }
            const double x = std::strtod(argv[i + 1], nullptr), y = std::strtod(argv[i + 2], nullptr);
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x),
                                                            wl_fixed_from_double(y));
            wl_display_roundtrip(display);
            ++i;
        } else if (command == "press" || command == "release") {
            org_kde_kwin_fake_input_button(fakeInput, value, command == "press" ? 1 : 0);
            wl_display_roundtrip(display);
        } else if (command == "wait") {
            std::this_thread::sleep_for(std::chrono::milliseconds(value));
        } else if (command == "down" || command == "up") {
            org_kde_kwin_fake_input_keyboard_key(fakeInput, value, command == "down" ? 1 : 0);
            wl_display_roundtrip(display);
        } else {
            std::fprintf(stderr, "unknown command %s\n", command.c_str());
            return 2;
        }
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_display_disconnect(display);
    return 0;
}
