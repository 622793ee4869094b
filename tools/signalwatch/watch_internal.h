// The watch layer's records, shared with its tests.
#pragma once

#include <glib.h>

#include "watch.h"

typedef struct watch_entry watch_entry;
typedef DBusHandlerResult (*watch_handler)(DBusConnection* connection, DBusMessage* message,
                                           watch_entry* entry);

// One per distinct match: connection plus sender, path, interface, member and first argument.
struct watch_entry {
    DBusConnection* connection;  // one reference
    watch_handler handler;
    char* name;   // sender given as a well-known name
    char* owner;  // sender given as a unique name, or the current owner of `name`
    char* path;
    char* interface;
    char* member;
    char* argument;       // value the first argument must have
    GSList* callbacks;    // watch_callback records waiting for the next matching message
    GSList* processed;    // those already run for the message being handled
    unsigned name_watch;  // the bus-name watch that keeps `owner` current
    int locked;           // set while `handler` runs for this entry
    bool registered;      // the match rule is on the bus
    bool cleared;         // cleared while its handler ran: freed once the handler returns
};

// The entry's match rule; the caller frees it with g_free.
char* build_match_rule(const watch_entry* entry);
