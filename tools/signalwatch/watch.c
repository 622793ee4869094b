/*
 * Keeps one global list of watch entries, one per distinct connection and match, each holding
 * callback records whose ids callers get back. get_watch_entry adds the bus match rule and, for a
 * connection's first entry, the message filter; dispatch_incoming_signal then settles which
 * entries match a signal and runs each one's handler with the entry locked. A handler drains
 * `callbacks` head by head into `processed`, and the dispatcher splices them back afterwards. Name
 * watches share one NameOwnerChanged entry per name and look up the current owner; signal watches
 * on a well-known sender hold a name watch whose reports keep their `owner` current. An entry goes
 * with its last callback, taking its match rule and, for the connection's last entry, the filter.
 */
#include <string.h>

#include "watch_internal.h"

// Serves as sender and interface of the NameOwnerChanged entry, and as destination and interface
// of GetNameOwner.
#define BUS_NAME "org.freedesktop.DBus"
#define BUS_PATH "/org/freedesktop/DBus"

typedef struct name_owner_query name_owner_query;

// One registration. Signal watches set only `signal`; name watches set `connect` and `disconnect`.
// `query` and the query's `callback` point at each other while an owner lookup is live.
typedef struct {
    watch_function connect;
    watch_function disconnect;
    watch_signal_function signal;
    watch_destroy_function destroy;
    name_owner_query* query;
    void* user_data;
    unsigned id;
} watch_callback;

// An owner lookup started by watch_bus_name.
struct name_owner_query {
    DBusConnection* connection;  // one reference
    // Set while the GetNameOwner reply is awaited; freeing the query cancels it, so the notify
    // never runs on a freed query.
    DBusPendingCall* pending;
    char* name;
    const char* owner;
    // Nonzero while deliver_name_owner is scheduled; freeing the query removes that source.
    guint idle_source;
    watch_callback* callback;
};

// Owned by the watch made in watch_disconnect, whose destroy function g_free frees it when that
// watch goes.
typedef struct {
    watch_function function;
    void* user_data;
} disconnect_data;

// Entries of every connection in creation order; signals are matched in this order.
static GSList* watch_list;
// Incremented for each callback and never reset.
static unsigned last_watch_id;

static DBusHandlerResult dispatch_incoming_signal(DBusConnection* connection, DBusMessage* message,
                                                  void* data);

// Example: two nulls are equal, but NULL and "a" are not. An entry field that is null therefore
// only finds an entry whose field is also null.
static bool same_text(const char* a, const char* b) {
    return a == b || (a && b && strcmp(a, b) == 0);
}

// `except` lets free_watch_entry ask whether other entries remain while the entry itself may still
// be listed.
static bool connection_has_entries(DBusConnection* connection, const watch_entry* except) {
    for (GSList* item = watch_list; item; item = item->next) {
        const watch_entry* entry = item->data;
        if (entry != except && entry->connection == connection)
            return true;
    }
    return false;
}

// Example: name "org.example" with member "Changed" gives
// "type='signal',sender='org.example',member='Changed'". The well-known name takes precedence over
// `owner`, so owner updates never change the rule, and removal rebuilds exactly the rule that was
// added.
char* build_match_rule(const watch_entry* entry) {
    GString* rule = g_string_new("type='signal'");
    if (entry->name)
        g_string_append_printf(rule, ",sender='%s'", entry->name);
    else if (entry->owner)
        g_string_append_printf(rule, ",sender='%s'", entry->owner);
    if (entry->path)
        g_string_append_printf(rule, ",path='%s'", entry->path);
    if (entry->interface)
        g_string_append_printf(rule, ",interface='%s'", entry->interface);
    if (entry->member)
        g_string_append_printf(rule, ",member='%s'", entry->member);
    // For name watches this is the watched name; for property watches it is the interface.
    if (entry->argument)
        g_string_append_printf(rule, ",arg0='%s'", entry->argument);
    return g_string_free(rule, FALSE);
}

// The rule is rebuilt from the entry's fields, so this must run before they are freed. It returns
// false when the bus reported an error.
static bool remove_match_rule(watch_entry* entry) {
    char* rule = build_match_rule(entry);
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_remove_match(entry->connection, rule, &error);
    g_free(rule);
    if (!dbus_error_is_set(&error))
        return true;
    dbus_error_free(&error);
    return false;
}

// Undoes whatever is still live, including the callback's back-link, so the callback freed later
// does not free the query a second time.
static void free_name_owner_query(name_owner_query* query) {
    if (query->pending) {
        dbus_pending_call_cancel(query->pending);
        dbus_pending_call_unref(query->pending);
    }
    if (query->idle_source)
        g_source_remove(query->idle_source);
    if (query->callback)
        query->callback->query = NULL;
    dbus_connection_unref(query->connection);
    g_free(query->name);
    g_free(query);
}

// Does not call `destroy`; only remove_watch_callback and clear_watches do.
static void free_callback(watch_callback* callback) {
    if (callback->query)
        free_name_owner_query(callback->query);
    g_free(callback);
}

// Also used for an entry that is not yet listed, when its match rule failed.
static void free_watch_entry(watch_entry* entry) {
    if (!connection_has_entries(entry->connection, entry))
        dbus_connection_remove_filter(entry->connection, dispatch_incoming_signal, NULL);
    // Owner lookups still running belong to these callbacks and must not outlive them.
    g_slist_free_full(entry->callbacks, (GDestroyNotify)free_callback);
    g_slist_free_full(entry->processed, (GDestroyNotify)free_callback);
    // Removing the sender's name watch may in turn free the NameOwnerChanged entry, if this was
    // its last callback.
    if (entry->name_watch)
        remove_watch_by_id(entry->connection, entry->name_watch);
    g_free(entry->name);
    g_free(entry->owner);
    g_free(entry->path);
    g_free(entry->interface);
    g_free(entry->member);
    g_free(entry->argument);
    // Dropped last, because the filter and name-watch removals above still use the connection.
    dbus_connection_unref(entry->connection);
    g_free(entry);
}

// Returns the existing entry with identical fields, or a new listed one whose rule the bus
// accepted; NULL when the filter or the rule cannot be added. An existing entry keeps its handler,
// so `handler` only applies to new entries.
static watch_entry* get_watch_entry(DBusConnection* connection, watch_handler handler,
                                    const char* sender, const char* path, const char* interface,
                                    const char* member, const char* argument) {
    // The filter is registered once, when the connection has no entry yet.
    if (!connection_has_entries(connection, NULL) &&
        !dbus_connection_add_filter(connection, dispatch_incoming_signal, NULL, NULL))
        return NULL;

    // Example: ":1.42" is a unique name and goes to `owner`; "org.example" goes to `name`.
    const char* name = sender && sender[0] != ':' ? sender : NULL;
    const char* owner = sender && sender[0] == ':' ? sender : NULL;
    for (GSList* item = watch_list; item; item = item->next) {
        watch_entry* entry = item->data;
        if (entry->connection == connection && same_text(entry->name, name) &&
            same_text(entry->owner, owner) && same_text(entry->path, path) &&
            same_text(entry->interface, interface) && same_text(entry->member, member) &&
            same_text(entry->argument, argument))
            return entry;
    }

    // Zeroed, so `registered` stays false until the bus accepts the rule.
    watch_entry* entry = g_new0(watch_entry, 1);
    entry->connection = dbus_connection_ref(connection);
    entry->name = g_strdup(name);
    entry->owner = g_strdup(owner);
    entry->path = g_strdup(path);
    entry->interface = g_strdup(interface);
    entry->member = g_strdup(member);
    entry->argument = g_strdup(argument);

    char* rule = build_match_rule(entry);
    DBusError error;
    dbus_error_init(&error);
    dbus_bus_add_match(connection, rule, &error);
    g_free(rule);
    if (dbus_error_is_set(&error)) {
        dbus_error_free(&error);
        // Not in the list yet: the filter goes too when this was the connection's first entry.
        free_watch_entry(entry);
        return NULL;
    }
    // The handler is set only after the rule was accepted.
    entry->handler = handler;
    entry->registered = true;
    watch_list = g_slist_append(watch_list, entry);
    return entry;
}

// While the entry is locked its handler is draining `callbacks`, so a callback added then goes to
// `processed` and does not see the message already being delivered.
static watch_callback* add_watch_callback(watch_entry* entry, watch_function connect,
                                          watch_function disconnect, watch_signal_function signal,
                                          watch_destroy_function destroy, void* user_data) {
    watch_callback* callback = g_new0(watch_callback, 1);
    callback->connect = connect;
    callback->disconnect = disconnect;
    callback->signal = signal;
    callback->destroy = destroy;
    callback->user_data = user_data;
    // Example: after id 4294967295, the increment wraps to 0 and is bumped to 1.
    if (++last_watch_id == 0)
        ++last_watch_id;  // 0 is the failure result, never an id
    callback->id = last_watch_id;
    if (entry->locked)
        entry->processed = g_slist_append(entry->processed, callback);
    else
        entry->callbacks = g_slist_append(entry->callbacks, callback);
    return callback;
}

// Returns true when the entry went with its last callback.
static bool remove_watch_callback(watch_entry* entry, watch_callback* callback) {
    entry->callbacks = g_slist_remove(entry->callbacks, callback);
    entry->processed = g_slist_remove(entry->processed, callback);
    if (callback->query)
        free_name_owner_query(callback->query);
    if (callback->destroy)
        callback->destroy(callback->user_data);
    g_free(callback);

    // A locked entry is still in use by its handler; the dispatcher collects it afterwards if it
    // ends up empty.
    if (entry->callbacks || entry->processed || entry->locked)
        return false;
    if (entry->registered && !remove_match_rule(entry))
        return false;
    watch_list = g_slist_remove(watch_list, entry);
    free_watch_entry(entry);
    return true;
}

// The entry's callback with this id, or NULL once it is gone (a function may remove its own watch
// or every watch while it runs).
static watch_callback* find_callback(const watch_entry* entry, unsigned id) {
    // Both lists are searched, because a handler moves run callbacks to `processed`.
    GSList* lists[] = {entry->callbacks, entry->processed};
    for (size_t l = 0; l < G_N_ELEMENTS(lists); l++)
        for (GSList* c = lists[l]; c; c = c->next)
            if (((watch_callback*)c->data)->id == id)
                return c->data;
    return NULL;
}

static bool entry_is_alive(const watch_entry* entry) {
    return g_slist_find(watch_list, entry) != NULL;
}

// A no-op when the callback is not in `callbacks`, so a record already in `processed` is not
// appended twice.
static void move_to_processed(watch_entry* entry, watch_callback* callback) {
    if (!g_slist_find(entry->callbacks, callback))
        return;
    entry->callbacks = g_slist_remove(entry->callbacks, callback);
    entry->processed = g_slist_append(entry->processed, callback);
}

// Null entry fields match anything. Example: an entry with owner ":1.7" accepts a sender ":1.7"
// and rejects ":1.8". An argument filter needs a first argument that is a string with that value.
static bool entry_matches(const watch_entry* entry, const char* sender, const char* path,
                          const char* interface, const char* member, const char* argument,
                          bool has_string_argument) {
    if (entry->owner) {
        if (!same_text(entry->owner, sender))
            return false;
    } else if (entry->name && !same_text(entry->name, sender)) {
        // The owner of the name is not known (yet): only the bus itself sends under a
        // well-known name, so anyone else is not the sender the watch asked for.
        return false;
    }
    if (entry->path && !same_text(entry->path, path))
        return false;
    if (entry->interface && !same_text(entry->interface, interface))
        return false;
    if (entry->member && !same_text(entry->member, member))
        return false;
    if (entry->argument && (!has_string_argument || !same_text(entry->argument, argument)))
        return false;
    return true;
}

// It always returns NOT_YET_HANDLED, so other filters and handlers still see every message.
static DBusHandlerResult dispatch_incoming_signal(DBusConnection* connection, DBusMessage* message,
                                                  void* data) {
    (void)data;
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_SIGNAL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    const char* sender = dbus_message_get_sender(message);
    const char* path = dbus_message_get_path(message);
    const char* interface = dbus_message_get_interface(message);
    const char* member = dbus_message_get_member(message);
    const char* argument = NULL;
    DBusMessageIter args;
    // `argument` points into the message and is only valid during this call.
    if (dbus_message_iter_init(message, &args) &&
        dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING)
        dbus_message_iter_get_basic(&args, &argument);

    // Matching is settled before any handler runs: handlers may add and remove entries.
    GSList* matched = NULL;
    for (GSList* item = watch_list; item; item = item->next) {
        watch_entry* entry = item->data;
        if (entry->connection == connection &&
            entry_matches(entry, sender, path, interface, member, argument, argument != NULL))
            matched = g_slist_prepend(matched, entry);
    }
    // Prepending and then reversing keeps the watch_list order.
    matched = g_slist_reverse(matched);

    GSList* emptied = NULL;
    for (GSList* item = matched; item; item = item->next) {
        watch_entry* entry = item->data;
        // An earlier handler may have freed this entry.
        if (!entry_is_alive(entry))
            continue;
        if (entry->handler) {
            entry->locked = 1;
            entry->handler(connection, message, entry);
            // Callbacks that already ran go first, followed by any the handler left in
            // `callbacks`.
            entry->callbacks = g_slist_concat(entry->processed, entry->callbacks);
            entry->processed = NULL;
            entry->locked = 0;
            // clear_watches has already unlisted this entry and freed its callbacks; only the
            // entry itself is left to free.
            if (entry->cleared) {
                free_watch_entry(entry);
                continue;
            }
        }
        // An entry emptied while locked is collected here and removed only after every matched
        // entry has run.
        if (!entry->callbacks && !g_slist_find(emptied, entry))
            emptied = g_slist_prepend(emptied, entry);
    }
    g_slist_free(matched);

    emptied = g_slist_reverse(emptied);
    for (GSList* item = emptied; item; item = item->next) {
        watch_entry* entry = item->data;
        // A later handler may have freed the entry or added a callback to it again.
        if (!entry_is_alive(entry) || entry->callbacks)
            continue;
        // A failing rule removal is ignored here, and the entry goes regardless.
        remove_match_rule(entry);
        watch_list = g_slist_remove(watch_list, entry);
        free_watch_entry(entry);
    }
    g_slist_free(emptied);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Each pass moves or removes the head callback, so the loop ends once `callbacks` is empty.
// Callbacks without a signal function are only moved.
static DBusHandlerResult on_watched_signal(DBusConnection* connection, DBusMessage* message,
                                           watch_entry* entry) {
    while (entry->callbacks) {
        watch_callback* callback = entry->callbacks->data;
        if (callback->signal) {
            const unsigned id = callback->id;
            const bool keep = callback->signal(connection, message, callback->user_data);
            // The function may have removed its own watch, or every watch, already.
            callback = find_callback(entry, id);
            if (!callback)
                continue;
            if (!keep) {
                if (remove_watch_callback(entry, callback))
                    break;
                continue;
            }
        }
        move_to_processed(entry, callback);
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Updates every entry of the connection whose well-known sender is `name`; a NULL owner clears it.
static void set_owner_of(DBusConnection* connection, const char* name, const char* owner) {
    for (GSList* item = watch_list; item; item = item->next) {
        watch_entry* entry = item->data;
        if (entry->connection == connection && same_text(entry->name, name)) {
            g_free(entry->owner);
            entry->owner = g_strdup(owner);
        }
    }
}

// Example: ("org.example", "", ":1.5") runs `connect`; ("org.example", ":1.5", "") runs
// `disconnect`. Owners are updated before any function runs.
static DBusHandlerResult on_name_owner_changed(DBusConnection* connection, DBusMessage* message,
                                               watch_entry* entry) {
    const char *name = NULL, *old_owner = NULL, *new_owner = NULL;
    // A message with other argument types is ignored.
    if (!dbus_message_get_args(message, NULL, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                               DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    // An empty new owner means the name is gone: no sender is its owner then.
    set_owner_of(connection, name, new_owner[0] ? new_owner : NULL);

    while (entry->callbacks) {
        watch_callback* callback = entry->callbacks->data;
        const unsigned id = callback->id;
        if (!new_owner[0]) {
            if (callback->disconnect)
                callback->disconnect(connection, callback->user_data);
        } else if (callback->connect) {
            callback->connect(connection, callback->user_data);
        }
        callback = find_callback(entry, id);
        // The function may have removed the callback, or it may no longer be among `callbacks`.
        if (!callback || !g_slist_find(entry->callbacks, callback))
            continue;
        // A unique name appears once and goes once: a watch missing one side is done.
        if (entry->argument[0] == ':' && (!callback->connect || !callback->disconnect)) {
            if (remove_watch_callback(entry, callback))
                break;
            continue;
        }
        move_to_processed(entry, callback);
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

// Runs either from the idle source or directly from the reply. The query is freed before `connect`
// runs, so a `connect` that removes its own watch finds no query left. The extra reference keeps
// the connection alive after the query drops its own.
static gboolean deliver_name_owner(gpointer data) {
    name_owner_query* query = data;
    DBusConnection* connection = dbus_connection_ref(query->connection);
    watch_callback* callback = query->callback;
    // Cleared so that freeing the query does not remove the source that is running now; returning
    // G_SOURCE_REMOVE ends it.
    query->idle_source = 0;  // ends by returning from here
    free_name_owner_query(query);
    if (callback->connect)
        callback->connect(connection, callback->user_data);
    dbus_connection_unref(connection);
    return G_SOURCE_REMOVE;
}

static void on_name_owner_reply(DBusPendingCall* pending, void* data) {
    name_owner_query* query = data;
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    // Without a reply the query stays as it is.
    if (!reply)
        return;
    const char* owner = NULL;
    // On an error reply the query is freed and no function runs.
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR ||
        !dbus_message_get_args(reply, NULL, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
        free_name_owner_query(query);
    } else {
        // Sender checks of the name's signal watches need the owner from now on.
        set_owner_of(query->connection, query->name, owner);
        // `owner` points into the reply, which is released only after delivery.
        query->owner = owner;
        deliver_name_owner(query);
    }
    dbus_message_unref(reply);
}

// Adds a callback to the shared NameOwnerChanged entry filtered on arg0 = `name`. Without
// `connect` no lookup is made. If the lookup cannot be set up, the watch still exists and its id
// is returned, but no initial report comes.
unsigned watch_bus_name(DBusConnection* connection, const char* name, watch_function connect,
                        watch_function disconnect, void* user_data,
                        watch_destroy_function destroy) {
    if (!name)
        return 0;
    watch_entry* entry = get_watch_entry(connection, on_name_owner_changed, BUS_NAME, BUS_PATH,
                                         BUS_NAME, "NameOwnerChanged", name);
    if (!entry)
        return 0;
    watch_callback* callback =
        add_watch_callback(entry, connect, disconnect, NULL, destroy, user_data);
    if (!connect)
        return callback->id;

    // On allocation failure the watch is kept without an initial report.
    name_owner_query* query = g_try_new0(name_owner_query, 1);
    if (!query)
        return callback->id;
    query->connection = dbus_connection_ref(connection);
    query->name = g_strdup(name);
    query->callback = callback;
    callback->query = query;

    // Searches signal-watch entries whose well-known sender is `name`.
    for (GSList* item = watch_list; item; item = item->next) {
        watch_entry* named = item->data;
        if (named->connection == connection && same_text(named->name, name) && named->owner) {
            // Known already through another watch of the name: every watch of it takes the
            // owner now, the one being added included, as a reply from the bus would give it.
            char* owner = g_strdup(named->owner);
            set_owner_of(connection, name, owner);
            g_free(owner);
            // Deferred to the main loop, so `connect` runs after the caller has the id.
            query->idle_source = g_idle_add(deliver_name_owner, query);
            return callback->id;
        }
    }

    // libdbus leaves `pending` NULL when the connection is already disconnected, hence the extra
    // check.
    DBusMessage* call = dbus_message_new_method_call(BUS_NAME, BUS_PATH, BUS_NAME, "GetNameOwner");
    if (!call || !dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) ||
        !dbus_connection_send_with_reply(connection, call, &query->pending,
                                         DBUS_TIMEOUT_USE_DEFAULT) ||
        !query->pending ||
        !dbus_pending_call_set_notify(query->pending, on_name_owner_reply, query, NULL))
        free_name_owner_query(query);
    if (call)
        dbus_message_unref(call);
    return callback->id;
}

unsigned watch_name_disconnect(DBusConnection* connection, const char* name,
                               watch_function disconnect, void* user_data,
                               watch_destroy_function destroy) {
    // No `connect`, so no owner lookup is made.
    return watch_bus_name(connection, name, NULL, disconnect, user_data, destroy);
}

// Looks up the sender's owner for the sender check; nothing else to do on a change.
static void on_sender_owner_known(DBusConnection* connection, void* user_data) {
    (void)connection;
    (void)user_data;
}

// For a well-known sender the entry's first callback starts one name watch, kept in `name_watch`.
// The lookup reply and NameOwnerChanged then update `owner` through set_owner_of. Entries made by
// watch_bus_name come straight from get_watch_entry, so they get no name watch of their own.
static unsigned add_signal_watch(DBusConnection* connection, const char* sender, const char* path,
                                 const char* interface, const char* member, const char* argument,
                                 watch_signal_function function, void* user_data,
                                 watch_destroy_function destroy) {
    watch_entry* entry =
        get_watch_entry(connection, on_watched_signal, sender, path, interface, member, argument);
    if (!entry)
        return 0;
    watch_callback* callback = add_watch_callback(entry, NULL, NULL, function, destroy, user_data);
    if (entry->name && !entry->name_watch)
        entry->name_watch =
            watch_bus_name(connection, entry->name, on_sender_owner_known, NULL, NULL, NULL);
    return callback->id;
}

unsigned watch_signal(DBusConnection* connection, const char* sender, const char* path,
                      const char* interface, const char* member, watch_signal_function function,
                      void* user_data, watch_destroy_function destroy) {
    return add_signal_watch(connection, sender, path, interface, member, NULL, function, user_data,
                            destroy);
}

unsigned watch_properties(DBusConnection* connection, const char* sender, const char* path,
                          const char* interface, watch_signal_function function, void* user_data,
                          watch_destroy_function destroy) {
    // The first argument of PropertiesChanged is the interface name, so `interface` becomes the
    // arg0 filter.
    return add_signal_watch(connection, sender, path, DBUS_INTERFACE_PROPERTIES,
                            "PropertiesChanged", interface, function, user_data, destroy);
}

// Only the given connection's entries are searched. It returns true once the callback is removed,
// even if its entry stays because rule removal failed.
bool remove_watch_by_id(DBusConnection* connection, unsigned id) {
    if (id == 0)
        return false;
    for (GSList* item = watch_list; item; item = item->next) {
        watch_entry* entry = item->data;
        if (entry->connection != connection)
            continue;
        GSList* lists[] = {entry->callbacks, entry->processed};
        for (size_t l = 0; l < G_N_ELEMENTS(lists); l++)
            for (GSList* c = lists[l]; c; c = c->next) {
                watch_callback* callback = c->data;
                if (callback->id == id) {
                    remove_watch_callback(entry, callback);
                    return true;
                }
            }
    }
    return false;
}

void clear_watches(DBusConnection* connection) {
    // Rescans from the head each time, because the functions called below may free other entries
    // of the list.
    for (;;) {
        watch_entry* entry = NULL;
        for (GSList* item = watch_list; item && !entry; item = item->next)
            if (((watch_entry*)item->data)->connection == connection)
                entry = item->data;
        if (!entry)
            return;
        watch_list = g_slist_remove(watch_list, entry);
        // A failing rule removal is ignored.
        if (entry->registered)
            remove_match_rule(entry);
        // Cleared so that no later step removes the rule a second time.
        entry->registered = false;
        // Taken off the entry first: the functions may remove other watches meanwhile.
        GSList* callbacks = g_slist_concat(entry->callbacks, entry->processed);
        entry->callbacks = entry->processed = NULL;
        for (GSList* item = callbacks; item; item = item->next) {
            watch_callback* callback = item->data;
            if (callback->disconnect)
                callback->disconnect(connection, callback->user_data);
            if (callback->destroy)
                callback->destroy(callback->user_data);
        }
        // free_callback does not call `destroy` again; it only frees any pending query.
        g_slist_free_full(callbacks, (GDestroyNotify)free_callback);
        // An entry whose handler is running (a function of it cleared the watches) is still in
        // the handler's hands: the dispatcher frees it when the handler returns.
        if (entry->locked)
            entry->cleared = true;
        else
            free_watch_entry(entry);
    }
}

// Returns true, so the watch stays for later reports.
static bool on_disconnected_signal(DBusConnection* connection, DBusMessage* message,
                                   void* user_data) {
    (void)message;
    const disconnect_data* data = user_data;
    data->function(connection, data->user_data);
    return true;
}

// On failure the watch was never added, so `data` is freed here instead of by g_free as its
// destroy function.
bool watch_disconnect(DBusConnection* connection, watch_function function, void* user_data,
                      watch_destroy_function destroy) {
    (void)destroy;
    disconnect_data* data = g_new0(disconnect_data, 1);
    data->function = function;
    data->user_data = user_data;
    // Set before the watch is added, and it stays set even when adding the watch fails.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // libdbus emits "Disconnected" itself, on the local interface, without any sender.
    const unsigned id = watch_signal(connection, NULL, NULL, DBUS_INTERFACE_LOCAL, "Disconnected",
                                     on_disconnected_signal, data, g_free);
    if (id == 0) {
        g_free(data);
        return false;
    }
    return true;
}
