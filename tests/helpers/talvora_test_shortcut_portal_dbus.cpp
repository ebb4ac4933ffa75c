// A desktop shortcut service for trying the application on a test session bus: serves the
// GlobalShortcuts portal interface under org.freedesktop.portal.Desktop (or the name given as the first
// argument). It prints "bound <id> <preferred trigger>" for each shortcut the application binds, and
// takes commands on standard input, one a line: "activate <id>", "deactivate <id>",
// "trigger <id> <description>", "quit".
#include "../platform/linux/TestShortcutPortal.h"

#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

int main(int argc, char** argv) {
    talvora::testing::TestShortcutPortalScript script;
    script.busName = argc > 1 ? argv[1] : "org.freedesktop.portal.Desktop";
    talvora::testing::TestShortcutPortal portal(script);
    if (!portal.ok()) {
        std::cerr << "cannot serve " << script.busName << " on the session bus\n";
        return 1;
    }
    std::cout << "ready " << portal.name() << std::endl;
    std::thread reporter([&portal] {
        std::size_t reported = 0;
        for (;;) {
            const auto bound = portal.bound();
            for (; reported < bound.size(); ++reported)
                std::cout << "bound " << bound[reported].id << " " << bound[reported].preferredTrigger
                          << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    reporter.detach();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        std::string id;
        words >> command >> id;
        if (command == "quit") break;
        if (command == "activate") portal.activate(id);
        if (command == "deactivate") portal.deactivate(id);
        if (command == "trigger") {
            std::string description;
            std::getline(words >> std::ws, description);
            portal.changeTrigger(id, description);
        }
    }
    portal.shutDown();
    return 0;
}
