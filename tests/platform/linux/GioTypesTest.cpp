// The secret store and the desktop's shortcut settings on a thread of their own must not register a GLib
// type with interfaces there: GLib does that under the lock it holds while initialising a class, and a
// class initialised on the main thread at that moment that needs the same type stops both threads for
// good (the application once hung so at launch). Each test runs in a process of its own, so the types
// that exist are what this process registered.
#include "platform/linux/GioTypes.h"
#include "platform/linux/GioCustomShortcutSettings.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <set>
#include <string>
#include <thread>

namespace talvora::testing {
namespace {

void collectWithInterfaces(GType type, std::set<std::string>& out) {
    guint interfaces = 0;
    g_free(g_type_interfaces(type, &interfaces));
    if (interfaces > 0) out.insert(g_type_name(type));
    guint count = 0;
    GType* children = g_type_children(type, &count);
    for (guint i = 0; i < count; ++i) collectWithInterfaces(children[i], out);
    g_free(children);
}

std::set<std::string> objectTypesWithInterfaces() {
    std::set<std::string> out;
    collectWithInterfaces(G_TYPE_OBJECT, out);
    return out;
}

// The types with interfaces the two units register on a thread of their own: a secret read (the secret
// service is not on the bus, as on a desktop without a keyring), and the shortcut settings read from a
// settings file and through the session's own back end.
std::set<std::string> registeredByTheWorkerThread(const std::string& busAddress) {
    ScopedSessionBusAddress address(busAddress);
    TempDir home;
    const auto before = objectTypesWithInterfaces();
    std::thread worker([&] {
        LibsecretSecretStore store;
        (void)store.load("com.talvora.Talvora.test", "account");
        GioCustomShortcutSettings session;
        (void)session.available();
        (void)session.paths();
        GioCustomShortcutSettings file((home.path() / "keyfile").string());
        (void)file.paths();
    });
    worker.join();
    std::set<std::string> added;
    for (const auto& name : objectTypesWithInterfaces())
        if (!before.contains(name)) added.insert(name);
    // The calls share GLib's session-bus connection, which by default ends the process once its bus is
    // gone: the test's bus ends before the process does.
    if (GDBusConnection* shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(shared, FALSE);
        g_object_unref(shared);
    }
    return added;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

TEST(GioTypesTest, WithTheTypesRegisteredFirstTheThreadsRegisterNoTypeWithInterfaces) {
    PrivateSessionBus bus(PrivateSessionBus::Services::None);
    registerGioTypesBeforeThreads();
    const auto added = registeredByTheWorkerThread(bus.address());
    EXPECT_TRUE(added.empty()) << "registered on the worker thread: " << joined(added);
}

// Without the registration first, the same calls do register such types on their thread (the bus
// connection among them): the test above checks something.
TEST(GioTypesTest, WithoutItTheSameCallsRegisterTheBusConnectionOnTheirThread) {
    if (g_type_from_name("GDBusConnection") != 0)
        GTEST_SKIP() << "this process registered the bus connection already (run it on its own)";
    PrivateSessionBus bus(PrivateSessionBus::Services::None);
    const auto added = registeredByTheWorkerThread(bus.address());
    EXPECT_TRUE(added.contains("GDBusConnection")) << "registered: " << joined(added);
}

} // namespace
} // namespace talvora::testing
