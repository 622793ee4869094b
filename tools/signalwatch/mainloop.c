/*
 * Drives a libdbus connection from the GLib main loop. Each enabled DBusWatch becomes a GIOChannel
 * source, and each enabled DBusTimeout becomes a one-shot g_timeout source. Their records are
 * stored as the watch or timeout data with a free function, so when libdbus clears or replaces
 * that data the source is stopped. Dispatching never runs inline: an idle callback is queued
 * whenever the status is DATA_REMAINS, whether after I/O, from the status callback or right after
 * attaching. The connect functions get a connection, optionally claim a name, attach it, and drop
 * the connection on any failure.
 */
#include "mainloop.h"

#include <glib.h>

// Record for one enabled watch. source is the GLib source id, and 0 means none.
typedef struct {
    guint source;
    DBusWatch* watch;
    DBusConnection* connection;  // one reference
} io_watch;

typedef struct {
    guint source;
    DBusTimeout* timeout;
} timeout_record;

// Dispatches until the status stops being DATA_REMAINS, then drops the reference taken by
// queue_dispatch. Returning REMOVE makes each queued call run once.
static gboolean dispatch_all(gpointer data) {
    DBusConnection* connection = data;
    while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    dbus_connection_unref(connection);
    return G_SOURCE_REMOVE;
}

static void queue_dispatch(DBusConnection* connection) {
    // The added reference keeps the connection alive until the idle callback runs. Several queued
    // callbacks each own one, and the later ones find nothing left to dispatch.
    g_idle_add(dispatch_all, dbus_connection_ref(connection));
}

static gboolean on_io_ready(GIOChannel* channel, GIOCondition condition, gpointer data) {
    (void)channel;
    io_watch* io = data;
    unsigned flags = 0;
    if (condition & G_IO_IN)
        flags |= DBUS_WATCH_READABLE;
    if (condition & G_IO_OUT)
        flags |= DBUS_WATCH_WRITABLE;
    if (condition & G_IO_ERR)
        flags |= DBUS_WATCH_ERROR;
    if (condition & G_IO_HUP)
        flags |= DBUS_WATCH_HANGUP;
    // Handling the watch may remove it and free `io` (a hang-up does), so the connection is
    // held for the status check.
    DBusConnection* connection = dbus_connection_ref(io->connection);
    dbus_watch_handle(io->watch, flags);
    if (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
        queue_dispatch(connection);
    dbus_connection_unref(connection);
    return G_SOURCE_CONTINUE;
}

// Runs when libdbus clears or replaces the watch data. It stops the source and releases the
// connection reference taken in add_io_watch.
static void free_io_watch(void* data) {
    io_watch* io = data;
    if (io->source)
        g_source_remove(io->source);
    dbus_connection_unref(io->connection);
    g_free(io);
}

static dbus_bool_t add_io_watch(DBusWatch* watch, void* data) {
    // A disabled watch gets no source. toggle_io_watch adds one when the watch is enabled.
    if (!dbus_watch_get_enabled(watch))
        return TRUE;
    io_watch* io = g_new0(io_watch, 1);
    io->watch = watch;
    io->connection = dbus_connection_ref(data);
    // Replacing the data runs the free function of any previous record, so re-enabling a watch
    // does not leave two sources.
    dbus_watch_set_data(watch, io, free_io_watch);

    const unsigned flags = dbus_watch_get_flags(watch);
    // Error and hang-up are always watched, whatever the watch's flags say.
    GIOCondition condition = G_IO_ERR | G_IO_HUP;
    if (flags & DBUS_WATCH_READABLE)
        condition |= G_IO_IN;
    if (flags & DBUS_WATCH_WRITABLE)
        condition |= G_IO_OUT;
    GIOChannel* channel = g_io_channel_unix_new(dbus_watch_get_unix_fd(watch));
    io->source = g_io_add_watch(channel, condition, on_io_ready, io);
    // The source holds its own reference to the channel.
    g_io_channel_unref(channel);
    return TRUE;
}

// A watch the bus library takes away must stop its source, enabled or not: its descriptor may
// already be closed.
static void remove_io_watch(DBusWatch* watch, void* data) {
    (void)data;
    // Clearing the data runs free_io_watch, which removes the source.
    dbus_watch_set_data(watch, NULL, NULL);
}

static void toggle_io_watch(DBusWatch* watch, void* data) {
    if (dbus_watch_get_enabled(watch))
        add_io_watch(watch, data);
    else
        remove_io_watch(watch, data);
}

static gboolean on_timeout(gpointer data) {
    timeout_record* record = data;
    DBusTimeout* timeout = record->timeout;
    // The source ends here; handling the timeout may free the record.
    record->source = 0;
    if (dbus_timeout_get_enabled(timeout))
        dbus_timeout_handle(timeout);
    return G_SOURCE_REMOVE;
}

static void free_timeout(void* data) {
    timeout_record* record = data;
    if (record->source)
        g_source_remove(record->source);
    g_free(record);
}

// The interval is in milliseconds, the unit g_timeout_add expects.
static dbus_bool_t add_timeout(DBusTimeout* timeout, void* data) {
    (void)data;
    if (!dbus_timeout_get_enabled(timeout))
        return TRUE;
    timeout_record* record = g_new0(timeout_record, 1);
    record->timeout = timeout;
    dbus_timeout_set_data(timeout, record, free_timeout);
    record->source = g_timeout_add((guint)dbus_timeout_get_interval(timeout), on_timeout, record);
    return TRUE;
}

static void remove_timeout(DBusTimeout* timeout, void* data) {
    (void)data;
    dbus_timeout_set_data(timeout, NULL, NULL);
}

static void toggle_timeout(DBusTimeout* timeout, void* data) {
    if (dbus_timeout_get_enabled(timeout))
        add_timeout(timeout, data);
    else
        remove_timeout(timeout, data);
}

static void on_dispatch_status(DBusConnection* connection, DBusDispatchStatus status, void* data) {
    (void)data;
    // A disconnected connection is not dispatched, even with data left.
    if (dbus_connection_get_is_connected(connection) && status == DBUS_DISPATCH_DATA_REMAINS)
        queue_dispatch(connection);
}

// DO_NOT_QUEUE means the name is either owned now or refused. With a NULL error only the bool
// reports this. Otherwise a refusal, including ALREADY_OWNER, sets an error named after the bus
// name.
bool claim_bus_name(DBusConnection* connection, const char* name, DBusError* error) {
    const int reply = dbus_bus_request_name(connection, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, error);
    if (!error)
        return reply == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    if (dbus_error_is_set(error))
        return false;
    if (reply == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        return true;
    dbus_set_error(error, name, "Name already in use");
    return false;
}

bool attach_connection_to_mainloop(DBusConnection* connection, const char* name, DBusError* error) {
    // A NULL name skips claiming. With a NULL error, a false claim alone ends the attach.
    if (name && (!claim_bus_name(connection, name, error) || (error && dbus_error_is_set(error))))
        return false;
    // The connection itself is the user data, with no free function. libdbus calls the add
    // functions at once for watches and timeouts that already exist.
    if (!dbus_connection_set_watch_functions(connection, add_io_watch, remove_io_watch,
                                             toggle_io_watch, connection, NULL) ||
        !dbus_connection_set_timeout_functions(connection, add_timeout, remove_timeout,
                                               toggle_timeout, connection, NULL))
        return false;
    dbus_connection_set_dispatch_status_function(connection, on_dispatch_status, connection, NULL);
    // Messages may have queued before the status function was set, so the status is checked once
    // here.
    if (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS)
        queue_dispatch(connection);
    return true;
}

// Uses the shared connection from dbus_bus_get for whichever bus type is passed. On a failed
// attach it only drops the reference.
DBusConnection* connect_system_bus(DBusBusType type, const char* name, DBusError* error) {
    DBusConnection* connection = dbus_bus_get(type, error);
    if ((error && dbus_error_is_set(error)) || !connection) {
        if (connection)
            dbus_connection_unref(connection);
        return NULL;
    }
    if (!attach_connection_to_mainloop(connection, name, error)) {
        dbus_connection_unref(connection);
        return NULL;
    }
    return connection;
}

// A private connection must be closed before its last reference is dropped, so each failure path
// closes and then unrefs it.
DBusConnection* connect_private_bus(DBusBusType type, const char* name, DBusError* error) {
    DBusConnection* connection = dbus_bus_get_private(type, error);
    if ((error && dbus_error_is_set(error)) || !connection) {
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
        return NULL;
    }
    if (!attach_connection_to_mainloop(connection, name, error)) {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
        return NULL;
    }
    return connection;
}
