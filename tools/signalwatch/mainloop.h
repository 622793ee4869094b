// Drives a bus connection from the default GLib main context.
#pragma once

#include <dbus/dbus.h>
#include <stdbool.h>

// The shared connection of the bus type, attached to the main loop (and owning `name` when one
// is given); null on failure, with `error` set when the bus reported one.
DBusConnection* connect_system_bus(DBusBusType type, const char* name, DBusError* error);
// The same on a new private connection, which is closed again on failure.
DBusConnection* connect_private_bus(DBusBusType type, const char* name, DBusError* error);

bool attach_connection_to_mainloop(DBusConnection* connection, const char* name, DBusError* error);
// Requests `name` without queueing; a name someone else holds sets the error "Name already in
// use" under the requested name.
bool claim_bus_name(DBusConnection* connection, const char* name, DBusError* error);
