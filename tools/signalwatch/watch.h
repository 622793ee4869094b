// Signal, bus-name and property-change watches over a bus connection attached to the main loop.
// Every watch has an id above 0; 0 is the failure result.
#pragma once

#include <dbus/dbus.h>
#include <stdbool.h>

typedef void (*watch_function)(DBusConnection* connection, void* user_data);
// Returning false removes the watch.
typedef bool (*watch_signal_function)(DBusConnection* connection, DBusMessage* message,
                                      void* user_data);
typedef void (*watch_destroy_function)(void* user_data);

// Signals from `sender` (a well-known or unique name, or null for any), filtered by the fields
// that are not null. A well-known sender is checked against the name's current owner.
unsigned watch_signal(DBusConnection* connection, const char* sender, const char* path,
                      const char* interface, const char* member, watch_signal_function function,
                      void* user_data, watch_destroy_function destroy);
// "PropertiesChanged" signals for `interface`.
unsigned watch_properties(DBusConnection* connection, const char* sender, const char* path,
                          const char* interface, watch_signal_function function, void* user_data,
                          watch_destroy_function destroy);
// `connect` runs when `name` gains an owner (and soon after the call when it has one already),
// `disconnect` when it loses it. A watch on a unique name missing either ends after its first
// report.
unsigned watch_bus_name(DBusConnection* connection, const char* name, watch_function connect,
                        watch_function disconnect, void* user_data, watch_destroy_function destroy);
unsigned watch_name_disconnect(DBusConnection* connection, const char* name,
                               watch_function disconnect, void* user_data,
                               watch_destroy_function destroy);

bool remove_watch_by_id(DBusConnection* connection, unsigned id);
// Removes every watch of the connection, calling each one's disconnect and destroy functions.
void clear_watches(DBusConnection* connection);

// `function` runs once the connection reports "Disconnected"; the process no longer exits on
// its own then. `destroy` is not used.
bool watch_disconnect(DBusConnection* connection, watch_function function, void* user_data,
                      watch_destroy_function destroy);
