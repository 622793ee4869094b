// signalwatch: drives a system-bus connection from a GLib main loop and runs until SIGINT,
// SIGTERM or the loss of the bus.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <stdio.h>

#include "mainloop.h"
#include "watch.h"

static GMainLoop* main_loop;

// Runs from the main loop, not in signal context: GLib turns the signal into a source.
static gboolean on_quit_signal(gpointer data) {
    (void)data;
    g_main_loop_quit(main_loop);
    return G_SOURCE_CONTINUE;
}

static void on_bus_disconnected(DBusConnection* connection, void* user_data) {
    (void)connection;
    (void)user_data;
    printf("D-Bus disconnect\n");
    fflush(stdout);
    g_main_loop_quit(main_loop);
}

static int signalwatch_main(void) {
    main_loop = g_main_loop_new(NULL, FALSE);

    DBusError error;
    dbus_error_init(&error);
    DBusConnection* connection = connect_system_bus(DBUS_BUS_SYSTEM, NULL, &error);
    if (!connection) {
        if (dbus_error_is_set(&error)) {
            fprintf(stderr, "%s\n", error.message);
            dbus_error_free(&error);
        } else {
            fprintf(stderr, "Can't register with system bus\n");
        }
        g_main_loop_unref(main_loop);
        return 1;
    }

    watch_disconnect(connection, on_bus_disconnected, NULL, NULL);
    const guint interrupt_source = g_unix_signal_add(SIGINT, on_quit_signal, NULL);
    const guint terminate_source = g_unix_signal_add(SIGTERM, on_quit_signal, NULL);

    g_main_loop_run(main_loop);

    g_source_remove(interrupt_source);
    g_source_remove(terminate_source);
    clear_watches(connection);
    dbus_connection_unref(connection);
    g_main_loop_unref(main_loop);
    return 0;
}

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return signalwatch_main();
}
