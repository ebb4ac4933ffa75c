#include "platform/linux/GioTypes.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gio/gunixconnection.h>
#include <gio/gunixfdlist.h>
#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>
#include <libsecret/secret.h>

#include <sys/socket.h>
#include <unistd.h>

namespace talvora {

void registerGioTypesBeforeThreads() {
    // What a connection to a bus and a proxy on it register.
    g_type_ensure(G_TYPE_DBUS_CONNECTION);
    g_type_ensure(G_TYPE_DBUS_PROXY);
    g_type_ensure(G_TYPE_DBUS_MESSAGE);
    g_type_ensure(G_TYPE_DBUS_AUTH_OBSERVER);
    g_type_ensure(G_TYPE_TASK);
    g_type_ensure(G_TYPE_SIMPLE_ASYNC_RESULT);
    g_type_ensure(G_TYPE_CANCELLABLE);
    g_type_ensure(G_TYPE_CREDENTIALS);
    g_type_ensure(G_TYPE_SOCKET);
    g_type_ensure(G_TYPE_SOCKET_CLIENT);
    g_type_ensure(G_TYPE_SOCKET_CONNECTION);
    g_type_ensure(G_TYPE_UNIX_CONNECTION);
    g_type_ensure(G_TYPE_UNIX_SOCKET_ADDRESS);
    g_type_ensure(G_TYPE_UNIX_FD_LIST);
    g_type_ensure(G_TYPE_UNIX_INPUT_STREAM);
    g_type_ensure(G_TYPE_UNIX_OUTPUT_STREAM);
    g_type_ensure(G_TYPE_MEMORY_INPUT_STREAM);
    g_type_ensure(G_TYPE_MEMORY_OUTPUT_STREAM);
    g_type_ensure(G_TYPE_DATA_INPUT_STREAM);
    g_type_ensure(G_TYPE_DATA_OUTPUT_STREAM);
    g_type_ensure(G_TYPE_INET_SOCKET_ADDRESS);
    g_type_ensure(G_TYPE_PROXY_ADDRESS);
    // A connection's streams and a local file are of types GIO keeps to itself: made once, they are
    // registered.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        close(ends[1]);
        if (GSocket* socket = g_socket_new_from_fd(ends[0], nullptr)) {
            GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
            g_io_stream_get_input_stream(G_IO_STREAM(connection));
            g_io_stream_get_output_stream(G_IO_STREAM(connection));
            g_object_unref(connection);
            g_object_unref(socket);
        } else {
            close(ends[0]);
        }
    }
    g_object_unref(g_vfs_get_file_for_path(g_vfs_get_local(), "/"));
    // The session's file system (a desktop's, such as GNOME's, through a module GIO loads the first time any
    // thread asks for it), with the types its module registers then and the proxy it makes for its mounts.
    GVfs* vfs = g_vfs_get_default();
    g_object_unref(g_vfs_get_file_for_path(vfs, "/"));
    g_object_unref(g_vfs_get_file_for_uri(vfs, "file:///"));
    // The settings, with the session's back end (a module GIO loads once).
    g_type_ensure(G_TYPE_SETTINGS);
    g_type_ensure(G_TYPE_SETTINGS_BACKEND);
    g_object_unref(g_settings_backend_get_default());
    // The secret service's own proxies.
    g_type_ensure(SECRET_TYPE_SERVICE);
    g_type_ensure(SECRET_TYPE_COLLECTION);
    g_type_ensure(SECRET_TYPE_ITEM);
    g_type_ensure(SECRET_TYPE_PROMPT);
}

} // namespace talvora
